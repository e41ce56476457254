#pragma once
// A profile for tests: a fresh temporary Preferences folder and scripted system answers.
// It is installed for the life of the object and the real one comes back afterwards.

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "platform/Profile.h"

class FakeVersion : public platform::VersionQuery {
public:
    qint64 packedAnswer = 0x1099, majorAnswer = 10, minorAnswer = 14, bugfixAnswer = 6;
    bool fail = false;
    int calls = 0;
    qint64 packed() override { return answer(packedAnswer); }
    qint64 major() override { return answer(majorAnswer); }
    qint64 minor() override { return answer(minorAnswer); }
    qint64 bugfix() override { return answer(bugfixAnswer); }

private:
    qint64 answer(qint64 v);
};

class FakeClock : public platform::Clock {
public:
    QDateTime current = QDateTime(QDate(2026, 6, 1), QTime(9, 0));
    QDateTime now() const override { return current; }
};

// Records restart and shut-down requests instead of making them.
class RecordingPower : public platform::Power {
public:
    QStringList requests;
    void restart() override { requests << QStringLiteral("restart"); }
    void shutDown() override { requests << QStringLiteral("shutdown"); }
};

class TestProfile {
public:
    TestProfile();
    ~TestProfile();
    TestProfile(const TestProfile&) = delete;
    TestProfile& operator=(const TestProfile&) = delete;

    QString folder() const { return dir_.path(); }
    QString prefsPath(const QString& name) const;
    platform::Profile& profile() { return profile_; }
    // Installs the edited profile.
    void apply();

    std::shared_ptr<FakeVersion> version = std::make_shared<FakeVersion>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<RecordingPower> power = std::make_shared<RecordingPower>();

private:
    QTemporaryDir dir_;
    platform::Profile profile_;
};
