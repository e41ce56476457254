// The preference store: file format, loader pairing rules, typed getters, deletes and
// the atomic write.

#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>
#include <QLockFile>
#include <QSysInfo>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <tuple>

#include "platform/Failure.h"
#include "core/prefs/PreferencesItem.h"
#include "hostsfile_fakes.h"
#include "platform/FileAttributes.h"
#include "support/TestProfile.h"

using namespace Qt::StringLiterals;

namespace {

// Writes bytes to path, making its folder first.
void makeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

class PrefsTest : public ::testing::Test {
protected:
    void TearDown() override { PreferencesItem::runStarted = runStarted; }

    TestProfile profile;
    const std::chrono::system_clock::time_point runStarted = PreferencesItem::runStarted;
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
    // Another program's rewrite of the store file in place: the same size, "alpha" in capitals.
    void rewriteSameSize() {
        QByteArray other = readFile();
        other.replace("alpha", "ALPHA");
        writeFile(other);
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

// The changes since a generation are told while they are known; and the store tells
// whether the file on disk is still its own last write of the entries as they are.
TEST_F(PrefsTest, ChangesSinceAndWhetherTheFileHoldsTheEntries) {
    // A file loaded holds its entries where it is what a write of them would give.
    const struct {
        const char* file;
        bool holds;
    } loads[] = {{"", true},
                 {"a\n1\nb\n2\n", true},
                 {"a\n1\na\n2\n", true},
                 {"a\r\n1\r\nb\n2\n", false},
                 {"a\n1\nb\n2", false},
                 {"a\n1\nb\n", false},
                 {"a\n1\n\xc3(\n2\n", true}};
    for (const auto& l : loads) {
        writeFile(l.file);
        const PreferencesItem loaded = load();
        EXPECT_EQ(loaded.FileHoldsEntries(), l.holds) << l.file;
        // Such a file's bytes are kept, and need not be read again.
        const QByteArray* kept = loaded.FileBytes();
        EXPECT_EQ(kept != nullptr, l.holds && *l.file) << l.file;
        if (kept) {
            EXPECT_EQ(*kept, QByteArray(l.file));
        }
    }
    writeFile("a\n1\nb\n2\n");
    PreferencesItem p = load();
    ASSERT_NE(p.FileBytes(), nullptr);
    std::vector<QString> names;
    EXPECT_FALSE(p.ChangedSince(0, names)) << "what the load brought is not told name by name";
    const quint64 loaded = p.Generation();
    ASSERT_TRUE(p.ChangedSince(loaded, names));
    EXPECT_TRUE(names.empty());

    p.SetPrefString("b", "2");
    p.SetPrefString("c", "3");
    p.DeletePref("a");
    const quint64 middle = p.Generation();
    p.SetPrefString("b", "two");
    ASSERT_TRUE(p.ChangedSince(loaded, names));
    EXPECT_EQ(names, (std::vector<QString>{"b", "c", "a", "b"}));
    ASSERT_TRUE(p.ChangedSince(middle, names));
    EXPECT_EQ(names, (std::vector<QString>{"b"}));
    EXPECT_FALSE(p.ChangedSince(p.Generation() + 1, names));

    EXPECT_FALSE(p.FileHoldsEntries()) << "entries changed since the load";
    EXPECT_EQ(p.FileBytes(), nullptr);
    p.WritePrefFile();
    EXPECT_TRUE(p.FileHoldsEntries());
    EXPECT_EQ(p.FileBytes(), nullptr) << "the bytes kept are those loaded, not those written";
    p.SetPrefString("c", "3");  // the value it has
    EXPECT_TRUE(p.FileHoldsEntries());
    p.SetPrefString("c", "4");
    EXPECT_FALSE(p.FileHoldsEntries()) << "an entry changed since the write";
    p.WritePrefFile();
    const QByteArray written = readFile();
    struct Touch {
        const char* name;
        std::function<void()> touch;
    };
    const Touch touches[] = {
        {"rewritten in place", [&] { writeFile(written + "d\n5\n"); }},
        {"replaced by another file",
         [&] {
             const QString other = path() + ".other";
             makeFile(other, written);
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path()).constData()), 0);
         }},
        {"made unreadable", [&] { ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0), 0); }},
        {"removed", [&] { QFile::remove(path()); }},
    };
    for (const Touch& t : touches) {
        SCOPED_TRACE(t.name);
        ::chmod(QFile::encodeName(path()).constData(), 0644);
        p.WritePrefFile();
        ASSERT_TRUE(p.FileHoldsEntries());
        t.touch();
        EXPECT_FALSE(p.FileHoldsEntries());
    }
    ::chmod(QFile::encodeName(path()).constData(), 0644);

    p.DeleteAllPref();
    EXPECT_FALSE(p.ChangedSince(middle, names)) << "a DeleteAllPref is not told name by name";
    const quint64 cleared = p.Generation();
    for (int i = 0; i < 20000; ++i) p.SetPrefString(QString::number(i), "v");
    EXPECT_FALSE(p.ChangedSince(cleared, names)) << "too many changes to tell";
    const quint64 late = p.Generation();
    p.SetPrefString("late", "v");
    ASSERT_TRUE(p.ChangedSince(late, names)) << "later changes are told again";
    EXPECT_EQ(names, (std::vector<QString>{"late"}));
}

