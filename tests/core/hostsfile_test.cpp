// Hosts files: the exact bytes of every format over a fixture store, the root install run
// by a real shell against a hosts file in a temporary folder, the commands of each system
// version, the default hosts files and the queue that keeps installs from overlapping.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "core/prefs/PreferencesItem.h"
#include "hostsfile/HostsFiles.h"
#include "hostsfile/HostsText.h"
#include "platform/Failure.h"
#include "platform/FileAttributes.h"
#include "platform/Shell.h"
#include "hostsfile_fakes.h"
#include "support/TestProfile.h"

namespace {

using HostsFiles::Settings;
using HostsText::Plain;

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// What a failed rewrite in place says it put back: the text the hosts file held before the
// Save, or the last whole one it held before an earlier Save that was cut off tore it.
const char* const kOldPutBack = "Its old text was put back.";
const char* const kLastPutBack =
    "It held a text torn by an earlier Save that was cut off; the last whole text it held, from before that Save, "
    "was put back.";

// A reader that waits on opening a FIFO with no writer waits for ever. Should a FIFO at path
// still be waited on once a Save has had ample time (well within the test runner's own
// deadline on a root command), this opens its other end, as often as needed until the Save
// ends, so that the wait ends; waited() then says so.
class FifoRelease {
public:
    explicit FifoRelease(const QString& path)
        : thread_([this, name = QFile::encodeName(path)] {
              std::unique_lock lock(mutex_);
              if (ended_.wait_for(lock, std::chrono::seconds(20), [this] { return end_; })) return;
              do {
                  const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  struct stat st {};
                  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) released_ = true;
                  if (fd >= 0) ::close(fd);
              } while (!ended_.wait_for(lock, std::chrono::milliseconds(20), [this] { return end_; }));
          }) {}
    ~FifoRelease() { waited(); }
    FifoRelease(const FifoRelease&) = delete;
    FifoRelease& operator=(const FifoRelease&) = delete;
    // Called once the Save has ended.
    bool waited() {
        {
            const std::lock_guard lock(mutex_);
            end_ = true;
        }
        ended_.notify_all();
        if (thread_.joinable()) thread_.join();
        return released_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool end_ = false;
    std::atomic<bool> released_{false};
    std::thread thread_;
};

class HostsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        profile.profile().machineName = [] { return QStringLiteral("desk7"); };
        useOwnHostsFile(profile);
        pref.InitPrefFile(QStringLiteral("Zolvar.dat"));
        s.pref = &pref;
        s.filterhost = QStringLiteral("0.0.0.0");
        s.today = 45000;
        s.now = QDateTime(QDate(2026, 6, 1), QTime(9, 30, 5));
        s.systemVersion = 101406;
        writeFile(profile.prefsPath(QStringLiteral("Hostsold")), "127.0.0.1 localhost\n# saved\n");
    }

    void set(const QString& host, const QString& value) { pref.SetPrefString(QStringLiteral("Host:") + host, value); }
    // The fixture store: every kind of entry the builders tell apart.
    void fixture() {
        set(QStringLiteral("localhost"), QStringLiteral("127.0.0.1:1:0:0"));
        set(QStringLiteral("never.example"), QStringLiteral("10.0.0.1:1:0:0"));
        set(QStringLiteral("nofourth.example"), QStringLiteral("10.0.0.2:1:0"));
        set(QStringLiteral("today.example"), QStringLiteral("10.0.0.3:1:0:45000"));
        set(QStringLiteral("tomorrow.example"), QStringLiteral("10.0.0.4:1:0:45001"));
        set(QStringLiteral("off.example"), QStringLiteral("10.0.0.5:0:0:0"));
        set(QStringLiteral("unmapped.example"), QStringLiteral("Unmapped:1:0"));
        set(QStringLiteral("blocked.example"), QStringLiteral("Blocked:1:1"));
        set(QStringLiteral("ad.example"), QStringLiteral("blocked:1:2:"));
        set(QStringLiteral("broadcasthost"), QStringLiteral("255.255.255.255:1:0"));
        set(QStringLiteral("gone.example"), QStringLiteral("10.0.0.6:1:0"));
        set(QStringLiteral("bad name.example"), QStringLiteral("10.0.0.7:1:0"));
        set(QStringLiteral("badaddress.example"), QStringLiteral("10.0.0.256:1:0"));
        set(QStringLiteral("nocode.example"), QStringLiteral("10.0.0.8:1"));
        pref.WritePrefFile();
        pref.DeletePref(QStringLiteral("Host:gone.example"));                    // on disk, gone from memory
        set(QStringLiteral("unsaved.example"), QStringLiteral("10.0.0.9:1:0"));  // in memory only
    }
    QByteArray header(const char* title, const char* mark = "#") const {
        return QByteArray("\n") + mark + "  " + title + "\n" + mark + "  " + HostsText::stampText(s.now).toUtf8() +
               "\n\n";
    }

    // Both resolver caches "run": their flush tools are scripts that leave a mark each.
    void cachesThatMark() {
        auto& p = profile.profile();
        p.tools.resolvectl = writeScript(profile.folder() + QStringLiteral("/resolvectl"),
                                         "echo \"$@\" >>'" + mark("resolvectl").toUtf8() + "'\n");
        p.tools.nscd =
            writeScript(profile.folder() + QStringLiteral("/nscd"), "echo \"$@\" >>'" + mark("nscd").toUtf8() + "'\n");
        p.resolver.resolvedRunning = [] { return true; };
        p.resolver.nscdRunning = [] { return true; };
        profile.apply();
    }
    QString mark(const char* tool) const {
        return profile.folder() + QStringLiteral("/flushed-") + QLatin1String(tool);
    }
    bool flushed() const { return QFile::exists(mark("nscd")) || QFile::exists(mark("resolvectl")); }
    // Saves with one tool replaced by stand: the save must fail saying says, in one round
    // trip, leaving no fresh file beside the hosts file and emptying no cache.
    HostsFiles::Result failingSave(QString platform::Tools::*tool, const QString& stand, const char* says) {
        auto& p = profile.profile();
        const QString saved = std::exchange(p.tools.*tool, stand);
        profile.apply();
        Runner runner;
        const HostsFiles::Result r = HostsFiles::SaveHostsFiles(s, runner);
        p.tools.*tool = saved;
        profile.apply();
        EXPECT_FALSE(r.ok) << says;
        EXPECT_TRUE(r.failure.contains(QLatin1String(says))) << r.failure.toStdString();
        EXPECT_EQ(runner.calls.size(), 1) << says;
        EXPECT_FALSE(QFile::exists(beside(".hosts.zolvar-new"))) << says;
        EXPECT_FALSE(flushed()) << "no flush after a failed install: " << says;
        return r;
    }
    // An mv that refuses to rename anything over the hosts file, with the system's reason
    // for it (a mount point: "Device or resource busy"), and moves everything else.
    QString refusingMv(const char* reason) {
        const QString hosts = profile.profile().hostsFile;
        return writeScript(profile.folder() + QStringLiteral("/mv-") + QString::number(qHash(QByteArray(reason))),
                           QByteArray("for a; do last=$a; done\n"
                                      "if [ \"$last\" = '") +
                               hosts.toUtf8() + "' ]; then echo \"mv: cannot move '$3' to '$last': " + reason +
                               "\" >&2; exit 1; fi\n"
                               "exec /bin/mv \"$@\"\n");
    }
    QString busyMv() { return refusingMv("Device or resource busy"); }
    // A dd that cuts the file it writes mid-line and fails (a full file system) when it
    // copies from a file whose name matches.
    QString cuttingDd(const char* pattern) {
        return writeScript(profile.folder() + QStringLiteral("/dd-") + QString::number(qHash(QByteArray(pattern))),
                           QByteArray("for a; do case $a in of=*) out=${a#of=} ;; esac; done\n"
                                      "case \"$1\" in if=") +
                               pattern +
                               ") printf 'cut mid-li' | /bin/dd of=\"$out\" conv=notrunc 2>/dev/null; exit 1 ;; esac\n"
                               "exec /bin/dd \"$@\"\n");
    }
    // A Save of text over a hosts file that held old, rewritten in place, cut off half-way and
    // unable to put old back: the file is left torn, with old kept beside it and the record of
    // the rewrite that kept it.
    void tearInPlace(const QByteArray& old, const QByteArray& text) {
        writeFile(profile.profile().hostsFile, old);
        nextSaveInstalls(text);
        failingSave(&platform::Tools::dd, cuttingDd("*zolvar-*"), "could not be put back");
    }
    // The next Save, of another text, failing as it writes: it says it put back says.
    void nextSaveFails(const char* says) {
        nextSaveInstalls("127.0.0.1 localhost\n# after\n");
        failingSave(&platform::Tools::dd, cuttingDd("*zolvar-new"), says);
    }
    // A new text four times as long as old: a write of it cut off half-way leaves a file
    // longer than old.
    static QByteArray longerThan(const QByteArray& old) {
        QByteArray text = "127.0.0.1 localhost\n";
        while (text.size() < 4 * old.size()) text += "10.1.2.3 a-line-of-the-longer-new-text.example\n";
        return text;
    }
    QString beside(const char* name) {
        return QFileInfo(profile.profile().hostsFile).dir().filePath(QLatin1String(name));
    }
    // What the root side may leave beside the hosts file, the copy it keeps of the last whole
    // text and the record of the rewrite that kept it included.
    QStringList besideHosts(bool andHosts = false) {
        QStringList paths;
        if (andHosts) paths << profile.profile().hostsFile;
        for (const char* name : {".hosts.zolvar-new", ".hosts.zolvar-keep", ".hosts.zolvar-old",
                                 ".hosts.zolvar-rewriting", ".hosts.zolvar-rewriting-new"})
            paths << beside(name);
        return paths;
    }
    bool nothingBeside() {
        for (const QString& path : besideHosts())
            if (QFile::exists(path)) return false;
        return true;
    }
    // The hosts file and what stands beside it, to put back as they were (the hosts file
    // written over, so that it stays the same file).
    std::map<QString, QByteArray> asLeft() {
        std::map<QString, QByteArray> files;
        for (const QString& path : besideHosts(true))
            if (QFile::exists(path)) files[path] = readFile(path);
        return files;
    }
    void putBack(const std::map<QString, QByteArray>& files) {
        for (const QString& path : besideHosts(true)) {
            const auto it = files.find(path);
            if (it == files.end())
                QFile::remove(path);
            else
                writeFile(path, it->second);
        }
    }
    // With the generated block off, a Save installs the base file's text alone.
    void nextSaveInstalls(const QByteArray& text) {
        s.active = false;
        writeFile(profile.prefsPath(QStringLiteral("Hostsold")), text);
    }

    // Puts a wrapper in place of each tool of the root side; each counts its start. Armed,
    // the one that starts as step "at" ends the root side with KILL before its tool runs, as
    // an outright kill or a power cut would; with cut, it is instead the first dd into the
    // hosts file from that step on, once it has written all of its input but the end. With
    // fail, a dd of the new text writes half of it and fails (a full file system).
    QString killing() const { return profile.folder() + QStringLiteral("/killing"); }
    void killingTools() {
        ASSERT_TRUE(QDir().mkpath(killing()));
        auto& p = profile.profile();
        using platform::Tools;
        // F: the folder of the counts and marks; H: the hosts file; T: the tool wrapped.
        static const char* const body =
            "read c <\"$F/count\"; c=$((c + 1)); echo \"$c\" >\"$F/count\"; read at <\"$F/at\"\n"
            "src=; out=; for a; do case $a in if=*) src=${a#if=} ;; of=*) out=${a#of=} ;; esac; done\n"
            "end() { echo \"$c\" >\"$F/killed\"; read pid <\"$F/pid\"; kill -KILL \"$pid\"; exit 1; }\n"
            "if [ -e \"$F/cut\" ]; then\n"
            "  if [ \"$out\" = \"$H\" ] && [ \"$c\" -ge \"$at\" ] && [ ! -e \"$F/killed\" ]; then\n"
            "    head -c -7 \"$src\" | /bin/dd of=\"$out\" conv=notrunc 2>/dev/null; end; fi\n"
            "elif [ \"$c\" = \"$at\" ]; then end; fi\n"
            "if [ -e \"$F/fail\" ]; then case $src in *zolvar-new) echo \"$c\" >\"$F/failed\"\n"
            "  head -c \"$(($(wc -c <\"$src\") / 2))\" \"$src\" | /bin/dd of=\"$out\" conv=notrunc 2>/dev/null\n"
            "  exit 1 ;; esac; fi\n"
            "exec \"$T\" \"$@\"\n";
        for (QString Tools::*tool : {&Tools::rm, &Tools::cp, &Tools::mv, &Tools::dd, &Tools::perl, &Tools::sha256sum,
                                     &Tools::cmp, &Tools::chown, &Tools::chmod}) {
            const QString words = QStringLiteral("F='%1'\nH='%2'\nT='%3'\n").arg(killing(), p.hostsFile, p.tools.*tool);
            p.tools.*tool =
                writeScript(killing() + QLatin1Char('/') + QFileInfo(p.tools.*tool).fileName(), words.toUtf8() + body);
        }
        profile.apply();
        armKill(0);
    }
    void armKill(int at, bool cut = false, bool fail = false) {
        writeFile(killing() + QStringLiteral("/count"), "0\n");
        writeFile(killing() + QStringLiteral("/at"), QByteArray::number(at) + '\n');
        QFile::remove(killing() + QStringLiteral("/killed"));
        QFile::remove(killing() + QStringLiteral("/failed"));
        for (const auto& [flag, on] : {std::pair{"/cut", cut}, std::pair{"/fail", fail}}) {
            const QString path = killing() + QLatin1String(flag);
            if (on)
                writeFile(path, "");
            else
                QFile::remove(path);
        }
    }
    // The step at which the root side was ended, or 0; the step of the last write that failed.
    int killedAt() const { return readFile(killing() + QStringLiteral("/killed")).trimmed().toInt(); }
    int failedAt() const { return readFile(killing() + QStringLiteral("/failed")).trimmed().toInt(); }
    // A root runner whose command first notes its shell's process id, for the tools to end it.
    struct KillableRunner : Runner {
        QString pidFile;
        bool run(const QString& command, qint64 timeout, QString& output) override {
            return Runner::run(QStringLiteral("echo $$ >'") + pidFile + QStringLiteral("'; ") + command, timeout,
                               output);
        }
    };
    HostsFiles::Result killableSave() {
        KillableRunner runner;
        runner.pidFile = killing() + QStringLiteral("/pid");
        return HostsFiles::SaveHostsFiles(s, runner);
    }

    TestProfile profile;
    PreferencesItem pref;
    Settings s;
};

