// The preference store: file format, loader pairing rules, typed getters, deletes and
// the atomic write.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <cstring>

#include "platform/Failure.h"
#include "core/prefs/PreferencesItem.h"
#include "platform/FileAttributes.h"
#include "support/TestProfile.h"

using namespace Qt::StringLiterals;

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
        {"plain pairs",
         "Version\n1700\nHost:localhost\n127.0.0.1:1:0:0\n",
         {{"Version", "1700"}, {"Host:localhost", "127.0.0.1:1:0:0"}},
         "Version\n1700\nHost:localhost\n127.0.0.1:1:0:0\n"},
        {"trailing name gets an empty value", "a\n1\nlast\n", {{"a", "1"}, {"last", ""}}, "a\n1\nlast\n\n"},
        {"no final line end", "a\n1", {{"a", "1"}}, "a\n1\n"},
        {"empty lines are entries", "\n\nb\n\n", {{"", ""}, {"b", ""}}, "\n\nb\n\n"},
        {"duplicates kept and written back", "k\n1\nK\n2\n", {{"k", "1"}, {"K", "2"}}, "k\n1\nK\n2\n"},
        {"CRLF and lone CR end lines", "a\r\n1\r\nb\r2\r", {{"a", "1"}, {"b", "2"}}, "a\n1\nb\n2\n"},
        {"UTF-8 kept as it is",
         "Host:bücher.de\nBlocked:1:1\n",
         {{"Host:bücher.de", "Blocked:1:1"}},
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
    junk.replace('\0', '\x01');  // NUL bytes make it no text file: refused, tested below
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

// The lookup that walks on from where the last name was found must answer exactly as
// GetPrefString does, whatever order the names come in and whatever the store holds.
TEST_F(PrefsTest, LookupNearTheCursorAnswersAsGetPrefString) {
    struct Case {
        const char* what;
        QByteArray file;
        QStringList deleted;
        QStringList asked;
    };
    const QStringList abc{u"Host:a"_s, u"Host:b"_s, u"Host:c"_s};
    const QByteArray abcFile = "Host:a\n1\nHost:b\n2\nHost:c\n3\n";
    const Case cases[] = {
        {"store order", abcFile, {}, abc},
        {"out of order and repeated", abcFile, {}, {u"Host:c"_s, u"Host:a"_s, u"Host:c"_s, u"Host:b"_s, u"Host:b"_s}},
        {"missing from memory", abcFile, {}, {u"Host:a"_s, u"Host:x"_s, u"Host:b"_s, u"Host:c"_s, u"Host:y"_s}},
        {"duplicate names in store order",
         "Host:a\n1\nHost:b\n2\nHost:a\n3\nHost:c\n4\nHost:a\n5\n",
         {},
         {u"Host:a"_s, u"Host:b"_s, u"Host:a"_s, u"Host:c"_s, u"Host:a"_s}},
        {"case variants",
         "host:A\n1\nHOST:a\n2\nHost:B\n3\n",
         {},
         {u"Host:a"_s, u"HOST:A"_s, u"host:b"_s, u"Host:c"_s}},
        {"deleted entries", abcFile, {u"Host:b"_s}, abc},
        {"a deleted entry left as an empty slot", abcFile, {u"Host:b"_s}, {u"Host:a"_s, QString()}},
        {"duplicates deleted",
         "Host:a\n1\nHost:b\n2\nHost:A\n3\nHost:c\n4\n",
         {u"host:a"_s},
         {u"Host:a"_s, u"Host:b"_s, u"Host:A"_s, u"Host:c"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.file);
        PreferencesItem p = load();
        for (const QString& name : c.deleted) p.DeletePref(name);
        size_t cursor = 0;
        for (const QString& name : c.asked)
            EXPECT_EQ(p.GetPrefStringNear(name, u"default"_s, cursor), p.GetPrefString(name, u"default"_s))
                << qPrintable(name);
    }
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
        {"12.9", 12, 12.9, false},
        {"-3.7", -3, -3.7, false},
        {"", 0, 0, false},
        {"abc", 0, 0, false},
        {"  42xyz", 42, 42, false},
        {"1e3", 1000, 1000, false},
        {"+7", 7, 7, false},
        {"-", 0, 0, false},
        {".5", 0, 0.5, false},
        {"true", 0, 0, true},
        {"True", 0, 0, false},
        {"99999999999999999999", INT64_MAX, 1e20, false},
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
    if (platform::readMacAttributes(path()).type.isEmpty())
        GTEST_SKIP() << "this file system keeps no extended attributes";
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
    for (int i = 0; i < 2000; ++i)
        p.SetPrefString(QStringLiteral("Host:h%1.com").arg(i), QStringLiteral("Blocked:1:2"));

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
    EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << "says what failed";
    EXPECT_EQ(QDir(profile.prefsPath(QString())).entryList(QDir::Files), QStringList{QStringLiteral("Zolvar.dat")})
        << "the new file that could not be completed is gone";
    EXPECT_EQ(readFile(), QByteArray("Version\n1700\n"));
    EXPECT_EQ(p.Count(), 2001) << "memory is unchanged by the failure";
    p.WritePrefFile();
    EXPECT_EQ(load().Count(), 2001);
}

// Files a user or another program may leave: whatever the loader takes in, a write of the
// untouched store gives back byte for byte, and a change elsewhere leaves these bytes be.
TEST_F(PrefsTest, HostileStoresComeBackByteForByte) {
    auto repeat = [](const QByteArray& pair, int n) {
        QByteArray out;
        for (int i = 0; i < n; ++i) out += pair;
        return out;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        int entries;
    };
    const QList<Case> cases = {
        {"one repeated name", repeat("Host:a.com\nBlocked:1:1\n", 3000), 3000},
        {"blank-line pairs", repeat("\n\n", 3000), 3000},
        {"case variants", repeat("Host:A.com\n1\nhost:a.COM\n2\nHOST:A.COM\n3\n", 1000), 3000},
        {"Latin-1 name", "Host:caf\xe9.fr\nBlocked:1:1\n", 1},
        {"Latin-1 value", "note\ncaf\xe9\n", 1},
        {"bytes that are never UTF-8", "!\xff\xfe\n\x80\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xf8\n", 1},
        {"cut-off sequences", "a\xc3\n\xe2\x82\n\xf0\x9f\x98\nz\n", 2},
        {"byte-order mark at the start", "\xef\xbb\xbfVersion\n1700\n", 1},
        {"byte-order marks at line starts",
         "a\n\xef\xbb\xbf"
         "b\n\xef\xbb\xbf\xef\xbb\xbf"
         "c\nd\n",
         2},
        {"characters beyond the BMP", "Host:\xf0\x9f\x98\x80.ws\nBlocked:1:1\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.bytes);
        {
            PreferencesItem p = load();
            EXPECT_EQ(p.Count(), c.entries);
            p.WritePrefFile();
            EXPECT_EQ(readFile(), c.bytes) << "a start's write changes no byte";
            p.SetPrefString(QStringLiteral("added"), QStringLiteral("1"));
            p.WritePrefFile();
            EXPECT_EQ(readFile(), c.bytes + "added\n1\n");
        }
        PreferencesItem again = load();
        EXPECT_EQ(again.Count(), c.entries + 1);
    }
}

TEST_F(PrefsTest, EntriesWithBytesThatAreNoUtf8KeepTheirNames) {
    writeFile("Host:caf\xe9.fr\nBlocked:1:1\nHost:caf\xc3\xa9.fr\n10.0.0.1:1:0:0\n");
    PreferencesItem p = load();
    const auto entries = p.Entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_NE(entries[0].first, entries[1].first) << "the Latin-1 and the UTF-8 name stay two names";
    EXPECT_EQ(entries[1].first, QStringLiteral("Host:café.fr"));
    EXPECT_EQ(p.GetPrefString(entries[0].first, QString()), QStringLiteral("Blocked:1:1"));
    p.SetPrefString(entries[0].first, QStringLiteral("Blocked:0:1"));
    p.WritePrefFile();
    EXPECT_EQ(readFile(), QByteArray("Host:caf\xe9.fr\nBlocked:0:1\nHost:caf\xc3\xa9.fr\n10.0.0.1:1:0:0\n"));
}

// A lone surrogate at the end of one text must not reach into the next one.
TEST_F(PrefsTest, EachTextIsEncodedOnItsOwn) {
    PreferencesItem p = load();
    p.SetPrefString(QStringLiteral("a"), QStringLiteral("x") + QChar(0xD83D));
    p.SetPrefString(QStringLiteral("Host:bücher.de"), QStringLiteral("Blocked:1:1"));
    p.SetPrefString(QStringLiteral("b"), QString(QChar(0xDE00)) + QStringLiteral("é"));
    p.WritePrefFile();
    EXPECT_EQ(readFile(), QByteArray("a\nx\xef\xbf\xbd\nHost:b\xc3\xbc"
                                     "cher.de\nBlocked:1:1\nb\n\xef\xbf\xbd\xc3\xa9\n"));
    PreferencesItem again = load();
    EXPECT_TRUE(again.Contains(QStringLiteral("Host:bücher.de")));
}

TEST_F(PrefsTest, FilesThatAreNoStoreTextAreRefusedUntouched) {
    // Whole literals, NUL bytes and all.
    auto raw = []<size_t N>(const char(&s)[N]) { return QByteArray(s, N - 1); };
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* why;
    };
    // The fixtures are byte strings with NULs in them, on purpose.
    // NOLINTBEGIN(bugprone-string-literal-with-embedded-nul)
    const Case cases[] = {
        {"UTF-16 little-endian",
         raw("\xff\xfeV\0e\0r\0\n\0"
             "1\0\n\0"),
         "UTF-16"},
        {"UTF-16 big-endian",
         raw("\xfe\xff\0V\0e\0r\0\n\0"
             "1\0\n"),
         "UTF-16"},
        {"UTF-32", raw("\xff\xfe\0\0V\0\0\0"), "UTF-16"},
        {"a NUL byte",
         raw("Version\n17\0"
             "00\n"),
         "NUL"},
    };
    // NOLINTEND(bugprone-string-literal-with-embedded-nul)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.bytes);
        PreferencesItem p;
        p.SetPrefString(QStringLiteral("held"), QStringLiteral("1"));
        QString message;
        try {
            p.InitPrefFile(QStringLiteral("Zolvar.dat"));
        } catch (const Failure& f) {
            message = f.message();
        }
        EXPECT_TRUE(message.contains(path())) << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.why))) << message.toStdString();
        EXPECT_EQ(p.Entries(), (QList<QPair<QString, QString>>{{"held", "1"}})) << "nothing taken from it";
        EXPECT_THROW(p.WritePrefFile(), Failure) << "a refused file is never written";
        EXPECT_EQ(readFile(), c.bytes);
    }
}

