#pragma once
// Stores shaped like a user's, for the benchmarks: the settings of a program set up long
// ago, then n host entries, most of them mapped with a time to live (a few of those expired
// or switched off), some mapped for ever and a tenth blocked. Names are of a realistic
// length or, to show what long names cost, 200 characters. The clock is the real one, in
// the machine's own time zone.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>

#include "hostsfile/HostsFiles.h"
#include "platform/Desktop.h"
#include "platform/Profile.h"

class App;
class Console;
class TestProfile;

namespace userstore {

// Realistic names are about 25 characters; kLongName gives 200.
inline constexpr int kRealisticName = 0;
inline constexpr int kLongName = 200;

class RealClock : public platform::Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// Tells nothing and answers every question OK.
class SilentUi : public platform::Desktop {
public:
    void message(const QString&) override {}
    void beep() override {}
    int runModal(QDialog& dialog) override;
};

// The administrator session is never asked: the install's root command does nothing.
class NoRoot : public HostsFiles::RootRunner {
public:
    bool run(const QString& command, qint64 timeoutSeconds, QString& output) override;
    bool ensureSession(const QString&) override { return true; }
};

// The host name of entry i.
QString hostName(int i, int nameLength);
// The store file's bytes: the settings and n host entries, the times to live counted from
// today by the clock in force (the real one, for a store a started program keeps as it is).
QByteArray bytes(int n, int nameLength);
// Writes that store as "Zolvar.dat" in the Preferences folder in force, with the file
// attributes the program's own writes give it.
void write(int n, int nameLength);
// The same at that path.
void writeTo(const QString& path, int n, int nameLength);

// Writes an executable shell script of that body at path; returns path.
QString writeScript(const QString& path, const QByteArray& body);

// Stand-ins for su and sudo in folder, taking what the program gives the real ones: each asks
// for the password as they do (echo off, then its prompt), then runs the command as this user.
// Returns their paths.
QString writeStandInSu(const QString& folder);
QString writeStandInSudo(const QString& folder);

// A started program over such a store in a fresh Preferences folder, with the real clock
// and every question answered OK; its main window open unless told.
struct Program {
    Program(int n, int nameLength, bool withWindow = true);
    ~Program();
    std::unique_ptr<TestProfile> profile;
    std::unique_ptr<App> app;
    Console* console = nullptr;
};

}  // namespace userstore