TEST_F(HostsFileTest, PlainFormatsHoldExactlyTheQualifyingEntries) {
    fixture();
    const QByteArray fixed =
        "127.0.0.1       localhost\n"
        "255.255.255.255 broadcasthost\n"
        "::1             localhost\n"
        "fe80::1%lo    localhost\n"
        "\n";
    const QByteArray exported =
        "127.0.0.1 localhost\n"
        "10.0.0.1 never.example\n"
        "10.0.0.2 nofourth.example\n"
        "10.0.0.3 today.example\n"
        "10.0.0.4 tomorrow.example\n"
        "0.0.0.0 blocked.example\n"
        "0.0.0.0 ad.example\n"
        "255.255.255.255 broadcasthost\n"
        "10.0.0.8 nocode.example\n";
    const QByteArray installed =
        "10.0.0.1 never.example\n"
        "10.0.0.2 nofourth.example\n"
        "10.0.0.4 tomorrow.example\n"
        "0.0.0.0 blocked.example\n"
        "0.0.0.0 ad.example\n"
        "10.0.0.8 nocode.example\n";
    const HostsText::Input in = HostsFiles::builderInput(s);
    EXPECT_EQ(HostsText::plainBlock(Plain::Install, in),
              header("Generated by Zolvar for Mac OS X") + fixed + installed);
    EXPECT_EQ(HostsText::plainBlock(Plain::Unix, in), header("Generated by Zolvar for Mac OS X") + exported);
    EXPECT_EQ(HostsText::plainBlock(Plain::Windows, in), header("Generated by Zolvar for Windows") + exported);
}

TEST_F(HostsFileTest, EmptyStoreAndFilterAddress) {
    pref.WritePrefFile();
    const QByteArray fixed =
        "127.0.0.1       localhost\n255.255.255.255 broadcasthost\n"
        "::1             localhost\nfe80::1%lo    localhost\n\n";
    EXPECT_EQ(HostsText::plainBlock(Plain::Install, HostsFiles::builderInput(s)),
              header("Generated by Zolvar for Mac OS X") + fixed);
    EXPECT_EQ(HostsText::plainBlock(Plain::Unix, HostsFiles::builderInput(s)),
              header("Generated by Zolvar for Mac OS X"));

    set(QStringLiteral("blocked.example"), QStringLiteral("Blocked:1:1"));
    set(QStringLiteral("mapped.example"), QStringLiteral("10.1.1.1:1:0"));
    pref.WritePrefFile();
    struct Case {
        QString filter;
        QByteArray lines;
    };
    const Case cases[] = {
        {QStringLiteral("127.0.0.1"), "127.0.0.1 blocked.example\n10.1.1.1 mapped.example\n"},
        // A filter address that is no IPv4 address leaves the blocked entries out.
        {QStringLiteral("0.0.0.0 evil.example"), "10.1.1.1 mapped.example\n"},
        {QStringLiteral("::"), "10.1.1.1 mapped.example\n"},
    };
    for (const Case& c : cases) {
        s.filterhost = c.filter;
        EXPECT_EQ(HostsText::plainBlock(Plain::Unix, HostsFiles::builderInput(s)),
                  header("Generated by Zolvar for Mac OS X") + c.lines)
            << c.filter.toStdString();
    }
}