// What a write cut short leaves (its new file, never renamed) goes at the next start;
// files that only look alike stay.
TEST_F(PrefsTest, StaleNewFilesAreRemovedAtLoad) {
    writeFile("a\n1\n");
    const QStringList stale = {QStringLiteral("Zolvar.dat.Ab3dEf"), QStringLiteral("Zolvar.dat.000000")};
    const QStringList kept = {QStringLiteral("Zolvar.dat.bak"), QStringLiteral("Zolvar.dat.Ab3dEfg"),
                              QStringLiteral("Zolvar.dat.Ab-dEf"), QStringLiteral("Other.dat.Ab3dEf")};
    for (const QString& name : stale + kept) {
        QFile f(profile.prefsPath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a\n1\n");
    }
    PreferencesItem p = load();
    for (const QString& name : stale) EXPECT_FALSE(QFile::exists(profile.prefsPath(name))) << name.toStdString();
    for (const QString& name : kept) EXPECT_TRUE(QFile::exists(profile.prefsPath(name))) << name.toStdString();
    EXPECT_EQ(p.Count(), 1);
}

// A program killed at any step of a write leaves the old file or the new one, each with its
// type, creator and visibility.
TEST_F(PrefsTest, KillDuringTheWriteLeavesOldOrNewWithAttributes) {
    writeFile("old\n1\n");
    platform::writeMacAttributes(path(), {QStringLiteral("pref"), QStringLiteral("ZlVr"), false});
    if (platform::readMacAttributes(path()).type.isEmpty()) GTEST_SKIP() << "no extended attributes here";
    const QByteArray oldBytes = readFile();
    const PreferencesItem::WriteStep steps[] = {PreferencesItem::WriteStep::Stamped, PreferencesItem::WriteStep::Synced,
                                                PreferencesItem::WriteStep::Renamed};
    for (const PreferencesItem::WriteStep at : steps) {
        SCOPED_TRACE(static_cast<int>(at));
        PreferencesItem p = load();
        p.SetPrefString(QStringLiteral("new"), QStringLiteral("2"));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PreferencesItem::onWriteStep = [at](PreferencesItem::WriteStep s) {
                if (s == at) ::kill(::getpid(), SIGKILL);
            };
            p.WritePrefFile();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        const QByteArray now = readFile();
        EXPECT_TRUE(now == oldBytes || now == oldBytes + "new\n2\n") << now.toStdString();
        const platform::MacAttributes attrs = platform::readMacAttributes(path());
        EXPECT_EQ(attrs.type, QStringLiteral("pref"));
        EXPECT_EQ(attrs.creator, QStringLiteral("ZlVr"));
        EXPECT_FALSE(attrs.visible);
        EXPECT_EQ(now == oldBytes, at != PreferencesItem::WriteStep::Renamed);
        load();  // the next start sweeps up the stray new file
        EXPECT_EQ(QDir(profile.prefsPath(QString())).entryList(QDir::Files), QStringList{QStringLiteral("Zolvar.dat")});
    }
}

// One running copy owns the store; a copy that died without letting go loses it.
TEST_F(PrefsTest, OneRunningCopyHoldsTheStoreLock) {
    std::unique_ptr<QLockFile> first = PreferencesItem::LockStore(QStringLiteral("Zolvar.dat"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(PreferencesItem::LockStore(QStringLiteral("Zolvar.dat")));
    const pid_t other = fork();  // another running process
    ASSERT_GE(other, 0);
    if (other == 0) ::_exit(PreferencesItem::LockStore(QStringLiteral("Zolvar.dat")) ? 1 : 0);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a second process is refused";
    first.reset();
    EXPECT_TRUE(PreferencesItem::LockStore(QStringLiteral("Zolvar.dat"))) << "let go at the end of the run";

    const pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(dead, &status, 0), dead);
    QFile stale(profile.prefsPath(QStringLiteral("Zolvar.dat.lock")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray::number(dead) + "\nzolvar\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    EXPECT_TRUE(PreferencesItem::LockStore(QStringLiteral("Zolvar.dat")))
        << "the lock of a copy that died is taken over";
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