// On a file system that keeps whole seconds, another program's rewrite of the same size
// within the second of the store's own write, or of the write a load found, leaves the
// file's stamp as it was: its bytes tell it apart.
TEST_F(PrefsTest, ARewriteWithinTheStepOfTheFileTimesIsTold) {
    PreferencesItem::fileTimesResolution = 1000000000;
    struct Restore {
        ~Restore() { PreferencesItem::fileTimesResolution = 1; }
    } restore;
    const auto stampOf = [this] {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
        return std::tuple(st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_ctim.tv_sec);
    };
    for (const bool byLoad : {false, true}) {
        SCOPED_TRACE(byLoad ? "the file loaded" : "the file written");
        writeFile("Host:alpha.example\n10.0.0.1:1:0:0\nHost:beta.example\nBlocked:1:1\n");
        PreferencesItem p = load();
        bool sameSecond = false;
        // A rewrite can fall into the next second; then it is tried again.
        for (int attempt = 0; attempt < 100 && !sameSecond; ++attempt) {
            const QByteArray value = attempt % 2 ? "Blocked:1:1" : "Blocked:0:1";
            if (byLoad) {
                writeFile("Host:alpha.example\n10.0.0.1:1:0:0\nHost:beta.example\n" + value + "\n");
                p = load();
            } else {
                p.SetPrefString(u"Host:beta.example"_s, QString::fromLatin1(value));
                p.WritePrefFile();
            }
            const auto written = stampOf();
            ASSERT_TRUE(p.FileHoldsEntries());
            rewriteSameSize();
            sameSecond = stampOf() == written;
            if (sameSecond) {
                EXPECT_FALSE(p.FileHoldsEntries()) << "rewritten within the second";
            }
        }
        EXPECT_TRUE(sameSecond) << "no rewrite fell within the second of a write";
    }
}

// The bytes are compared piece by piece as a write gives them: a change anywhere in a large
// store is found, at its first byte, its last, and on either side of where a piece ends.
TEST_F(PrefsTest, ARewriteWithinTheStepIsToldWhereverInALargeStoreItFalls) {
    PreferencesItem::fileTimesResolution = 1000000000;
    struct Restore {
        ~Restore() { PreferencesItem::fileTimesResolution = 1; }
    } restore;
    QByteArray file;
    for (int i = 0; i < 12000; ++i)
        file +=
            "Host:www.site" + QByteArray::number(i) + ".example\n10.0.0." + QByteArray::number(i % 250) + ":1:0:0\n";
    ASSERT_GT(file.size(), 4 * 65536);
    for (const qsizetype at :
         {qsizetype{0}, qsizetype{65535}, qsizetype{65536}, qsizetype{3 * 65536 + 1}, file.size() - 2}) {
        SCOPED_TRACE(at);
        bool sameSecond = false;
        for (int attempt = 0; attempt < 100 && !sameSecond; ++attempt) {
            writeFile(file);
            PreferencesItem p = load();
            struct stat before {};
            ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &before), 0);
            ASSERT_TRUE(p.FileHoldsEntries());
            QByteArray other = file;
            const qsizetype i = other[at] == '\n' ? at - 1 : at;
            other[i] = other[i] == 'x' ? 'y' : 'x';
            writeFile(other);
            struct stat after {};
            ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &after), 0);
            sameSecond = before.st_ino == after.st_ino && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
                         before.st_ctim.tv_sec == after.st_ctim.tv_sec;
            if (sameSecond) {
                EXPECT_FALSE(p.FileHoldsEntries()) << "rewritten within the second";
            }
        }
        EXPECT_TRUE(sameSecond) << "no rewrite fell within the second of the load";
    }
    // And the file as it was is told to hold the entries, read through to its end.
    writeFile(file);
    EXPECT_TRUE(load().FileHoldsEntries());
}

// A tenth of a second after a write on a file system whose times show finer parts than
// hundredths, three seconds after one on a file system that keeps whole seconds, the file's
// times can tell a later rewrite; one check then settles the stamp for good.
TEST_F(PrefsTest, TheStampSettlesOnceTheFileTimesCanTellARewrite) {
    for (const qint64 resolution : {qint64{1}, qint64{1000000000}}) {
        SCOPED_TRACE(resolution);
        PreferencesItem::fileTimesResolution = resolution;
        struct Restore {
            ~Restore() { PreferencesItem::fileTimesResolution = 1; }
        } restore;
        writeFile("Host:alpha.example\n10.0.0.1:1:0:0\n");
        PreferencesItem p = load();
        p.SetPrefString(u"Host:beta.example"_s, u"Blocked:1:1"_s);
        EXPECT_EQ(p.MsUntilStampSettles(), -1) << "nothing written to settle";
        p.WritePrefFile();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
        const bool fine = resolution == 1 && (st.st_mtim.tv_nsec % 10000000 != 0 || st.st_ctim.tv_nsec % 10000000 != 0);
        const qint64 ms = p.MsUntilStampSettles();
        EXPECT_GE(ms, 0);
        EXPECT_LE(ms, fine ? 101 : 3001);
        ASSERT_TRUE(p.FileHoldsEntries());
        if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms) + 1);
        EXPECT_EQ(p.MsUntilStampSettles(), 0) << "due";
        ASSERT_TRUE(p.FileHoldsEntries());
        EXPECT_EQ(p.MsUntilStampSettles(), -1) << "settled";
    }
}

// Stands for a file system that keeps the store file's times in steps of step nanoseconds,
// falling at phase past each multiple of it; the times as they are come back afterwards.
struct FileTimesLike {
    FileTimesLike(qint64 step, qint64 phase) {
        PreferencesItem::fileTimesResolution = step;
        PreferencesItem::fileTimesPhase = phase;
    }
    ~FileTimesLike() {
        PreferencesItem::fileTimesResolution = 1;
        PreferencesItem::fileTimesPhase = 0;
    }
    FileTimesLike(const FileTimesLike&) = delete;
    FileTimesLike& operator=(const FileTimesLike&) = delete;
};