TEST_F(HostsFileTest, Os9FormatGivesRecordLinesWithTimesToLive) {
    fixture();
    set(QStringLiteral("tendays.example"), QStringLiteral("10.0.0.10:1:0:45010"));
    set(QStringLiteral("ad2.example"), QStringLiteral("Blocked:1:2:45001"));
    set(QStringLiteral("code3.example"), QStringLiteral("Blocked:1:x"));
    // So far off that days times 86400 leaves a 64-bit number: held to the largest TTL.
    set(QStringLiteral("far.example"), QStringLiteral("10.0.0.11:1:0:999999999999999"));
    pref.WritePrefFile();
    const QByteArray lines =
        "localhost CNAME 127.0.0.1\n"
        "never.example  A  10.0.0.1\n"
        "nofourth.example  A  10.0.0.2\n"
        "tomorrow.example 86400 A  10.0.0.4\n"
        "blocked.example  CNAME  0.0.0.0\n"
        "ad.example  CNAME  0.0.0.0\n"
        "broadcasthost  A  255.255.255.255\n"
        "unsaved.example  A  10.0.0.9\n"
        "tendays.example 864000 A  10.0.0.10\n"
        "ad2.example 86400 CNAME  0.0.0.0\n"
        "far.example 2147472000 A  10.0.0.11\n";
    const HostsText::Input in = HostsFiles::builderInput(s);
    EXPECT_EQ(HostsText::os9Block(HostsText::Os9::Macintosh, in),
              header("Generated by Zolvar for Macintosh", ";") + lines);
    EXPECT_EQ(HostsText::os9Block(HostsText::Os9::Classic, in),
              header("Generated by Zolvar for Mac OS X - Classic System Folder version", ";") + lines);
}

TEST_F(HostsFileTest, InstallTextStartsWithTheBaseFileByteForByte) {
    set(QStringLiteral("a.example"), QStringLiteral("10.0.0.1:1:0"));
    pref.WritePrefFile();
    const QByteArray block = HostsText::plainBlock(Plain::Install, HostsFiles::builderInput(s));
    const QString saved = profile.prefsPath(QStringLiteral("Hostsold"));
    struct Case {
        QByteArray base;
        bool active;
        QByteArray expected;
    };
    const Case cases[] = {
        {"127.0.0.1 localhost\n", true, "127.0.0.1 localhost\n" + block},
        // No final line end: the block's empty first line ends the base's last line.
        {"127.0.0.1 localhost", true, "127.0.0.1 localhost" + block},
        {"127.0.0.1 localhost", false, "127.0.0.1 localhost"},
    };
    for (const Case& c : cases) {
        writeFile(saved, c.base);
        s.active = c.active;
        EXPECT_EQ(HostsFiles::baseFile(), saved);
        EXPECT_EQ(HostsFiles::installText(s), c.expected);
    }
}

// Without a saved copy a Save starts from the very text Restore Default writes: the line
// naming this machine stays in the hosts file, with the block on or off.
TEST_F(HostsFileTest, WithoutASavedCopyASaveStartsFromTheDefaultThatNamesThisMachine) {
    set(QStringLiteral("a.example"), QStringLiteral("10.0.0.1:1:0"));
    pref.WritePrefFile();
    QFile::remove(profile.prefsPath(QStringLiteral("Hostsold")));
    EXPECT_EQ(HostsFiles::baseFile(), QString());
    const QString hosts = profile.profile().hostsFile;
    const QByteArray block = HostsText::plainBlock(Plain::Install, HostsFiles::builderInput(s));
    const struct {
        const char* machine;
        const char* ownLine;  // the line naming it, where it has a name a hosts file can hold
    } machines[] = {{"desk7", "\n127.0.1.1\tdesk7\n"}, {"vm", "\n127.0.1.1\tvm\n"}, {"bad name", nullptr}};
    for (const auto& m : machines) {
        SCOPED_TRACE(m.machine);
        profile.profile().machineName = [&m] { return QString::fromLatin1(m.machine); };
        profile.apply();
        Runner runner;
        writeFile(hosts, "old\n");
        ASSERT_TRUE(HostsFiles::restoreDefault(runner, s.systemVersion).ok);
        const QByteArray restored = readFile(hosts);
        EXPECT_EQ(restored.contains(m.ownLine ? m.ownLine : "127.0.1.1"), m.ownLine != nullptr) << restored.data();
        EXPECT_EQ(HostsFiles::baseText(), restored);
        for (const bool active : {true, false}) {
            s.active = active;
            writeFile(hosts, "old\n");
            ASSERT_TRUE(HostsFiles::SaveHostsFiles(s, runner).ok);
            EXPECT_EQ(readFile(hosts), active ? restored + block : restored) << active;
        }
    }
}

// A saved copy that is a link to nothing is not installed, and the message says what to do:
// without it the install starts from the default hosts text.
TEST_F(HostsFileTest, ASavedCopyThatLinksToNothingSaysToRemoveIt) {
    const QString saved = profile.prefsPath(QStringLiteral("Hostsold"));
    QFile::remove(saved);
    ASSERT_TRUE(QFile::link(saved + QStringLiteral(".gone"), saved));
    for (const bool active : {true, false}) {
        s.active = active;
        QString message;
        try {
            HostsFiles::installText(s);
        } catch (const Failure& f) {
            message = f.message();
        }
        EXPECT_TRUE(message.contains(QLatin1String("is a link to"))) << message.toStdString();
        EXPECT_TRUE(message.endsWith(QLatin1String(
            "Removing it makes Zolvar start from the system's default hosts file, the one Restore Default Hosts "
            "File writes, with the line that names this computer; no line of your original hosts file is in it.")))
            << message.toStdString();
    }
    QFile::remove(saved);
    EXPECT_EQ(HostsFiles::installText(s), HostsFiles::defaultHostsText());
}

