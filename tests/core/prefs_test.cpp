// The preference store: file format, loader pairing rules, typed getters, deletes and
// the atomic write.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>

#include "core/Failure.h"
#include "core/prefs/PreferencesItem.h"
#include "platform/FileAttributes.h"
#include "support/TestProfile.h"

namespace {

class PrefsTest : public ::testing::Test {
protected:
    TestProfile profile;
    QString path() const { return profile.prefsPath(QStringLiteral("Zolvar.dat")); }

    void writeFile(const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path()).path());
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    PreferencesItem load() {
        PreferencesItem p;
        p.InitPrefFile(QStringLiteral("Zolvar.dat"));
        return p;
    }
};

TEST_F(PrefsTest, NoFileCreatesEmptyPrefFileAndGettersGiveDefaults) {
    PreferencesItem p = load();
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_EQ(readFile(), QByteArray());
    EXPECT_EQ(p.Count(), 0);
    EXPECT_EQ(p.MacType, QStringLiteral("pref"));
    EXPECT_EQ(p.GetPrefString(QStringLiteral("Version"), QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(p.GetPrefNumber(QStringLiteral("Version"), 42), 42);
    EXPECT_TRUE(p.GetPrefBoolean(QStringLiteral("Active"), true));
    EXPECT_EQ(p.GetPrefDouble(QStringLiteral("d"), 2.5), 2.5);
    EXPECT_EQ(p.Count(), 0) << "a getter's default is never stored";
}

TEST_F(PrefsTest, RoundTripsTheFileFormat) {
    struct Case {
        const char* name;
        QByteArray in;
        QList<QPair<QString, QString>> entries;
        QByteArray out;
    };
    const QList<Case> cases = {
        {"zero bytes", "", {}, ""},
        {"plain pairs", "Version\n1700\nHost:localhost\n127.0.0.1:1:0:0\n",
         {{"Version", "1700"}, {"Host:localhost", "127.0.0.1:1:0:0"}},
         "Version\n1700\nHost:localhost\n127.0.0.1:1:0:0\n"},
        {"trailing name gets an empty value", "a\n1\nlast\n", {{"a", "1"}, {"last", ""}}, "a\n1\nlast\n\n"},
        {"no final line end", "a\n1", {{"a", "1"}}, "a\n1\n"},
        {"empty lines are entries", "\n\nb\n\n", {{"", ""}, {"b", ""}}, "\n\nb\n\n"},
        {"duplicates kept and written back", "k\n1\nK\n2\n", {{"k", "1"}, {"K", "2"}}, "k\n1\nK\n2\n"},
        {"CRLF and lone CR end lines", "a\r\n1\r\nb\r2\r", {{"a", "1"}, {"b", "2"}}, "a\n1\nb\n2\n"},
        {"UTF-8 kept as it is", "Host:bücher.de\nBlocked:1:1\n", {{"Host:bücher.de", "Blocked:1:1"}},
         "Host:bücher.de\nBlocked:1:1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.in);
        PreferencesItem p = load();
        EXPECT_EQ(p.Entries(), c.entries);
        p.WritePrefFile();
        EXPECT_EQ(readFile(), c.out);
    }
}

TEST_F(PrefsTest, BinaryOrTruncatedFilesLoadWithoutCrash) {
    QByteArray junk;
    for (int i = 0; i < 4096; ++i) junk.append(static_cast<char>((i * 7919) & 0xff));
    writeFile(junk);
    PreferencesItem p = load();
    EXPECT_GT(p.Count(), 0);
    p.WritePrefFile();
    PreferencesItem again = load();
    EXPECT_EQ(again.Entries(), p.Entries()) << "what was loaded survives a write";
}

TEST_F(PrefsTest, FirstMatchRulesWithDuplicateNames) {
    writeFile("Host:a.com\nfirst\nHOST:A.COM\nsecond\nother\nx\n");
    PreferencesItem p = load();
    EXPECT_EQ(p.GetPrefString(QStringLiteral("host:a.com"), QString()), QStringLiteral("first"));
    p.SetPrefString(QStringLiteral("Host:A.com"), QStringLiteral("changed"));
    EXPECT_EQ(p.Entries()[0], qMakePair(QStringLiteral("Host:a.com"), QStringLiteral("changed")))
        << "a set keeps the stored name and changes only the first";
    EXPECT_EQ(p.Entries()[1].second, QStringLiteral("second"));
    p.DeletePref(QStringLiteral("host:a.com"));
    EXPECT_EQ(p.Entries(), (QList<QPair<QString, QString>>{{"other", "x"}})) << "a delete removes every equal name";
    p.DeletePref(QStringLiteral("absent"));
    EXPECT_EQ(p.Count(), 1);
}

TEST_F(PrefsTest, NewNamesAppendAndKeepOrderThroughDeletes) {
    PreferencesItem p = load();
    for (int i = 0; i < 10000; ++i) p.SetPrefString(QStringLiteral("n%1").arg(i), QString::number(i));
    for (int i = 0; i < 10000; i += 2) p.DeletePref(QStringLiteral("n%1").arg(i));  // forces a compaction
    p.SetPrefString(QStringLiteral("n5"), QStringLiteral("five"));
    p.SetPrefString(QStringLiteral("n0"), QStringLiteral("back"));
    const auto entries = p.Entries();
    ASSERT_EQ(entries.size(), 5001);
    EXPECT_EQ(entries[0], qMakePair(QStringLiteral("n1"), QStringLiteral("1")));
    EXPECT_EQ(entries[2], qMakePair(QStringLiteral("n5"), QStringLiteral("five")));
    EXPECT_EQ(entries.last(), qMakePair(QStringLiteral("n0"), QStringLiteral("back")));
    EXPECT_EQ(p.GetPrefString(QStringLiteral("n9999"), QString()), QStringLiteral("9999"));
    p.WritePrefFile();
    EXPECT_TRUE(readFile().endsWith("n0\nback\n"));
}

TEST_F(PrefsTest, DuplicatesFromTheFileSurviveCompactionAndChurn) {
    QByteArray file = "dup\nfirst\n";
    for (int i = 0; i < 9000; ++i) file += "n" + QByteArray::number(i) + "\nv\n";
    file += "DUP\nsecond\nDup\nthird\n";
    writeFile(file);
    PreferencesItem p = load();
    for (int i = 0; i < 9000; ++i) p.DeletePref(QStringLiteral("n%1").arg(i));  // compacts
    for (int round = 0; round < 50; ++round)                                    // churns the index
        for (int i = 0; i < 200; ++i) {
            p.SetPrefString(QStringLiteral("t%1").arg(i), QString::number(round));
            p.DeletePref(QStringLiteral("t%1").arg(i));
        }
    EXPECT_EQ(p.Count(), 3);
    EXPECT_EQ(p.GetPrefString(QStringLiteral("dUp"), QString()), QStringLiteral("first"));
    p.SetPrefString(QStringLiteral("dup"), QStringLiteral("changed"));
    EXPECT_EQ(p.Entries()[2].second, QStringLiteral("third"));
    p.DeletePref(QStringLiteral("dup"));
    EXPECT_EQ(p.Count(), 0);
    p.SetPrefString(QStringLiteral("Dup"), QStringLiteral("new"));
    EXPECT_EQ(p.Entries(), (QList<QPair<QString, QString>>{{"Dup", "new"}}));
}

TEST_F(PrefsTest, TypedGettersParseLeadingNumbers) {
    struct Case {
        const char* stored;
        qint64 number;
        double dbl;
        bool boolean;
    };
    const Case cases[] = {
        {"12.9", 12, 12.9, false},    {"-3.7", -3, -3.7, false},  {"", 0, 0, false},
        {"abc", 0, 0, false},         {"  42xyz", 42, 42, false}, {"1e3", 1000, 1000, false},
        {"+7", 7, 7, false},          {"-", 0, 0, false},         {".5", 0, 0.5, false},
        {"true", 0, 0, true},         {"True", 0, 0, false},      {"99999999999999999999", INT64_MAX, 1e20, false},
        {"-99999999999999999999", INT64_MIN, -1e20, false},
    };
    PreferencesItem p = load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        p.SetPrefString(QStringLiteral("v"), QString::fromUtf8(c.stored));
        EXPECT_EQ(p.GetPrefNumber(QStringLiteral("v"), 55), c.number);
        EXPECT_DOUBLE_EQ(p.GetPrefDouble(QStringLiteral("v"), 55), c.dbl);
        EXPECT_EQ(p.GetPrefBoolean(QStringLiteral("v"), true), c.boolean);
    }
}

TEST_F(PrefsTest, TypedSettersStorePlainTexts) {
    PreferencesItem p = load();
    p.SetPrefNumber(QStringLiteral("n"), -1700);
    p.SetPrefBoolean(QStringLiteral("b"), false);
    p.SetPrefDouble(QStringLiteral("d"), 0.1);
    EXPECT_EQ(p.GetPrefString(QStringLiteral("n"), QString()), QStringLiteral("-1700"));
    EXPECT_EQ(p.GetPrefString(QStringLiteral("b"), QString()), QStringLiteral("false"));
    EXPECT_EQ(p.GetPrefString(QStringLiteral("d"), QString()), QStringLiteral("0.1"));
    EXPECT_EQ(p.GetPrefDouble(QStringLiteral("d"), 0), 0.1);
}

TEST_F(PrefsTest, LineBreaksInNamesOrValuesAreRefused) {
    PreferencesItem p = load();
    for (const QString& bad : {QStringLiteral("a\nb"), QStringLiteral("a\rb")}) {
        EXPECT_THROW(p.SetPrefString(bad, QStringLiteral("v")), Failure);
        EXPECT_THROW(p.SetPrefString(QStringLiteral("Host:x"), bad), Failure);
    }
    EXPECT_EQ(p.Count(), 0);
}

TEST_F(PrefsTest, DeleteAllLeavesAZeroByteFileWithItsCodes) {
    writeFile("a\n1\n");
    // A type code other than the one a new file gets, so the one written is the one loaded.
    platform::writeMacAttributes(path(), {QStringLiteral("TEXT"), QStringLiteral("ttxt"), true});
    if (platform::readMacAttributes(path()).type.isEmpty()) GTEST_SKIP() << "this file system keeps no extended attributes";
    PreferencesItem p = load();
    p.MacCreator = QStringLiteral("ZlVr");
    p.DeleteAllPref();
    p.WritePrefFile();
    EXPECT_EQ(readFile(), QByteArray());
    const platform::MacAttributes attrs = platform::readMacAttributes(path());
    EXPECT_EQ(attrs.type, QStringLiteral("TEXT"));
    EXPECT_EQ(attrs.creator, QStringLiteral("ZlVr"));
    EXPECT_TRUE(attrs.visible);
}

TEST_F(PrefsTest, WriteWithoutInitFails) {
    PreferencesItem p;
    p.SetPrefString(QStringLiteral("a"), QStringLiteral("1"));
    EXPECT_THROW(p.WritePrefFile(), Failure);
}

// A full disk in the middle of a write: the old file stays whole, and the failure
// names the file.
TEST_F(PrefsTest, FailedWriteLeavesTheOldFile) {
    writeFile("Version\n1700\n");
    PreferencesItem p = load();
    for (int i = 0; i < 2000; ++i) p.SetPrefString(QStringLiteral("Host:h%1.com").arg(i), QStringLiteral("Blocked:1:2"));

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        p.WritePrefFile();
    } catch (const Failure& f) {
        message = f.message();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(message.contains(path())) << message.toStdString();
    EXPECT_EQ(readFile(), QByteArray("Version\n1700\n"));
    EXPECT_EQ(p.Count(), 2001) << "memory is unchanged by the failure";
    p.WritePrefFile();
    EXPECT_EQ(load().Count(), 2001);
}

TEST_F(PrefsTest, UnreachablePreferencesFolderFailsToLoad) {
    QFile blocker(profile.folder() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    profile.profile().preferencesFolder = blocker.fileName() + QStringLiteral("/Preferences");
    profile.apply();
    PreferencesItem p;
    EXPECT_THROW(p.InitPrefFile(QStringLiteral("Zolvar.dat")), Failure);
}

}  // namespace