// Each time step holds at the coarsest file times it must cover: FAT's two seconds for
// times that show no finer part than hundredths; for finer ones, times taken from a kernel
// clock that ticks every 10 ms, at no round hundredth. A rewrite of the same size made as
// soon as the stamp has settled, after the store's write or after the write a load found,
// is told: the file's times have moved on by then.
struct TimesCase {
    const char* name;
    qint64 step, phase;
    // Each rewrite falls a little after the settling; enough tries that one of them falls
    // within the step of the file's times if the stamp settles too early.
    int rewrites;
};

void PrintTo(const TimesCase& c, std::ostream* os) { *os << c.name; }

class StampSettling : public PrefsTest, public ::testing::WithParamInterface<TimesCase> {};

TEST_P(StampSettling, ARewriteJustAfterTheStampSettledIsTold) {
    const TimesCase& c = GetParam();
    const FileTimesLike times(c.step, c.phase);
    for (int attempt = 0; attempt < c.rewrites; ++attempt) {
        const bool byLoad = attempt % 2 == 1;
        SCOPED_TRACE(testing::Message() << (byLoad ? "the file loaded, " : "the file written, ") << attempt);
        writeFile("Host:alpha.example\n10.0.0.1:1:0:0\n");
        PreferencesItem p = load();
        if (!byLoad) {
            p.SetPrefString(u"Host:beta.example"_s, u"Blocked:1:1"_s);
            p.WritePrefFile();
        }
        // One check whenever the stamp is due to settle, as the main window makes, the last
        // as soon as it is due.
        for (qint64 ms = p.MsUntilStampSettles(); ms != -1; ms = p.MsUntilStampSettles()) {
            if (ms > 1) QThread::msleep(static_cast<unsigned long>(ms - 1));
            ASSERT_TRUE(p.FileHoldsEntries());
        }
        rewriteSameSize();
        EXPECT_FALSE(p.FileHoldsEntries()) << "rewritten just after the stamp settled";
    }
}

INSTANTIATE_TEST_SUITE_P(FileTimes, StampSettling,
                         ::testing::Values(TimesCase{"FatTwoSeconds", 2000000000, 0, 2},
                                           TimesCase{"KernelTicksOf10ms", 10000000, 3000000, 24}),
                         [](const ::testing::TestParamInfo<TimesCase>& c) { return c.param.name; });

// On a file system that is not local (NFS, SMB, FUSE...) the store file's times come from
// another machine's clock, or through a cache: they never settle the stamp. However long
// after the store's write, or the write a load found, a rewrite of the same size that leaves
// the times as they were is told by the bytes. Here the times show nanoseconds yet move only
// every two seconds, as an attribute cache shows them.
TEST_F(PrefsTest, OnAFileSystemThatIsNotLocalTheStampNeverSettles) {
    // The real answer: what cannot be asked counts as not local; procfs is this machine's own.
    const platform::Profile real = platform::linuxProfile();
    EXPECT_FALSE(real.localFileSystem(profile.folder() + u"/no such folder/Zolvar.dat"_s));
    EXPECT_TRUE(real.localFileSystem(u"/proc/self"_s));
    // By type: what reaches its files over a network, through a program or from a host, or
    // what several machines share, is not local, whether the word that gives the type is read
    // signed or not; this machine's disk and memory file systems are.
    const auto signedWord = [](unsigned long type) {
        return static_cast<unsigned long>(static_cast<long>(static_cast<int>(type)));
    };
    using Type = unsigned long;
    // Those linux/magic.h leaves out: GFS2, Lustre, GPFS, OrangeFS, VirtualBox's shared folders.
    constexpr Type kGfs2 = 0x01161970, kLustre = 0x0BD00BD0, kGpfs = 0x47504653, kOrangeFs = 0x20030528,
                   kVboxSf = 0x786F4256;
    for (const Type type :
         {Type{NFS_SUPER_MAGIC}, Type{SMB_SUPER_MAGIC}, Type{CIFS_SUPER_MAGIC}, signedWord(CIFS_SUPER_MAGIC),
          Type{SMB2_SUPER_MAGIC}, signedWord(SMB2_SUPER_MAGIC), Type{FUSE_SUPER_MAGIC}, Type{V9FS_MAGIC},
          Type{AFS_SUPER_MAGIC}, Type{AFS_FS_MAGIC}, Type{CODA_SUPER_MAGIC}, Type{CEPH_SUPER_MAGIC},
          Type{NCP_SUPER_MAGIC}, Type{OCFS2_SUPER_MAGIC}, kGfs2, kLustre, kGpfs, kOrangeFs, kVboxSf})
        EXPECT_FALSE(platform::localFileSystemType(type)) << std::hex << type;
    for (const Type type : {Type{EXT4_SUPER_MAGIC}, Type{BTRFS_SUPER_MAGIC}, Type{XFS_SUPER_MAGIC}, Type{TMPFS_MAGIC},
                            Type{OVERLAYFS_SUPER_MAGIC}, Type{MSDOS_SUPER_MAGIC}})
        EXPECT_TRUE(platform::localFileSystemType(type)) << std::hex << type;

    constexpr qint64 kStep = 2000000000, kPhase = 1;
    const FileTimesLike times(kStep, kPhase);
    profile.profile().localFileSystem = [](const QString&) { return false; };
    profile.apply();
    const auto seen = [this] {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
        const auto step = [](const timespec& t) {
            return (t.tv_sec * qint64{1000000000} + t.tv_nsec - kPhase) / kStep;
        };
        return std::tuple(st.st_ino, st.st_size, step(st.st_mtim), step(st.st_ctim));
    };
    // Twice the step after which a local file system's finer times tell a rewrite.
    constexpr unsigned long kPastTheStepMs = 200;
    for (const bool byLoad : {false, true}) {
        SCOPED_TRACE(byLoad ? "the file loaded" : "the file written");
        bool sameTimes = false;
        // A rewrite can fall into the next step of the times; then it is tried again.
        for (int attempt = 0; attempt < 20 && !sameTimes; ++attempt) {
            writeFile("Host:alpha.example\n10.0.0.1:1:0:0\n");
            if (byLoad) QThread::msleep(kPastTheStepMs);
            PreferencesItem p = load();
            if (!byLoad) {
                p.SetPrefString(u"Host:beta.example"_s, u"Blocked:1:1"_s);
                p.WritePrefFile();
            }
            EXPECT_EQ(p.MsUntilStampSettles(), -1) << "nothing to settle";
            QThread::msleep(kPastTheStepMs);
            ASSERT_TRUE(p.FileHoldsEntries());
            const auto written = seen();
            rewriteSameSize();
            sameTimes = seen() == written;
            if (sameTimes) {
                EXPECT_FALSE(p.FileHoldsEntries()) << "rewritten with the file's times as they were";
            }
        }
        EXPECT_TRUE(sameTimes) << "no rewrite left the file's times as they were";
    }
}