TEST_F(HostsFileTest, InstallReplacesTheHostsFileWithTheBuiltBytes) {
    set(QStringLiteral("mapped.example"), QStringLiteral("10.2.3.4:1:0"));
    pref.WritePrefFile();
    const QString hosts = profile.profile().hostsFile;
    writeFile(hosts, "old hosts\n");
    ASSERT_TRUE(QFile::setPermissions(hosts, QFile::ReadOwner | QFile::WriteOwner));
    // A stale "temp" from an interrupted run is never appended to.
    writeFile(profile.prefsPath(QStringLiteral("temp")), "stale line\n");

    Runner runner;
    ASSERT_TRUE(HostsFiles::SaveHostsFiles(s, runner).ok);
    const QByteArray expected = HostsFiles::installText(s);
    EXPECT_EQ(readFile(hosts), expected);
    EXPECT_FALSE(readFile(hosts).contains("stale"));
    EXPECT_EQ(QFileInfo(hosts).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                  QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_FALSE(QFile::exists(profile.prefsPath(QStringLiteral("temp"))));
    EXPECT_FALSE(QFile::exists(QFileInfo(hosts).dir().filePath(QStringLiteral(".hosts.zolvar-new"))));
    ASSERT_EQ(runner.calls.size(), 1);  // no resolver cache runs here
    EXPECT_EQ(runner.calls[0].timeout, HostsFiles::kInstallTimeout);

    // Switched off: the base file alone.
    s.active = false;
    ASSERT_TRUE(HostsFiles::SaveHostsFiles(s, runner).ok);
    EXPECT_EQ(readFile(hosts), readFile(profile.prefsPath(QStringLiteral("Hostsold"))));
}

TEST_F(HostsFileTest, AFailedStepLeavesTheOldHostsFileWholeNoLitterAndNoFlush) {
    set(QStringLiteral("mapped.example"), QStringLiteral("10.2.3.4:1:0"));
    pref.WritePrefFile();
    cachesThatMark();
    const QString hosts = profile.profile().hostsFile;
    // Answers right for the text root read, wrong for the hosts file afterwards.
    const QString checkFails = writeScript(profile.folder() + QStringLiteral("/sum-once"),
                                           "if [ -e \"$0.seen\" ]; then echo '" + QByteArray(64, 'a') +
                                               "  -'; else : >\"$0.seen\"; exec /usr/bin/sha256sum; fi\n");
    using platform::Tools;
    struct Case {
        QString Tools::*tool;
        QString stand;
        const char* says;
    };
    const Case cases[] = {
        {&Tools::perl, QStringLiteral("/bin/false"), "could not be copied"},
        {&Tools::chown, QStringLiteral("/bin/false"), "owner or mode"},
        {&Tools::chmod, QStringLiteral("/bin/false"), "owner or mode"},
        {&Tools::sha256sum, checkFails, "does not hold the text"},
        // A checksum tool that fails is not a working file that was swapped.
        {&Tools::sha256sum, QStringLiteral("/bin/false"), "checksum tool /bin/false failed"},
        // An immutable hosts file: the rename fails with EPERM, and nothing is written in place.
        {&Tools::mv, refusingMv("Operation not permitted"), "Operation not permitted"},
    };
    for (const Case& c : cases) {
        writeFile(hosts, "old hosts\n");
        const HostsFiles::Result r = failingSave(c.tool, c.stand, c.says);
        EXPECT_FALSE(r.failure.contains(QLatin1String("replaced while"))) << r.failure.toStdString();
        EXPECT_FALSE(QFile::exists(beside(".hosts.zolvar-old"))) << c.says;
        EXPECT_FALSE(QFile::exists(beside(".hosts.zolvar-keep"))) << c.says;
        // Only the check runs after the file is in place; the others leave it untouched and say so.
        if (c.stand != checkFails) {
            EXPECT_EQ(readFile(hosts), "old hosts\n") << c.says;
            EXPECT_TRUE(r.failure.contains(hosts + QStringLiteral(" is unchanged")) ||
                        r.failure.contains(hosts + QStringLiteral(" was left unchanged")))
                << r.failure.toStdString();
        }
    }
    // A session that never ran the command is a failure too.
    Runner refusing;
    refusing.execute = false;
    refusing.answer = QStringLiteral("su: Authentication failure\n");
    EXPECT_FALSE(HostsFiles::SaveHostsFiles(s, refusing).ok);
}

TEST_F(HostsFileTest, RootTakesOnlyARegularFileOfTheAskingAccountHoldingTheBuiltText) {
    cachesThatMark();
    const QString hosts = profile.profile().hostsFile;
    const QByteArray text = "10.1.1.1 built.example\n";
    const QString same = profile.folder() + QStringLiteral("/same-text");
    writeFile(same, text);
    const QString link = profile.folder() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(same, link));
    const QString fifo = profile.folder() + QStringLiteral("/fifo");
    ASSERT_EQ(platform::runShell(QStringLiteral("/usr/bin/mkfifo"), {fifo}).exitCode, 0);
    const QString other = profile.folder() + QStringLiteral("/other-text");
    writeFile(other, "10.6.6.6 swapped.example\n");
    QStringList refused{link, fifo, other};
    if (getuid() == 0) {
        // Run as root, the asking account is root: a file of another account is refused.
        const QString foreign = profile.folder() + QStringLiteral("/foreign");
        writeFile(foreign, text);
        ASSERT_EQ(chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        refused << foreign;
    }
    const QStringList after = HostsFiles::flushCommands(s.systemVersion);
    for (const QString& source : refused) {
        writeFile(hosts, "old hosts\n");
        Runner runner;
        const HostsFiles::Result r = HostsFiles::installFile(runner, source, text, after, HostsFiles::kInstallTimeout);
        EXPECT_FALSE(r.ok) << source.toStdString();
        EXPECT_TRUE(r.failure.contains(QLatin1String("was refused"))) << r.failure.toStdString();
        EXPECT_EQ(readFile(hosts), "old hosts\n") << source.toStdString();
        EXPECT_FALSE(QFile::exists(beside(".hosts.zolvar-new")));
        EXPECT_FALSE(flushed());
    }
    // The file itself is taken, and both caches are emptied in the same root command.
    Runner runner;
    const HostsFiles::Result r = HostsFiles::installFile(runner, same, text, after, HostsFiles::kInstallTimeout);
    EXPECT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(readFile(hosts), text);
    EXPECT_EQ(runner.calls.size(), 1);
    EXPECT_EQ(readFile(mark("resolvectl")), "flush-caches\n");
    EXPECT_EQ(readFile(mark("nscd")), "-i hosts\n");
}

// Root opens the working file as the account that asked would: in a folder that account
// cannot search, a file is refused in the same words whether it is there or not, and
// whoever owns it; one it can reach is taken. Run as root, the test names another account
// as the one that asked (nobody's ids), which root can take on.
TEST_F(HostsFileTest, RootOpensTheWorkingFileAsTheAccountThatAskedWould) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to open the file as another account";
    const uint nobody = 65534;
    const HostsFiles::Account asking{nobody, nobody, {nobody}};
    const QString hosts = profile.profile().hostsFile;
    const QByteArray text = "10.1.1.1 built.example\n";
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(profile.folder(), open));
    const QString hidden = profile.folder() + QStringLiteral("/hidden");
    const QString seen = profile.folder() + QStringLiteral("/seen");
    for (const QString& folder : {hidden, seen}) ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(hidden, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(QFile::setPermissions(seen, open));
    const auto place = [&](const QString& path, uint owner) {
        writeFile(path, text);
        EXPECT_EQ(chown(QFile::encodeName(path).constData(), owner, owner), 0);
    };
    place(hidden + QStringLiteral("/root-owned"), 0);
    place(hidden + QStringLiteral("/its-own"), nobody);
    place(seen + QStringLiteral("/its-own"), nobody);
    const auto install = [&](const QString& source) {
        writeFile(hosts, "old hosts\n");
        Runner runner;
        QString output;
        runner.run(HostsFiles::installCommand(source, text, {}, {}, asking), HostsFiles::kInstallTimeout, output);
        return output;
    };
    for (const char* name : {"root-owned", "its-own", "missing"}) {
        const QString source = hidden + QLatin1Char('/') + QLatin1String(name);
        const QString output = install(source);
        EXPECT_EQ(output, source + QStringLiteral(": Permission denied\nzolvar-status:source\n")) << name;
        EXPECT_EQ(readFile(hosts), "old hosts\n") << name;
        EXPECT_FALSE(QFile::exists(beside(".hosts.zolvar-new"))) << name;
    }
    EXPECT_EQ(install(seen + QStringLiteral("/its-own")), QStringLiteral("zolvar-status:ok\n"));
    EXPECT_EQ(readFile(hosts), text);
    // Taking on the account only in part, its real and effective ids with root's saved user
    // or group id left and every other id the account's, is caught before anything is opened.
    // (The real group id set while the effective one is root's leaves root's the saved one.)
    const struct {
        const char* left;
        QLatin1String whole, partly;
    } parts[] = {
        {"root's saved user id", QLatin1String("POSIX::setuid($u);"), QLatin1String("$< = $u; $> = $u;")},
        {"root's saved group id", QLatin1String("POSIX::setgid($g);"),
         QLatin1String("$) = 0; $( = $g; $) = \"$g $g\";")},
    };
    for (const auto& part : parts) {
        SCOPED_TRACE(part.left);
        QString partly = HostsFiles::installCommand(seen + QStringLiteral("/its-own"), text, {}, {}, asking);
        ASSERT_TRUE(partly.contains(part.whole));
        partly.replace(part.whole, part.partly);
        writeFile(hosts, "old hosts\n");
        Runner runner;
        QString output;
        runner.run(partly, HostsFiles::kInstallTimeout, output);
        EXPECT_EQ(output, QStringLiteral("zolvar-status:copy\n")) << "taken on with " << part.left << " left";
        EXPECT_EQ(readFile(hosts), "old hosts\n");
    }
}

TEST_F(HostsFileTest, RootReadsNoMoreOfTheWorkingFileThanTheTextsSize) {
    const QString hosts = profile.profile().hostsFile;
    const QByteArray text = "10.1.1.1 built.example\n";
    // A sparse file of a gigabyte that starts with the text, as a swap during the login
    // could leave. Root's reader may write at most half a megabyte here: copying on
    // to the end would end it with SIGXFSZ, a failed copy rather than a refused source.
    const QString huge = profile.folder() + QStringLiteral("/huge");
    writeFile(huge, text);
    ASSERT_TRUE(QFile::resize(huge, qint64(1) << 30));
    auto& p = profile.profile();
    p.tools.perl =
        writeScript(profile.folder() + QStringLiteral("/perl"), "ulimit -f 1024\nexec /usr/bin/perl \"$@\"\n");
    profile.apply();
    writeFile(hosts, "old hosts\n");
    Runner runner;
    const HostsFiles::Result r = HostsFiles::installFile(runner, huge, text, {}, HostsFiles::kInstallTimeout);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.failure.contains(QLatin1String("was refused"))) << r.failure.toStdString();
    EXPECT_TRUE(r.failure.contains(QLatin1String("not the size of the text that was built")))
        << r.failure.toStdString();
    EXPECT_EQ(readFile(hosts), "old hosts\n");
    EXPECT_FALSE(QFile::exists(beside(".hosts.zolvar-new")));
}

