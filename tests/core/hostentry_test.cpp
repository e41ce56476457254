// Host-entry values, the day number and the expiry rule, and enumeration from the file.

#include <gtest/gtest.h>
#include <time.h>

#include <QDir>
#include <QFile>

#include "platform/Failure.h"
#include "core/prefs/HostEntry.h"
#include "core/prefs/PreferencesItem.h"
#include "support/TestProfile.h"

namespace {

TEST(HostEntryTest, ValueFields) {
    struct Case {
        const char* value;
        bool enabled;
        int list;
        qint64 expiry;
    };
    const Case cases[] = {
        {"10.0.0.1:1:0:35065", true, 0, 35065},
        {"10.0.0.1:1:0", true, 0, 0},
        {"10.0.0.1:1:0:", true, 0, 0},
        {"Blocked:1:2", true, 2, 0},
        {"Blocked:2:1", false, 1, 0},
        {"Blocked:true:1", false, 1, 0},
        {"Blocked:1:3", true, -1, 0},
        {"Blocked:1:", true, -1, 0},
        {"Blocked", false, -1, 0},
        {"10.0.0.1:0:0:-5", false, 0, -5},
        {"10.0.0.1:1:0:40000.9", true, 0, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const QString v = QString::fromLatin1(c.value);
        EXPECT_EQ(HostEntry::isEnabled(v), c.enabled);
        EXPECT_EQ(HostEntry::listCode(v), c.list);
        EXPECT_EQ(HostEntry::expiryDay(v), c.expiry);
    }
    EXPECT_EQ(HostEntry::field(QStringLiteral("a:b"), 5), QString());
    EXPECT_EQ(HostEntry::hostName(QStringLiteral("Host:www.example.com")), QStringLiteral("www.example.com"));
}

TEST(HostEntryTest, ExpiryBoundaries) {
    EXPECT_FALSE(HostEntry::isExpired(35065, 35064));
    EXPECT_EQ(HostEntry::daysLeft(35065, 35064), 1);
    EXPECT_TRUE(HostEntry::isExpired(35065, 35065));
    EXPECT_TRUE(HostEntry::isExpired(35065, 40000));
    EXPECT_TRUE(HostEntry::isExpired(-1, 35064)) << "a negative expiry day counts as expired";
    EXPECT_FALSE(HostEntry::isExpired(0, 99999)) << "0 never expires";
}

class LocalZone {
public:
    explicit LocalZone(const char* tz) : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", tz);
        tzset();
    }
    ~LocalZone() {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray old_;
    bool had_;
};

TEST(HostEntryTest, DayNumberStepsAtLocalNoon) {
    const LocalZone zone("Europe/Berlin");
    auto day = [](int y, int m, int d, int h, int min) {
        return HostEntry::dayNumber(QDateTime(QDate(y, m, d), QTime(h, min)));
    };
    EXPECT_EQ(day(2000, 1, 1, 9, 0), 35064);
    EXPECT_EQ(day(2000, 1, 1, 15, 0), 35065);
    EXPECT_EQ(day(1904, 1, 1, 0, 0), 0);
    EXPECT_EQ(day(2026, 6, 1, 11, 59), day(2026, 6, 1, 0, 0));
    EXPECT_EQ(day(2026, 6, 1, 12, 0), day(2026, 6, 1, 11, 59) + 1);
    EXPECT_EQ(day(2026, 6, 2, 0, 0), day(2026, 6, 1, 12, 0));
    ASSERT_EQ(QDateTime(QDate(2026, 3, 29), QTime(12, 0)).offsetFromUtc(), 7200) << "time zone data missing";
    // The clocks go forward on 29 March and back on 25 October 2026 in Berlin: the
    // step still comes at noon, and each day is one number on.
    for (const QDate d : {QDate(2026, 3, 29), QDate(2026, 10, 25)}) {
        SCOPED_TRACE(d.toString().toStdString());
        const qint64 before = HostEntry::dayNumber(QDateTime(d.addDays(-1), QTime(11, 59)));
        EXPECT_EQ(HostEntry::dayNumber(QDateTime(d, QTime(11, 59))), before + 1);
        EXPECT_EQ(HostEntry::dayNumber(QDateTime(d, QTime(12, 0))), before + 2);
        EXPECT_EQ(HostEntry::dayNumber(QDateTime(d.addDays(1), QTime(11, 59))), before + 2);
    }
}

TEST(HostEntryTest, RightnowReadsThePlatformClock) {
    TestProfile profile;
    profile.clock->current = QDateTime(QDate(2000, 1, 1), QTime(15, 0));
    EXPECT_EQ(HostEntry::rightnow(), 35065);
}

TEST(HostEntryTest, EnumeratesKeyLinesOfTheFileInOrder) {
    TestProfile profile;
    PreferencesItem p;
    p.InitPrefFile(QStringLiteral("Zolvar.dat"));
    p.SetPrefString(QStringLiteral("Version"), QStringLiteral("1700"));
    p.SetPrefString(QStringLiteral("Host:b.com"), QStringLiteral("Blocked:1:1"));
    p.SetPrefString(QStringLiteral("Host:a.com"), QStringLiteral("10.0.0.1:1:0:0"));
    p.WritePrefFile();
    p.DeletePref(QStringLiteral("Host:b.com"));  // gone from memory, still on disk

    const QStringList keys = HostEntry::enumerateKeys(p.prefFile);
    EXPECT_EQ(keys, (QStringList{QStringLiteral("Host:b.com"), QStringLiteral("Host:a.com")}));
    EXPECT_EQ(p.GetPrefString(keys[0], HostEntry::kUnmappedDefault), HostEntry::kUnmappedDefault);
    EXPECT_EQ(p.GetPrefString(keys[1], HostEntry::kUnmappedDefault), QStringLiteral("10.0.0.1:1:0:0"));

    EXPECT_THROW(HostEntry::enumerateKeys(profile.prefsPath(QStringLiteral("missing.dat"))), Failure);
}

}  // namespace