// The texts of a loaded store lie side by side in one block; a text taken from it and
// changed, or an entry changed in place of another, touches no other entry.
TEST_F(PrefsTest, TextsOfALoadedStoreChangeAloneWhereverTheyGo) {
    writeFile("a\nxx\nb\nyy\nc\n\nd\nzz\n");
    PreferencesItem p = load();
    QString taken = p.GetPrefString(u"a"_s, QString());
    taken.append(u"OVERWRITE"_s);
    taken[0] = u'X';
    QString name = p.Entries().at(1).first;
    name.append(u"!"_s);
    p.SetPrefString(u"b"_s, u"a longer value than before"_s);
    p.DeletePref(u"a"_s);
    EXPECT_EQ(p.Entries(), (QList<QPair<QString, QString>>{
                               {u"b"_s, u"a longer value than before"_s}, {u"c"_s, u""_s}, {u"d"_s, u"zz"_s}}));
    EXPECT_EQ(taken, u"XxOVERWRITE"_s);
    EXPECT_EQ(name, u"b!"_s);
    p.WritePrefFile();
    EXPECT_EQ(readFile(), "b\na longer value than before\nc\n\nd\nzz\n");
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

// A line break would split the text in the file; a NUL would make the file no store.
TEST_F(PrefsTest, TextsTheFileCannotKeepAreRefused) {
    PreferencesItem p = load();
    for (const QString& bad : {QStringLiteral("a\nb"), QStringLiteral("a\rb"), QStringLiteral("a") + QChar(0) + 'b'}) {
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
// names the file. Entries written anew and entries written from the loaded file's bytes
// (a run of them long enough to go straight to the file) fail alike.
TEST_F(PrefsTest, FailedWriteLeavesTheOldFile) {
    QByteArray loaded = "Version\n1700\n";
    for (int i = 0; i < 4000; ++i) loaded += "Host:loaded" + QByteArray::number(i) + ".com\nBlocked:1:2\n";
    for (const QByteArray& file : {QByteArray("Version\n1700\n"), loaded}) {
        SCOPED_TRACE(file.size());
        writeFile(file);
        PreferencesItem p = load();
        const int held = p.Count() + 2000;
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
        EXPECT_EQ(QDir(profile.prefsPath(QString())).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Zolvar.dat")})
            << "the new file that could not be completed is gone";
        EXPECT_EQ(readFile(), file);
        EXPECT_EQ(p.Count(), held) << "memory is unchanged by the failure";
        p.WritePrefFile();
        EXPECT_EQ(load().Count(), held);
        EXPECT_EQ(load().Entries(), p.Entries());
    }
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

// A write copies the loaded file's bytes for the entries that stand in it as they were.
// Whatever was done to the store since, the file must hold exactly what encoding every
// entry anew gives: its name, LF, its value, LF.
TEST_F(PrefsTest, EntriesWrittenFromTheLoadedBytesMatchEntriesEncodedAnew) {
    const auto encoded = [](const PreferencesItem& p) {
        QByteArray out;
        p.ForEachEntry([&](const QString& name, const QString& value) {
            out += PreferencesItem::EncodeText(name) + '\n' + PreferencesItem::EncodeText(value) + '\n';
        });
        return out;
    };
    // Where two byte strings part, or nothing: a store of 20,000 entries is not printed whole.
    const auto difference = [](const QByteArray& got, const QByteArray& want) {
        if (got == want) return std::string();
        qsizetype at = 0;
        while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
        return "at byte " + std::to_string(at) + " of " + std::to_string(want.size()) + ": got \"" +
               got.mid(at, 40).toStdString() + "\", want \"" + want.mid(at, 40).toStdString() + "\"";
    };
    // More than the write's buffer holds, so that runs of kept bytes go both through the
    // buffer and straight to the file.
    QByteArray large;
    for (int i = 0; i < 20000; ++i) large += "Host:h" + QByteArray::number(i) + ".example.com\n10.0.0.1:1:0:0\n";
    const QString b = u"b"_s;
    const auto hostName = [](int i) { return u"Host:h%1.example.com"_s.arg(i); };
    const auto flip = [](const QString& old) { return QString(old).replace(u":1:"_s, u":0:"_s); };
    const QByteArray abc = "a\n1\nb\n2\nc\n3\n";
    // The write's buffer holds 256 KB. Kept entries of 16 bytes, the first of 17, each between
    // two that go: their lines pass through the buffer in pieces of their own and come to one
    // byte more than it holds.
    constexpr int kBuffer = 1 << 18;
    QByteArray pastTheBuffer;
    for (int i = 0; i < kBuffer / 16; ++i) {
        pastTheBuffer += QByteArray::number(100000 + i).replace(0, 1, "k") + '\n';
        pastTheBuffer += (i == 0 ? QByteArray("012345678") : QByteArray::number(10000000 + i)) + '\n';
        pastTheBuffer += "gone" + QByteArray::number(i) + "\nx\n";
    }
    // Texts encoded anew (the file's line ends are not the write's) as long as the buffer, and
    // one byte longer: a line of 87,381 three-byte characters and its line feed fill it.
    const QByteArray threeBytes = QString(87381, QChar(0x20AC)).toUtf8();
    const QByteArray bufferLong = "a\r\n1\r\nlong\r\n" + threeBytes + "\r\nlonger\r\n" + threeBytes + "x\r\nz\r\n9\r\n";
    struct Case {
        const char* what;
        QByteArray file;
        std::function<void(PreferencesItem&)> change;
    };
    const Case cases[] = {
        {"untouched", abc, [](PreferencesItem&) {}},
        {"an edited entry between untouched ones", abc, [&](PreferencesItem& p) { p.SetPrefString(b, u"x"_s); }},
        {"an entry deleted", abc, [&](PreferencesItem& p) { p.DeletePref(b); }},
        {"a value set back to its old text", abc,
         [&](PreferencesItem& p) {
             p.SetPrefString(b, u"x"_s);
             p.SetPrefString(b, u"2"_s);
         }},
        {"CRLF line ends", "a\r\n1\r\nb\r\n2\r\nc\r\n3\r\n", [&](PreferencesItem& p) { p.SetPrefString(b, u"x"_s); }},
        {"lone CR line ends", "a\r1\rb\r2\rc\r3\r", [&](PreferencesItem& p) { p.SetPrefString(b, u"x"_s); }},
        {"mixed line ends", "a\n1\r\nb\n2\nc\r3\nd\n4\n", [](PreferencesItem& p) { p.SetPrefString(u"d"_s, u"x"_s); }},
        {"no line end at the end", "a\n1\nb\n2", [](PreferencesItem& p) { p.SetPrefString(u"a"_s, u"x"_s); }},
        {"a name with no value line", "a\n1\nb", [](PreferencesItem& p) { p.SetPrefString(u"a"_s, u"x"_s); }},
        {"bytes that are no UTF-8",
         "Host:caf\xe9.fr\nBlocked:1:1\nb\n\x80\xc0\xaf\xed\xa0\x80\nz\n\xf4\x90\x80\x80\xc3\n",
         [&](PreferencesItem& p) { p.SetPrefString(b, u"x"_s); }},
        {"UTF-8 and characters beyond the BMP",
         "Host:b\xc3\xbc\x63her.de\nBlocked:1:1\nb\n2\nHost:\xf0\x9f\x98\x80.ws\nBlocked:1:1\n",
         [&](PreferencesItem& p) { p.SetPrefString(b, u"x"_s); }},
        {"a byte-order mark at the start", "\xef\xbb\xbfVersion\n1700\nb\n2\n",
         [&](PreferencesItem& p) { p.SetPrefString(b, u"x"_s); }},
        {"duplicate names", "k\n1\nK\n2\nk\n3\nz\n4\n", [](PreferencesItem& p) { p.SetPrefString(u"k"_s, u"x"_s); }},
        {"duplicate names deleted", "k\n1\nz\n2\nK\n3\ny\n4\n", [](PreferencesItem& p) { p.DeletePref(u"K"_s); }},
        {"names differing only in case", "Host:A.com\n1\nhost:a.COM\n2\nother\n3\n",
         [](PreferencesItem& p) { p.SetPrefString(u"HOST:A.COM"_s, u"x"_s); }},
        {"entries added, deleted and added again", abc,
         [&](PreferencesItem& p) {
             p.SetPrefString(u"d"_s, u"4"_s);
             p.DeletePref(u"a"_s);
             p.SetPrefString(u"A"_s, u"1"_s);
         }},
        {"everything deleted, then new entries", abc,
         [&](PreferencesItem& p) {
             p.DeleteAllPref();
             p.SetPrefString(b, u"2"_s);
         }},
        {"a second file loaded into the store", abc,
         [&](PreferencesItem& p) {
             writeFile("d\n4\ne\n5\n");
             p.InitPrefFile(u"Zolvar.dat"_s);
         }},
        {"a copy changed and written, not the store", abc,
         [&](PreferencesItem& p) {
             PreferencesItem copy = p;
             copy.SetPrefString(b, u"x"_s);
             copy.DeletePref(u"a"_s);
             copy.WritePrefFile();
             EXPECT_EQ(readFile(), "b\nx\nc\n3\n");
         }},
        {"edits spread over a large store", large,
         [&](PreferencesItem& p) {
             for (int i = 0; i < 20000; i += 97) p.SetPrefString(hostName(i), u"Blocked:1:1"_s);
             for (int i = 5; i < 20000; i += 331) p.DeletePref(hostName(i));
         }},
        {"Enable All's changes in store order", large,
         [&](PreferencesItem& p) {
             size_t cursor = 0;
             for (int i = 0; i < 20000; i += 7) p.UpdatePrefStringNear(hostName(i), cursor, flip);
         }},
        {"most values changed", large,
         [&](PreferencesItem& p) {
             size_t cursor = 0;
             for (int i = 0; i < 20000; ++i)
                 if (i % 10 != 3) p.UpdatePrefStringNear(hostName(i), cursor, flip);
         }},
        {"kept lines one byte past the write's buffer", pastTheBuffer,
         [](PreferencesItem& p) {
             for (int i = 0; i < kBuffer / 16; ++i) p.DeletePref(u"gone"_s + QString::number(i));
         }},
        {"lines as long as the write's buffer, and a byte longer", bufferLong, [](PreferencesItem&) {}},
        {"compaction moves the entries", large,
         [&](PreferencesItem& p) {
             for (int i = 0; i < 20000; ++i)
                 if (i % 4 != 0) p.DeletePref(hostName(i));
             for (int i = 0; i < 20000; i += 44) p.SetPrefString(hostName(i), u"Blocked:1:1"_s);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.file);
        PreferencesItem p = load();
        c.change(p);
        p.WritePrefFile();
        EXPECT_EQ(difference(readFile(), encoded(p)), "");
        // Right after a write the file is told for the store's own by its bytes too.
        EXPECT_TRUE(p.FileHoldsEntries());
        p.SetPrefString(u"added"_s, u"1"_s);
        p.WritePrefFile();
        EXPECT_EQ(difference(readFile(), encoded(p)), "") << "a second write";
        EXPECT_TRUE(p.FileHoldsEntries()) << "a second write";
        // Edits between the entries that write left: one changed, the next removed.
        const auto entries = p.Entries();
        p.SetPrefString(entries[0].first, u"changed"_s);
        if (entries.size() > 2) p.DeletePref(entries[1].first);
        p.WritePrefFile();
        EXPECT_EQ(difference(readFile(), encoded(p)), "") << "a third write";
        EXPECT_EQ(load().Entries(), p.Entries());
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

// Texts are encoded many units at a time while they are ASCII: a unit beyond ASCII at any
// place of a text of any length up to 40 comes out as UTF-8 all the same, and every text
// reads back as it was.
TEST_F(PrefsTest, TextsOfEveryLengthEncodeAsUtf8) {
    for (const QString& other : {QStringLiteral("\u00e9"), QStringLiteral("\u20ac"), QStringLiteral("\U0001F600")})
        for (int length = 1; length <= 40; ++length)
            for (int at = 0; at < length; ++at) {
                QString text;
                for (int i = 0; i < length; ++i) text += QLatin1Char(static_cast<char>('a' + i % 26));
                text.replace(at, 1, other);
                const QByteArray bytes = PreferencesItem::EncodeText(text);
                ASSERT_EQ(bytes, text.toUtf8()) << length << " " << at;
                ASSERT_EQ(PreferencesItem::DecodeText(bytes.constData(), bytes.size()), text) << length << " " << at;
            }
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

// Sets a file's modification time, as if it was last written then.
void setModified(const QString& path, std::chrono::system_clock::time_point when) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    const struct timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

// What a write cut short left (its new file, never renamed) goes at the next start, beside
// the store and beside the file the store links to; the user's own files stay, whatever
// they are called, and so does what is not the program's.
TEST_F(PrefsTest, StartRemovesOnlyTheProgramsOwnStrayNewFiles) {
    using namespace std::chrono;
    const auto start = system_clock::now();
    PreferencesItem::runStarted = start;
    const QString other = profile.folder() + QStringLiteral("/elsewhere");
    QDir().mkpath(other);
    writeFile("a\n1\n");
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        QString path;
        bool removed;
        std::function<void(const QString&)> make;  // a plain file of an earlier run when empty
    };
    const QString ours = QStringLiteral(".Zolvar.dat.zolvar-new-");
    const QList<Case> cases = {
        {"the user's backup", profile.prefsPath(u"Zolvar.dat.backup"_s), false, {}},
        {"the user's copy from before", profile.prefsPath(u"Zolvar.dat.before"_s), false, {}},
        {"six letters or digits", profile.prefsPath(u"Zolvar.dat.Ab3dEf"_s), false, {}},
        {"another store's", profile.prefsPath(u".Other.dat.zolvar-new-0123456789ab"_s), false, {}},
        {"one letter short", profile.prefsPath(ours + u"0123456789a"_s), false, {}},
        {"capitals", profile.prefsPath(ours + u"0123456789AB"_s), false, {}},
        {"a stray of an earlier run", profile.prefsPath(ours + u"0123456789ab"_s), true, {}},
        {"a stray beside the linked store", other + u"/.real.dat.zolvar-new-k2m4p6r8t0vx"_s, true, {}},
        {"a write under way since this run began", profile.prefsPath(ours + u"aaaaaaaaaaaa"_s), false,
         [&](const QString& path) {
             makeFile(path, "a\n1\n");
             setModified(path, start + seconds(1));
         }},
        {"a folder of that name", profile.prefsPath(ours + u"bbbbbbbbbbbb"_s), false,
         [](const QString& path) { QDir().mkpath(path + u"/inside"_s); }},
        {"a link of that name", profile.prefsPath(ours + u"cccccccccccc"_s), false,
         [&](const QString& path) { QFile::link(profile.prefsPath(u"Zolvar.dat.backup"_s), path); }},
    };
    QList<Case> all = cases;
    // Only root can give a file to another user.
    if (root)
        all.append({"another user's", profile.prefsPath(ours + u"dddddddddddd"_s), false, [&](const QString& path) {
                        makeFile(path, "a\n1\n");
                        setModified(path, start - hours(1));
                        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
                    }});
    for (const Case& c : all) {
        if (c.make) {
            c.make(c.path);
        } else {
            makeFile(c.path, "a\n1\n");
            setModified(c.path, start - hours(1));
        }
    }
    // The store is a link into another folder, where the writes go.
    const QString real = other + QStringLiteral("/real.dat");
    ASSERT_TRUE(QFile::rename(path(), real));
    ASSERT_TRUE(QFile::link(real, path()));

    PreferencesItem p = load();
    EXPECT_EQ(p.Count(), 1);
    for (const Case& c : all)
        EXPECT_EQ(!QFileInfo(c.path).isSymLink() && !QFileInfo::exists(c.path), c.removed) << c.what;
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
        PreferencesItem::runStarted = std::chrono::system_clock::now() + std::chrono::seconds(1);
        load();  // the next start sweeps up the stray new file
        EXPECT_EQ(QDir(profile.prefsPath(QString())).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Zolvar.dat")});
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

// Whatever a write puts at the start of the file, bytes that read as a byte-order mark
// included (a name kept from a file that held them), the next start loads it back.
TEST_F(PrefsTest, AStoreBeginningWithAByteOrderMarkLoadsAgain) {
    struct Case {
        const char* what;
        QByteArray file;  // the first entry is deleted, so the second one leads the file
        QByteArray mark;
    };
    const Case cases[] = {
        {"FF FE",
         "a\n1\n\xff\xfe"
         "b\n2\n",
         "\xff\xfe"},
        {"FE FF",
         "a\n1\n\xfe\xff"
         "b\n2\n",
         "\xfe\xff"},
        {"FF FE as a value", "a\n1\n\xff\xfe\n\xfe\xff\n", "\xff\xfe"},
        {"UTF-8",
         "a\n1\n\xef\xbb\xbf"
         "b\n2\n",
         "\xef\xbb\xbf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.file);
        PreferencesItem p = load();
        p.DeletePref(QStringLiteral("a"));
        p.WritePrefFile();
        const QByteArray written = readFile();
        ASSERT_TRUE(written.startsWith(c.mark));
        EXPECT_EQ(written, c.file.mid(4)) << "the kept bytes are written as they were";
        PreferencesItem again;
        EXPECT_NO_THROW(again.InitPrefFile(QStringLiteral("Zolvar.dat")));
        EXPECT_EQ(again.Entries(), p.Entries());
        again.WritePrefFile();
        EXPECT_EQ(readFile(), written);
    }
    // A name made of kept bytes, set on an empty store.
    QFile::remove(path());
    PreferencesItem p = load();
    p.SetPrefString(PreferencesItem::DecodeText("\xff\xfe", 2) + QStringLiteral("x"), QStringLiteral("v"));
    p.WritePrefFile();
    EXPECT_EQ(readFile(), QByteArray("\xff\xfex\nv\n"));
    EXPECT_EQ(load().Entries(), p.Entries());
}

// Should a named pipe ever be opened for reading, this opens its other end and lets go at
// once: the read then ends and the test fails, instead of waiting for ever.
class PipeUnblocker {
public:
    explicit PipeUnblocker(const QString& path)
        : thread_([this, name = QFile::encodeName(path)] {
              while (!stop_) {
                  const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) ::close(fd);
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~PipeUnblocker() {
        stop_ = true;
        thread_.join();
    }
    PipeUnblocker(const PipeUnblocker&) = delete;
    PipeUnblocker& operator=(const PipeUnblocker&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What a file looks like from outside: kind, identity, size, time and link target.
QString fileState(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("<none>");
    return QStringLiteral("%1 %2 %3 %4.%5 %6")
        .arg(st.st_mode)
        .arg(st.st_ino)
        .arg(st.st_size)
        .arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec)
        .arg(QFileInfo(path).symLinkTarget());
}

// Runs f as an ordinary user and returns what it returns. Root reads a file of mode 000 and
// writes into a read-only folder, so where the test runs as root (as in CI) f runs in a
// child process that gives root up, with the folder handed to that user meanwhile.
QString asOrdinaryUser(const QString& folder, const std::function<QString()>& f) {
    if (::geteuid() != 0) return f();
    constexpr uid_t kNobody = 65534;
    const auto handTo = [&](uid_t owner) {
        QStringList paths{folder};
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) paths << it.next();
        for (const QString& p : paths) EXPECT_EQ(::lchown(QFile::encodeName(p).constData(), owner, owner), 0);
    };
    handTo(kNobody);
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
        const QByteArray said = f().toUtf8();
        const bool sent = ::write(out[1], said.constData(), static_cast<size_t>(said.size())) == said.size();
        ::_exit(sent ? 0 : 4);
    }
    ::close(out[1]);
    QByteArray said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;)
        if (n > 0) said.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unprivileged run ended with " << status;
    handTo(0);
    return QString::fromUtf8(said);
}

// Odd things where the store and the original hosts file "Hostsold" live: each is refused
// with a message that names it, nothing waits on it, and nothing of the user's is changed.
TEST(OddFiles, AreRefusedByNameAndLeftAsTheyAre) {
    const auto fifo = [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0); };
    const auto folder = [](const QString& p) { makeFile(p + QStringLiteral("/the user's file"), "kept\n"); };
    const auto dangling = [](const QString& p) { ASSERT_TRUE(QFile::link(p + QStringLiteral(".gone"), p)); };
    // A device of the test's own where it can make one (root), so that no fault can ever
    // write over one of the machine's; else a link to /dev/null, which the test cannot harm.
    const auto device = [](const QString& p) {
        const QString own = p + QStringLiteral(".null");
        if (::mknod(QFile::encodeName(own).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), p));
        else
            ASSERT_TRUE(QFile::link(own, p));
    };
    const auto unreadable = [](const QString& p) {
        makeFile(p, "Version\n1600\n127.0.0.1 localhost\n");
        ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), 0), 0);
    };
    const auto readOnlyFolder = [](const QString& p) {
        makeFile(p, "Version\n1600\n127.0.0.1 localhost\n");
        ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(p).path()).constData(), 0555), 0);
    };
    const auto bytes = [](QByteArray b) { return [b](const QString& p) { makeFile(p, b); }; };
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    struct Case {
        const char* what;
        QString file;
        std::function<void(const QString&)> make;
        QStringList says;   // besides the file's own path
        bool ordinaryUser;  // a fault that only an ordinary user meets
    };
    const QString store = QStringLiteral("Zolvar.dat"), base = QStringLiteral("Hostsold");
    // A NUL byte among the fixture's bytes, on purpose.
    const QByteArray withNul("127.0.0.1 localhost\n\0\1\2", 23);
    const Case cases[] = {
        {"store: named pipe", store, fifo, {"named pipe (FIFO)"}, false},
        {"store: folder", store, folder, {"is a folder"}, false},
        {"store: link to nothing", store, dangling, {"is a link to", "Zolvar.dat.gone"}, false},
        {"store: link to a device", store, device, {"is a device"}, false},
        {"store: mode 000", store, unreadable, {"Could not read the preference file", denied}, true},
        {"store: read-only folder", store, readOnlyFolder, {"Could not write the preference file", denied}, true},
        {"store: binary", store, bytes(withNul), {"NUL bytes"}, false},
        {"Hostsold: named pipe", base, fifo, {"named pipe (FIFO)"}, false},
        {"Hostsold: folder", base, folder, {"is a folder"}, false},
        {"Hostsold: link to nothing", base, dangling, {"is a link to", "Hostsold.gone"}, false},
        {"Hostsold: link to a device", base, device, {"is a device"}, false},
        {"Hostsold: mode 000", base, unreadable, {"Could not read the original hosts file", denied}, true},
        {"Hostsold: read-only folder", base, readOnlyFolder, {"Could not write", "temp"}, true},
        {"Hostsold: NUL bytes", base, bytes(withNul), {"is not text (it holds NUL bytes)", "left as it is"}, false},
        {"Hostsold: compressed",
         base,
         bytes("\x1f\x8b\x08\x08\x9c\x8e\x5f\x65\x02\x03hosts\x01"),
         {"is not text (it holds control characters)"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestProfile profile;
        useOwnHostsFile(profile);
        const QByteArray hosts = "127.0.0.1 localhost\n";
        makeFile(profile.profile().hostsFile, hosts);
        if (c.file == base) makeFile(profile.prefsPath(store), "Host:a.example\n10.0.0.1:1:0:0\n");
        const QString path = profile.prefsPath(c.file);
        QDir().mkpath(profile.prefsPath(QString()));
        c.make(path);
        const QString before = fileState(path);
        PipeUnblocker unblock(path);

        const auto attempt = [&]() -> QString {
            try {
                PreferencesItem p;
                p.InitPrefFile(store);
                if (c.file == store) {
                    // As a start does: the settings of this version, written when they change.
                    p.SetPrefNumber(QStringLiteral("Version"), 1700);
                    if (p.HasUnwrittenChanges()) p.WritePrefFile();
                    return QString();
                }
                HostsFiles::Settings s;
                s.pref = &p;
                s.systemVersion = 101400;
                s.now = QDateTime(QDate(2026, 6, 1), QTime(9, 0));
                Runner runner;
                const HostsFiles::Result r = HostsFiles::SaveHostsFiles(s, runner);
                return r ? QStringLiteral("<installed with %1 commands>").arg(runner.calls.size()) : r.failure;
            } catch (const Failure& f) {
                return f.message();
            }
        };
        const QString message = c.ordinaryUser ? asOrdinaryUser(profile.folder(), attempt) : attempt();
        ::chmod(QFile::encodeName(profile.prefsPath(QString())).constData(), 0755);

        const QString named = c.says.contains(QStringLiteral("temp")) ? QString() : path;
        EXPECT_TRUE(message.contains(named)) << message.toStdString();
        for (const QString& part : c.says) EXPECT_TRUE(message.contains(part)) << message.toStdString();
        EXPECT_EQ(fileState(path), before) << "left as it was";
        if (QFileInfo(path).isDir()) {
            EXPECT_EQ(::readFile(path + QStringLiteral("/the user's file")), "kept\n");
        }
        EXPECT_EQ(::readFile(profile.profile().hostsFile), hosts) << "the hosts file is left as it was";
    }
}

// Whatever takes the lock's name is told for what it is, never taken for a running copy,
// and never waited on.
TEST_F(PrefsTest, ALockNameTakenByAnythingElseSaysWhy) {
    const QString lock = profile.prefsPath(QStringLiteral("Zolvar.dat.lock"));
    QDir().mkpath(profile.prefsPath(QString()));
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* says;
    };
    const Case cases[] = {
        {"a folder", [&] { QDir().mkpath(lock); }, "a folder of that name is in the way"},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0644), 0); },
         "something that is no file is in the way"},
        {"a link to nothing", [&] { ASSERT_TRUE(QFile::link(lock + QStringLiteral(".gone"), lock)); }, "is a link to"},
        {"a file holding no lock", [&] { makeFile(lock, "not a lock\n"); }, "holds no lock Zolvar can read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const QString before = fileState(lock);
        PipeUnblocker unblock(lock);
        QString message;
        try {
            EXPECT_FALSE(PreferencesItem::LockStore(QStringLiteral("Zolvar.dat")));
        } catch (const Failure& f) {
            message = f.message();
        }
        EXPECT_TRUE(message.startsWith(QStringLiteral("Could not make the lock file ") + lock))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.says))) << message.toStdString();
        EXPECT_EQ(fileState(lock), before);
        QDir(lock).removeRecursively();
        QFile::remove(lock);
    }
}

// Where the lock cannot be made, the message gives the system's own reason: here the
// Preferences folder cannot be made, since a file stands where its parent would be (as a
// read-only home gives "Read-only file system").
TEST_F(PrefsTest, ALockThatCannotBeMadeGivesTheSystemsReason) {
    const QString blocker = profile.folder() + QStringLiteral("/not-a-folder");
    makeFile(blocker, "x");
    profile.profile().preferencesFolder = blocker + QStringLiteral("/Zolvar");
    profile.apply();
    QString message;
    try {
        PreferencesItem::LockStore(QStringLiteral("Zolvar.dat"));
    } catch (const Failure& f) {
        message = f.message();
    }
    EXPECT_TRUE(message.startsWith(QStringLiteral("Could not make the lock file ") + blocker)) << message.toStdString();
    EXPECT_TRUE(
        message.endsWith(QStringLiteral("(") + QString::fromLocal8Bit(std::strerror(ENOTDIR)) + QStringLiteral(").")))
        << message.toStdString();
}

}  // namespace