TEST_F(HostsFileTest, RenamedIntoPlaceWhereItCanElseRewrittenInPlace) {
    set(QStringLiteral("mapped.example"), QStringLiteral("10.2.3.4:1:0"));
    pref.WritePrefFile();
    const QString hosts = profile.profile().hostsFile;
    const QString mv = profile.profile().tools.mv;
    // A hosts file that is a mount point refuses the rename (EBUSY). The old text an earlier
    // rewrite in place kept, cut off before it could remove it, blocks neither way, and goes
    // once the new text is in place.
    for (const bool renames : {true, false}) {
        profile.profile().tools.mv = renames ? mv : busyMv();
        profile.apply();
        writeFile(hosts, "a much longer old hosts file than the new one will be, so that truncation shows\n");
        writeFile(beside(".hosts.zolvar-old"), "an old text kept by an earlier rewrite\n");
        const ino_t before = inodeOf(hosts);
        Runner runner;
        const HostsFiles::Result r = HostsFiles::SaveHostsFiles(s, runner);
        ASSERT_TRUE(r.ok) << r.failure.toStdString();
        EXPECT_EQ(readFile(hosts), HostsFiles::installText(s));
        // A rename puts a new file in place; in place, the mount point's file stays.
        EXPECT_EQ(inodeOf(hosts) != before, renames);
        EXPECT_FALSE(QFile::exists(beside(".hosts.zolvar-new")));
        EXPECT_FALSE(QFile::exists(beside(".hosts.zolvar-old")));
    }
}

TEST_F(HostsFileTest, AnInPlaceRewriteThatFailsPutsTheOldTextBack) {
    set(QStringLiteral("mapped.example"), QStringLiteral("10.2.3.4:1:0"));
    pref.WritePrefFile();
    cachesThatMark();
    const QString hosts = profile.profile().hostsFile;
    auto& p = profile.profile();
    p.tools.mv = busyMv();
    // A dd that writes all it is given and then fails anyway (the last block did not reach
    // the disk): the failed write runs past the old text's end, so only a put-back that
    // trims gives the old text back.
    const QString overrunningDd = writeScript(profile.folder() + QStringLiteral("/dd-overrun"),
                                              "case \"$1\" in if=*zolvar-new) /bin/dd \"$@\"; exit 1 ;; esac\n"
                                              "exec /bin/dd \"$@\"\n");
    // A copy an earlier Save kept of an older text, left when that Save was cut off once its
    // rewrite was done, just before it removed it: never the text to put back.
    const QByteArray older = "127.0.0.1 localhost\n# an older text an earlier Save kept\n";
    using platform::Tools;
    struct Case {
        QString Tools::*tool;
        QString stand;
        const char* says;
        bool whole;
        QByteArray kept;  // what an earlier Save left beside the hosts file, if anything
    };
    const Case cases[] = {
        {&Tools::cp, QStringLiteral("/bin/false"), "left unchanged", true, {}},
        {&Tools::dd, cuttingDd("*zolvar-new"), kOldPutBack, true, {}},
        {&Tools::dd, overrunningDd, kOldPutBack, true, {}},
        {&Tools::dd, cuttingDd("*zolvar-*"), "could not be put back", false, {}},
        {&Tools::dd, cuttingDd("*zolvar-new"), kOldPutBack, true, older},
        {&Tools::dd, cuttingDd("*zolvar-*"), "could not be put back", false, older},
    };
    const QByteArray old = "127.0.0.1 localhost\n127.0.1.1 old-name\n";
    ASSERT_GT(HostsFiles::installText(s).size(), old.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept.isEmpty() ? "nothing kept before" : "an older copy kept before");
        for (const char* tool : {"nscd", "resolvectl"}) QFile::remove(mark(tool));
        writeFile(hosts, old);
        QFile::remove(beside(".hosts.zolvar-old"));
        if (!c.kept.isEmpty()) writeFile(beside(".hosts.zolvar-old"), c.kept);
        const HostsFiles::Result r = failingSave(c.tool, c.stand, c.says);
        EXPECT_FALSE(QFile::exists(beside(".hosts.zolvar-keep"))) << c.says;
        if (c.whole) {
            EXPECT_EQ(readFile(hosts), old) << c.says;
            EXPECT_FALSE(r.failure.contains(QLatin1String(kLastPutBack))) << r.failure.toStdString();
            EXPECT_TRUE(nothingBeside()) << c.says;
            continue;
        }
        // Torn: the old text is kept where the message says.
        EXPECT_TRUE(r.failure.contains(beside(".hosts.zolvar-old"))) << r.failure.toStdString();
        EXPECT_EQ(readFile(beside(".hosts.zolvar-old")), old);
        // The next rewrite keeps that copy as its backup, never the torn file: failing too,
        // it puts that text back, says it was the text before the Save that tore the file,
        // and the copy goes.
        failingSave(&Tools::dd, cuttingDd("*zolvar-new"), kLastPutBack);
        EXPECT_EQ(readFile(hosts), old);
        EXPECT_TRUE(nothingBeside());
        // Torn again, the next Save that can write installs the new text whole and drops
        // the kept copy: no Save is ever refused because of it.
        failingSave(&Tools::dd, cuttingDd("*zolvar-*"), "could not be put back");
        Runner runner;
        const HostsFiles::Result next = HostsFiles::SaveHostsFiles(s, runner);
        EXPECT_TRUE(next.ok) << next.failure.toStdString();
        EXPECT_EQ(readFile(hosts), HostsFiles::installText(s));
        EXPECT_TRUE(nothingBeside());
    }
}

// The root side ended outright (KILL, or the power cut) before any one step of a rewrite in
// place, or half-way through a write into the hosts file, with an older copy an earlier
// Save kept still beside it: what the Save then says of the hosts file is true, a next Save
// that fails puts back the last whole text the file held and says which it is, and one
// that works writes its text whole and leaves nothing beside the hosts file.
TEST_F(HostsFileTest, KilledAtAnyStepOfARewriteInPlaceTheNextSavesPutBackTheLastWholeText) {
    const QString hosts = profile.profile().hostsFile;
    profile.profile().tools.mv = busyMv();
    killingTools();
    const QByteArray older = "127.0.0.1 localhost\n# an older text an earlier Save kept\n";
    const QByteArray old = "127.0.0.1 localhost\n127.0.1.1 old-name\n# the text the hosts file holds\n";
    const QByteArray text = longerThan(old);
    const QByteArray after = "127.0.0.1 localhost\n# the text of the Saves after the kill\n";
    struct Mode {
        const char* what;
        bool cut, fail;
    };
    const Mode modes[] = {
        {"killed before a step", false, false},
        {"killed half-way through a write", true, false},
        {"its write failing, killed before a step", false, true},
        {"its write failing, killed half-way through the put-back", true, true},
    };
    using platform::Tools;
    for (const Mode& m : modes) {
        // Where the write fails, the steps before it are those of a Save whose write works.
        int from = 1;
        if (m.fail && !m.cut) {
            writeFile(hosts, old);
            nextSaveInstalls(text);
            armKill(0, false, true);
            killableSave();
            from = failedAt() + 1;
            ASSERT_GT(from, 1);
        }
        int kills = 0, torn = 0;
        for (int at = from;; ++at) {
            SCOPED_TRACE(std::string(m.what) + " at step " + std::to_string(at));
            putBack({{hosts, old}, {beside(".hosts.zolvar-old"), older}});
            nextSaveInstalls(text);
            armKill(at, m.cut, m.fail);
            const HostsFiles::Result r = killableSave();
            if (killedAt() == 0) break;  // it ran to its end: no step is left
            at = killedAt();
            ++kills;
            const QByteArray left = readFile(hosts);
            const bool whole = left == old || left == text;
            torn += whole ? 0 : 1;
            const std::string said = r.failure.toStdString();
            if (r.ok) {
                EXPECT_EQ(left, text);
            } else if (r.failure.contains(QLatin1String("did not run to their end"))) {
                EXPECT_TRUE(r.failure.contains(hosts + QLatin1String(left == text  ? " holds the new text."
                                                                     : left == old ? " is unchanged."
                                                                                   : " holds neither")))
                    << said;
                // A kept copy is called its old text only where it is.
                EXPECT_EQ(r.failure.contains(QLatin1String("Its old text is kept in")),
                          !whole && readFile(beside(".hosts.zolvar-old")) == old)
                    << said;
            } else {
                EXPECT_TRUE(m.fail && r.failure.contains(QLatin1String(kOldPutBack))) << said;
                EXPECT_EQ(left, old);
            }
            // From what the kill left, a Save that fails, and one that works.
            const auto state = asLeft();
            armKill(0);
            nextSaveInstalls(after);
            failingSave(&Tools::dd, cuttingDd("*zolvar-new"), whole ? kOldPutBack : kLastPutBack);
            EXPECT_EQ(readFile(hosts), whole ? left : old);
            EXPECT_TRUE(nothingBeside());
            putBack(state);
            Runner runner;
            const HostsFiles::Result next = HostsFiles::SaveHostsFiles(s, runner);
            EXPECT_TRUE(next.ok) << next.failure.toStdString();
            EXPECT_EQ(readFile(hosts), after);
            EXPECT_TRUE(nothingBeside());
        }
        EXPECT_GT(kills, 1) << m.what;
        // Half-way through a write, it is torn.
        EXPECT_TRUE(!m.cut || torn > 0) << m.what;
    }
}

// Cut off half-way through a long text, then again half-way through a short one over what
// the first left: the file is longer than any whole text the second Save knew of, and is
// still taken for torn.
TEST_F(HostsFileTest, ARewriteInPlaceCutOffTwiceStillPutsBackTheLastWholeText) {
    const QString hosts = profile.profile().hostsFile;
    profile.profile().tools.mv = busyMv();
    killingTools();
    const QByteArray old = "127.0.0.1 localhost\n127.0.1.1 old-name\n";
    const QByteArray longer = longerThan(old);
    const QByteArray shorter = "10.9.9.9 short.example\n";
    writeFile(hosts, old);
    for (const QByteArray& text : {longer, shorter}) {
        nextSaveInstalls(text);
        armKill(1, true);
        const HostsFiles::Result r = killableSave();
        ASSERT_GT(killedAt(), 0);
        EXPECT_TRUE(r.failure.contains(hosts + QLatin1String(" holds neither"))) << r.failure.toStdString();
    }
    ASSERT_GT(readFile(hosts).size(), old.size());
    armKill(0);
    nextSaveFails(kLastPutBack);
    EXPECT_EQ(readFile(hosts), old);
    EXPECT_TRUE(nothingBeside());
}

// A hosts file torn by a Save that could not put its old text back, then given a whole text
// by other means before the next Save: that Save, failing too, puts back the whole text
// the file held, never the copy kept of the one before the tear.
TEST_F(HostsFileTest, AKeptCopyIsNotPutBackOverAWholeTextWrittenSinceTheTear) {
    const QString hosts = profile.profile().hostsFile;
    profile.profile().tools.mv = busyMv();
    profile.apply();
    const QByteArray old = "127.0.0.1 localhost\n127.0.1.1 old-name\n";
    const QByteArray text = longerThan(old);
    QByteArray sameSize = old;
    sameSize.replace("old-name", "new-name");
    struct Case {
        const char* what;
        QByteArray whole;
        bool newFile;  // put in place as another file (a rename), not written over
    };
    const Case cases[] = {
        {"written over with a text of another size", text + "# and more\n", false},
        {"replaced by another file", sameSize, true},
        {"written over with the kept text", old, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tearInPlace(old, text);
        ASSERT_EQ(readFile(beside(".hosts.zolvar-old")), old);
        const QString path = c.newFile ? hosts + QStringLiteral(".other") : hosts;
        writeFile(path, c.whole);
        if (c.newFile) {
            ASSERT_EQ(::rename(QFile::encodeName(path).constData(), QFile::encodeName(hosts).constData()), 0);
        }
        nextSaveFails(kOldPutBack);
        EXPECT_EQ(readFile(hosts), c.whole);
        EXPECT_TRUE(nothingBeside());
    }
}

// The record of a rewrite in place is taken only as the root side writes it: a regular file of
// the account it runs as, not a link, that no other account can write to, of a record's size
// (256 bytes at most) holding one record line. Any other is dropped with the copy it names, as
// a missing one is: the torn file is then the text the next rewrite keeps and puts back. A
// record of many megabytes is never read, and a FIFO in its place never holds up a Save.
TEST_F(HostsFileTest, ARecordOfARewriteInPlaceIsTakenOnlyAsTheRootSideWritesIt) {
    const QString hosts = profile.profile().hostsFile;
    profile.profile().tools.mv = busyMv();
    profile.apply();
    const QByteArray old = "127.0.0.1 localhost\n127.0.1.1 old-name\n";
    const QByteArray text = longerThan(old);
    const QString record = beside(".hosts.zolvar-rewriting");
    const QString elsewhere = profile.folder() + QStringLiteral("/a-record-elsewhere");
    // The record as written, one line of size bytes: the smallest size it names padded with
    // zeros, which leaves its meaning as it was.
    const auto recordOfSize = [&](qsizetype size) {
        QList<QByteArray> words = readFile(record).split(' ');
        EXPECT_EQ(words.size(), 4);
        const QByteArray line = words.join(' ');
        if (words.size() == 4 && line.size() <= size) words[2].prepend(QByteArray(size - line.size(), '0'));
        writeFile(record, words.join(' '));
        EXPECT_EQ(QFileInfo(record).size(), size);
    };
    // A FIFO in the record's place, holding what stood there where held (with its writing end
    // kept open meanwhile) and nothing with no one writing to it.
    int writer = -1;
    const auto fifo = [&](bool held) {
        const QByteArray line = readFile(record);
        ASSERT_TRUE(QFile::remove(record));
        ASSERT_EQ(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
        if (!held) return;
        writer = ::open(QFile::encodeName(record).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, line.constData(), static_cast<size_t>(line.size())), line.size());
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        bool taken;
    };
    std::vector<Case> cases = {
        {"as it was written", [] {}, true},
        {"a link to it",
         [&] {
             ASSERT_TRUE(QFile::rename(record, elsewhere));
             ASSERT_TRUE(QFile::link(elsewhere, record));
         },
         false},
        {"writable by others",
         [&] { ASSERT_TRUE(QFile::setPermissions(record, QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther)); },
         false},
        {"writable by its group",
         [&] { ASSERT_TRUE(QFile::setPermissions(record, QFile::ReadOwner | QFile::WriteOwner | QFile::WriteGroup)); },
         false},
        {"larger than a record can be", [&] { ASSERT_TRUE(QFile::resize(record, 30 << 20)); }, false},
        {"a record line of a record's most, 256 bytes", [&] { recordOfSize(256); }, true},
        {"a record line of 257 bytes", [&] { recordOfSize(257); }, false},
        {"a record line of 257 bytes followed by 30 MB",
         [&] {
             recordOfSize(257);
             ASSERT_TRUE(QFile::resize(record, 257 + (30 << 20)));
         },
         false},
        {"a FIFO no one writes to", [&] { fifo(false); }, false},
        {"a FIFO holding the record line", [&] { fifo(true); }, false},
    };
    if (getuid() == 0)
        cases.push_back({"another account's",
                         [&] { ASSERT_EQ(chown(QFile::encodeName(record).constData(), 65534, 65534), 0); }, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tearInPlace(old, text);
        const QByteArray torn = readFile(hosts);
        ASSERT_NE(torn, old);
        ASSERT_TRUE(QFile::exists(record));
        c.change();
        FifoRelease release(record);
        nextSaveFails(c.taken ? kLastPutBack : kOldPutBack);
        EXPECT_FALSE(release.waited()) << "the Save waited on the FIFO in the record's place until the test opened "
                                          "its other end";
        EXPECT_EQ(readFile(hosts), c.taken ? old : torn);
        EXPECT_TRUE(nothingBeside());
        QFile::remove(elsewhere);
        if (writer >= 0) ::close(std::exchange(writer, -1));
    }
}

TEST_F(HostsFileTest, ASignalDuringTheRewriteInPlaceWaitsForItsEnd) {
    set(QStringLiteral("mapped.example"), QStringLiteral("10.2.3.4:1:0"));
    pref.WritePrefFile();
    const QString hosts = profile.profile().hostsFile;
    auto& p = profile.profile();
    p.tools.mv = busyMv();
    // The root side is told to end (TERM, HUP, INT: the program ended, or shutdown) just
    // as the new text goes over the old one, and then again as it is trimmed.
    for (const char* signal : {"TERM", "HUP", "INT"}) {
        p.tools.dd = writeScript(profile.folder() + QStringLiteral("/dd-") + QLatin1String(signal),
                                 QByteArray("kill -") + signal + " $PPID\nexec /bin/dd \"$@\"\n");
        profile.apply();
        // An old text longer than the new one: stopped between the writes, its tail would stay.
        QByteArray old;
        while (old.size() <= HostsFiles::installText(s).size()) old += "10.9.9.9 an-old-line-of-the-long-old-text\n";
        writeFile(hosts, old);
        Runner runner;
        const HostsFiles::Result r = HostsFiles::SaveHostsFiles(s, runner);
        EXPECT_EQ(readFile(hosts), HostsFiles::installText(s)) << signal << ": " << r.failure.toStdString();
        EXPECT_FALSE(QFile::exists(beside(".hosts.zolvar-old"))) << signal;
        EXPECT_FALSE(QFile::exists(beside(".hosts.zolvar-new"))) << signal;
    }
}

TEST_F(HostsFileTest, ARootSideThatEndsWithoutItsStatusIsToldFromTheHostsFile) {
    set(QStringLiteral("mapped.example"), QStringLiteral("10.2.3.4:1:0"));
    pref.WritePrefFile();
    cachesThatMark();
    const QString hosts = profile.profile().hostsFile;
    const QByteArray old = "127.0.0.1 localhost\n";
    // The root side is ended at some step: before it did anything, after its rename, or
    // half-way through a rewrite in place; it says nothing of how far it got. A copy kept
    // beside the hosts file, by this Save or an earlier one, is named as its old text only
    // where it holds that text.
    const QString kept = beside(".hosts.zolvar-old");
    const auto torn = [&] { writeFile(hosts, HostsFiles::installText(s).left(30) + old); };
    const QByteArray older = "127.0.0.1 localhost\n# an older text an earlier Save kept\n";
    struct Case {
        const char* what;
        std::function<void()> rootDid;
        QByteArray keptText;  // what stands in the kept copy, if anything
        const char* says;
        bool installed, namesKept;
    };
    const Case cases[] = {
        {"nothing", [] {}, {}, " is unchanged.", false, false},
        {"installed", [&] { writeFile(hosts, HostsFiles::installText(s)); }, {}, " holds the new text.", true, false},
        {"torn", torn, {}, " holds neither its old text nor the new one", false, false},
        {"torn, its old text kept", torn, old, " holds neither its old text nor the new one", false, true},
        {"torn, an older text kept", torn, older, " holds neither its old text nor the new one", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(hosts, old);
        QFile::remove(kept);
        if (!c.keptText.isEmpty()) writeFile(kept, c.keptText);
        struct Killed : Runner {
            std::function<void()> did;
            bool run(const QString& command, qint64 timeout, QString& output) override {
                calls.append({command, timeout});
                did();
                output = QStringLiteral("Terminated\n");
                return false;
            }
        } runner;
        runner.did = c.rootDid;
        const HostsFiles::Result r = HostsFiles::SaveHostsFiles(s, runner);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.installed, c.installed);
        EXPECT_TRUE(r.failure.contains(hosts + QLatin1String(c.says))) << r.failure.toStdString();
        EXPECT_EQ(r.failure.contains(QStringLiteral("Its old text is kept in %1.").arg(kept)), c.namesKept)
            << r.failure.toStdString();
        EXPECT_FALSE(r.failure.contains(QLatin1String("did not run.")));
        EXPECT_EQ(r.failure.contains(QLatin1String("resolver cache may not have been emptied")), c.installed)
            << r.failure.toStdString();
    }
}

TEST_F(HostsFileTest, PathsWithQuotesAndBlanksReachTheCommandsAsOneWord) {
    const QString odd = profile.folder() + QStringLiteral("/it's a $(touch pwned) folder");
    ASSERT_TRUE(QDir().mkpath(odd));
    profile.profile().preferencesFolder = odd;
    profile.apply();
    PreferencesItem store;
    store.InitPrefFile(QStringLiteral("Zolvar.dat"));
    store.SetPrefString(QStringLiteral("Host:odd.example"), QStringLiteral("10.9.9.9:1:0"));
    store.WritePrefFile();
    s.pref = &store;
    Runner runner;
    ASSERT_TRUE(HostsFiles::SaveHostsFiles(s, runner).ok);
    EXPECT_TRUE(readFile(profile.profile().hostsFile).contains("10.9.9.9 odd.example\n"));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

TEST_F(HostsFileTest, CommandsAndTimeOutsBySystemVersion) {
    struct Case {
        qint64 version;
        bool lookupdrestart;
        bool active;
        QStringList after;  // commands after the install
    };
    const QString dscache = QStringLiteral("'/usr/bin/dscacheutil' -flushcache");
    const QString lookupd = QStringLiteral("'/usr/sbin/lookupd' -flushcache");
    const QString restart =
        QStringLiteral("'/System/Library/SystemConfiguration/Kicker.bundle/Resources/restart-lookupd'");
    const Case cases[] = {
        {10400, true, true, {lookupd, restart}}, {10499, false, true, {lookupd}}, {10500, true, true, {dscache}},
        {101400, true, true, {dscache}},         {101400, true, false, {}},
    };
    platform::Profile mac = platform::macProfile();
    mac.preferencesFolder = profile.profile().preferencesFolder;
    platform::setProfile(mac);
    pref.WritePrefFile();
    for (const Case& c : cases) {
        s.systemVersion = c.version;
        s.lookupdrestart = c.lookupdrestart;
        s.active = c.active;
        Runner runner;
        runner.execute = false;
        ASSERT_TRUE(HostsFiles::SaveHostsFiles(s, runner).ok) << c.version;
        // One administrator round trip: the flush and restart follow the install in its command.
        ASSERT_EQ(runner.calls.size(), 1) << c.version;
        const QString install = runner.calls[0].command;
        EXPECT_TRUE(install.contains(QLatin1String("CHOWN='/usr/sbin/chown'"))) << install.toStdString();
        EXPECT_TRUE(install.contains(QLatin1String("OWNER='root:wheel'")));
        EXPECT_TRUE(install.contains(QLatin1String("MODE='0644'")));
        EXPECT_TRUE(install.contains(QLatin1String("h='/private/etc/hosts'")));
        EXPECT_EQ(runner.calls[0].timeout, HostsFiles::kInstallTimeout);
        qsizetype at = install.indexOf(QLatin1String("say ok"));
        ASSERT_GT(at, 0);
        for (const QString& step : c.after) {
            const qsizetype next = install.indexOf(QStringLiteral("{ ") + step + QLatin1Char(';'), at);
            EXPECT_GT(next, at) << step.toStdString();
            at = next;
        }
        EXPECT_EQ(install.count(QLatin1String("zolvar-after:")), c.after.size()) << install.toStdString();
    }
    // Before Mac OS X the OS 9 file in the Preferences folder is written, and nothing runs as root.
    s.systemVersion = 999;
    s.active = true;
    Runner runner;
    ASSERT_TRUE(HostsFiles::SaveHostsFiles(s, runner).ok);
    EXPECT_TRUE(runner.calls.isEmpty());
    EXPECT_EQ(readFile(profile.prefsPath(QStringLiteral("Hosts"))),
              readFile(profile.prefsPath(QStringLiteral("Hostsold"))) +
                  HostsText::os9Block(HostsText::Os9::Macintosh, HostsFiles::builderInput(s)));
}

TEST_F(HostsFileTest, LinuxFlushesTheCachesThatRun) {
    struct Case {
        bool resolved, nscd;
        QStringList commands;
    };
    const Case cases[] = {
        {false, false, {}},
        {true, false, {QStringLiteral("'/usr/bin/resolvectl' flush-caches")}},
        {false, true, {QStringLiteral("'/usr/sbin/nscd' -i hosts")}},
        {true,
         true,
         {QStringLiteral("'/usr/bin/resolvectl' flush-caches"), QStringLiteral("'/usr/sbin/nscd' -i hosts")}},
    };
    for (const Case& c : cases) {
        profile.profile().resolver.resolvedRunning = [&] { return c.resolved; };
        profile.profile().resolver.nscdRunning = [&] { return c.nscd; };
        profile.apply();
        EXPECT_EQ(HostsFiles::flushCommands(101406), c.commands);
    }
    // A flush that fails is reported; the installed file stays, and the other cache is
    // still emptied.
    cachesThatMark();
    profile.profile().tools.resolvectl = QStringLiteral("/bin/false");
    profile.apply();
    pref.WritePrefFile();
    Runner runner;
    const HostsFiles::Result r = HostsFiles::SaveHostsFiles(s, runner);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.failure.contains(QLatin1String("was installed, but the command '/bin/false' flush-caches failed")))
        << r.failure.toStdString();
    EXPECT_EQ(readFile(profile.profile().hostsFile), HostsFiles::installText(s));
    EXPECT_EQ(readFile(mark("nscd")), "-i hosts\n");
    EXPECT_EQ(runner.calls.size(), 1);
}

TEST_F(HostsFileTest, RestoreInstallsTheSystemsDefault) {
    const QString hosts = profile.profile().hostsFile;
    writeFile(hosts, "old\n");
    // A working file left behind with more lines is replaced whole.
    writeFile(profile.prefsPath(QStringLiteral("temphostsvqz")), QByteArray(4000, 'x'));
    Runner runner;
    ASSERT_TRUE(HostsFiles::restoreDefault(runner, 101406).ok);
    EXPECT_EQ(readFile(hosts), HostsText::linuxDefaultHosts(QStringLiteral("desk7")));
    EXPECT_FALSE(QFile::exists(profile.prefsPath(QStringLiteral("temphostsvqz"))));
    EXPECT_EQ(runner.calls[0].timeout, HostsFiles::kRestoreTimeout);

    // With resolver caches running: flushed in the same round trip, and never after an
    // install that failed.
    cachesThatMark();
    for (const bool fails : {true, false}) {
        writeFile(hosts, "old\n");
        profile.profile().tools.chmod = fails ? QStringLiteral("/bin/false") : QStringLiteral("/bin/chmod");
        profile.apply();
        Runner once;
        EXPECT_EQ(HostsFiles::restoreDefault(once, 101406).ok, !fails);
        EXPECT_EQ(once.calls.size(), 1);
        EXPECT_EQ(flushed(), !fails);
        EXPECT_EQ(readFile(hosts), fails ? QByteArray("old\n") : HostsText::linuxDefaultHosts(QStringLiteral("desk7")));
    }

    EXPECT_EQ(HostsText::linuxDefaultHosts(QStringLiteral("desk7")),
              "127.0.0.1\tlocalhost\n127.0.1.1\tdesk7\n\n"
              "# The following lines are desirable for IPv6 capable hosts\n"
              "::1     localhost ip6-localhost ip6-loopback\nff02::1 ip6-allnodes\nff02::2 ip6-allrouters\n");
    EXPECT_FALSE(HostsText::linuxDefaultHosts(QStringLiteral("bad name")).contains("127.0.1.1"));
    EXPECT_EQ(HostsText::macDefaultHosts(),
              "##\n# Host Database\n#\n# localhost is used to configure the loopback interface\n"
              "# when the system is booting.  Do not change this entry.\n##\n"
              "127.0.0.1       localhost\n255.255.255.255 broadcasthost\n::1             localhost \n"
              "fe80::1%lo0     localhost\n");
}

TEST_F(HostsFileTest, ExportsReplaceTheChosenFileAndCarryTheirTypes) {
    fixture();
    const QString path = profile.folder() + QStringLiteral("/HostsFile");
    writeFile(path, QByteArray(5000, 'x'));
    s.active = false;  // exports do not depend on it
    HostsFiles::exportPlain(s, Plain::Windows, path);
    EXPECT_EQ(readFile(path), HostsText::plainBlock(Plain::Windows, HostsFiles::builderInput(s)));
    EXPECT_TRUE(readFile(path).contains("0.0.0.0 blocked.example\n"));
    EXPECT_FALSE(readFile(path).contains('\r'));
    const platform::MacAttributes attrs = platform::readMacAttributes(path);
    if (!attrs.type.isEmpty()) {  // where the file system keeps extended attributes
        EXPECT_EQ(attrs.type, QStringLiteral("Text"));
        EXPECT_EQ(attrs.creator, QStringLiteral("R*ch"));
    }
    HostsFiles::exportOs9(s, path);
    EXPECT_EQ(readFile(path), HostsText::os9Block(HostsText::Os9::Macintosh, HostsFiles::builderInput(s)));
}

TEST(HostsWords, AddressesAndNamesThatCanStandInALine) {
    for (const char* ok : {"0.0.0.0", "127.0.0.1", "255.255.255.255", "10.20.30.40"})
        EXPECT_TRUE(HostsText::isIPv4(QLatin1String(ok))) << ok;
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1.2.3.4 ", "1..2.3", "a.b.c.d",
                            "1.2.3.4#", "::1", "1234.1.1.1"})
        EXPECT_FALSE(HostsText::isIPv4(QLatin1String(bad))) << bad;
    for (const char* ok : {"example.com", "a-b_c.example", "x"}) EXPECT_TRUE(HostsText::isHostName(QLatin1String(ok)));
    for (const char* bad : {"", "a b", "a\tb", "a#b", "a\nb"}) EXPECT_FALSE(HostsText::isHostName(QLatin1String(bad)));
    EXPECT_FALSE(HostsText::isHostName(QStringLiteral("caf\u00e9.example")));
}

TEST(HostsQueue, WorkAskedForWhileWorkRunsFollowsItAndInstallsMerge) {
    HostsFiles::WorkQueue q;
    QStringList order;
    bool first = true;
    EXPECT_TRUE(q.submit(HostsFiles::WorkQueue::Kind::Install, [&] {
        order << QStringLiteral("install");
        if (!first) return;
        first = false;
        // Requests arrive while the first install waits on its root command.
        const auto install = [&] { order << QStringLiteral("install"); };
        EXPECT_FALSE(q.submit(HostsFiles::WorkQueue::Kind::Install, install));
        EXPECT_FALSE(q.submit(HostsFiles::WorkQueue::Kind::Install, install));  // merged
        EXPECT_FALSE(q.submit(HostsFiles::WorkQueue::Kind::Other, [&] { order << QStringLiteral("restore"); }));
        EXPECT_FALSE(q.submit(HostsFiles::WorkQueue::Kind::Install, install));
        EXPECT_EQ(order.size(), 1);
    }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("install"), QStringLiteral("install"), QStringLiteral("restore"),
                                  QStringLiteral("install")}));
    EXPECT_FALSE(q.running());

    // A job that fails does not keep the queued ones from running, and the failure passes on.
    int ran = 0;
    EXPECT_THROW(q.submit(HostsFiles::WorkQueue::Kind::Other,
                          [&] {
                              q.submit(HostsFiles::WorkQueue::Kind::Other, [&] { ++ran; });
                              throw std::runtime_error("boom");
                          }),
                 std::runtime_error);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(q.running());
}

// A job whose work goes on elsewhere holds the queue until it is settled; a job asked for
// meanwhile finishes it first, then runs, in order; nothing waits for an event that may
// not come.
TEST(HostsQueue, AHeldJobKeepsItsTurnAndIsFinishedFirstWhenWorkIsAskedFor) {
    using Kind = HostsFiles::WorkQueue::Kind;
    HostsFiles::WorkQueue q;
    QStringList order;
    const auto held = [&](const QString& name, bool begins) {
        return q.submitHeld(
            Kind::Install,
            [&order, name, begins] {
                order << name + QStringLiteral(" start");
                return begins;
            },
            [&order, name] { order << name + QStringLiteral(" finish"); });
    };
    q.settle();  // nothing held: nothing happens
    EXPECT_TRUE(held(QStringLiteral("hourly"), true));
    EXPECT_TRUE(q.running());
    EXPECT_TRUE(q.held());
    // Settled by its work: the queue is free again.
    q.settle();
    EXPECT_FALSE(q.running());
    EXPECT_EQ(order, (QStringList{QStringLiteral("hourly start"), QStringLiteral("hourly finish")}));

    // Work asked for while it is held: the held job finishes first, at once.
    order.clear();
    held(QStringLiteral("hourly"), true);
    EXPECT_TRUE(q.submit(Kind::Other, [&] { order << QStringLiteral("restore"); }));
    EXPECT_FALSE(q.running());
    EXPECT_EQ(order, (QStringList{QStringLiteral("hourly start"), QStringLiteral("hourly finish"),
                                  QStringLiteral("restore")}));
    q.settle();  // its work's late word finds nothing held
    EXPECT_EQ(order.size(), 3);

    // Queued behind a running job, it starts in its turn and holds what follows it; one that
    // begins nothing elsewhere is done at its start.
    order.clear();
    q.submit(Kind::Other, [&] {
        order << QStringLiteral("flush");
        held(QStringLiteral("hourly"), true);
        q.submit(Kind::Other, [&] { order << QStringLiteral("restore"); });
    });
    EXPECT_TRUE(q.held());
    EXPECT_EQ(order, (QStringList{QStringLiteral("flush"), QStringLiteral("hourly start")}));
    q.settle();
    EXPECT_EQ(order.mid(2), (QStringList{QStringLiteral("hourly finish"), QStringLiteral("restore")}));
    EXPECT_FALSE(q.running());
    order.clear();
    EXPECT_TRUE(held(QStringLiteral("old system"), false));
    EXPECT_FALSE(q.running());
    EXPECT_EQ(order, QStringList{QStringLiteral("old system start")});
}

}  // namespace
