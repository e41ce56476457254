// The hosts-file install with the real su and sudo, run by run-hostsfile-system-test as an
// unprivileged user inside a private mount namespace whose /etc is a scratch copy. The pass
// (ZOLVAR_PASS) says what /etc/hosts is: a plain file ("rename"), a file bound over it
// ("mounted"), or a file bound over it from a small file system that is full ("full").

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "authorize/AdminSession.h"
#include "core/prefs/HostEntry.h"
#include "core/prefs/PreferencesItem.h"
#include "hostsfile/HostsFiles.h"
#include "platform/Profile.h"
#include "platform/Shell.h"

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions mode = {}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    if (mode) {
        ASSERT_TRUE(f.setPermissions(mode));
    }
}

void expectRootOwned0644(const QString& path) {
    const QFileInfo info(path);
    EXPECT_EQ(info.ownerId(), 0u);
    EXPECT_EQ(info.groupId(), 0u);
    // Owner, group and others only: the "user" bits say what the test's own account may do.
    const QFile::Permissions mode = info.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(mode, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

QString lookup(const QString& name) {
    const platform::ShellResult r =
        platform::runShell(platform::profile().tools.getent, {QStringLiteral("hosts"), name});
    return QString::fromUtf8(r.output).section(QLatin1Char(' '), 0, 0).trimmed();
}

ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

const QFile::Permissions kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                 QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

class HostsFileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        admin = qEnvironmentVariable("ZOLVAR_ADMIN");
        pass = qEnvironmentVariable("ZOLVAR_PASS");
        if (admin.isEmpty()) GTEST_SKIP() << "run through run-hostsfile-system-test";
        ASSERT_EQ(hosts, QStringLiteral("/etc/hosts"));
        // su and sudo go through stand-ins that note each start (su's also swaps a file when
        // asked, as a process of this account could while the administrator logs in), and
        // both resolver caches run, their flush noted: every round trip is counted. The
        // folder is open to the administrator's account, which runs the sudo stand-in.
        ASSERT_TRUE(tools.isValid());
        ASSERT_TRUE(QFile::setPermissions(tools.path(), kOpen));
        writeFile(log(), "", kOpen | QFile::WriteGroup | QFile::WriteOther);
        platform::Profile p = platform::profile();
        p.tools.su = stand(QStringLiteral("su"),
                           "if [ -e \"$dir/swap\" ]; then t=$(cat \"$dir/swap\"); rm -f \"$dir/swap\"\n"
                           "  ln -s /etc/shadow \"$t.swap\" && mv -f \"$t.swap\" \"$t\"; fi\n"
                           "if [ -e \"$dir/sparse\" ]; then t=$(cat \"$dir/sparse\"); rm -f \"$dir/sparse\"\n"
                           "  cp \"$t\" \"$t.swap\" && truncate -s 64M \"$t.swap\" && mv -f \"$t.swap\" \"$t\"; fi\n"
                           // The same for the Preferences folder, swapped for a link.
                           "if [ -e \"$dir/hide\" ]; then { read -r t; read -r to; } <\"$dir/hide\"\n"
                           "  rm -f \"$dir/hide\"; mv \"$t\" \"$t.hidden\" && ln -s \"$to\" \"$t\"; fi\n"
                           "exec /usr/bin/su \"$@\"\n");
        p.tools.sudo = stand(QStringLiteral("sudo"), "exec /usr/bin/sudo \"$@\"\n");
        p.tools.nscd = stand(QStringLiteral("nscd"), "");
        p.tools.resolvectl = stand(QStringLiteral("resolvectl"), "");
        p.resolver.nscdRunning = [] { return true; };
        p.resolver.resolvedRunning = [] { return true; };
        platform::setProfile(p);

        const QString password = qEnvironmentVariable("ZOLVAR_PASSWORD");
        ASSERT_TRUE(session.DoLogin(admin, password, false)) << session.SudoResult.toStdString();
        writeFile(platform::preferencesFile(QStringLiteral("Hostsold")),
                  "127.0.0.1\tlocalhost\n# zolvar system test base");
        pref.InitPrefFile(QStringLiteral("Zolvar.dat"));
        pref.SetPrefString(QStringLiteral("Host:zolvar-system.example"), QStringLiteral("10.11.12.13:1:0:0"));
        pref.SetPrefString(QStringLiteral("Host:zolvar-blocked.example"), QStringLiteral("Blocked:1:1"));
        pref.WritePrefFile();
        s.pref = &pref;
        s.filterhost = QStringLiteral("0.0.0.0");
        s.today = HostEntry::rightnow();
        s.now = platform::now();
        s.systemVersion = 101406;
        writeFile(log(), "");
    }
    void TearDown() override {
        if (!admin.isEmpty()) session.DeAuthorize();
        platform::setProfile(saved);
    }

    // Puts path in place of one of the tools; returns the path it replaces.
    QString useTool(QString platform::Tools::*tool, const QString& path) {
        platform::Profile p = platform::profile();
        const QString was = std::exchange(p.tools.*tool, path);
        platform::setProfile(p);
        return was;
    }

    // A stand-in tool that notes its start, then does body.
    QString stand(const QString& name, const QByteArray& body) {
        const QString path = tools.filePath(name);
        writeFile(path,
                  "#!/bin/sh\ndir='" + tools.path().toUtf8() + "'\necho " + name.toUtf8() + " >>\"$dir/log\"\n" + body,
                  kOpen);
        return path;
    }
    QString log() const { return tools.filePath(QStringLiteral("log")); }
    // How many times each tool started since the log was last emptied.
    int started(const char* tool) const {
        int n = 0;
        for (const QByteArray& line : readFile(log()).split('\n'))
            if (line == tool) ++n;
        return n;
    }
    void expectOneRoundTrip(const char* what, bool flushed) {
        EXPECT_EQ(started("su"), 1) << what << "\n" << readFile(log()).toStdString();
        EXPECT_EQ(started("sudo"), 1) << what;
        EXPECT_EQ(started("nscd"), flushed ? 1 : 0) << what;
        EXPECT_EQ(started("resolvectl"), flushed ? 1 : 0) << what;
        writeFile(log(), "");
    }
    bool inPass(std::initializer_list<const char*> passes) const {
        for (const char* p : passes)
            if (pass == QLatin1String(p)) return true;
        return false;
    }

    // The profile as the test found it, the real tools in it, put back after it.
    const platform::Profile saved = platform::profile();
    QString admin, pass;
    const QString hosts = QStringLiteral("/etc/hosts");
    QTemporaryDir tools{QStringLiteral("/tmp/zolvar-tools-XXXXXX")};
    AdminSession session;
    PreferencesItem pref;
    HostsFiles::Settings s;
};

TEST_F(HostsFileSystem, SaveDisableEnableRestoreEachOneRoundTrip) {
    if (!inPass({"rename", "mounted"})) GTEST_SKIP() << "not in pass " << pass.toStdString();
    HostsFiles::SessionRunner runner(session);

    // Save: "Hostsold" followed by the generated block, owned by root, mode 0644, and both
    // caches emptied in the same round trip.
    HostsFiles::Result r = HostsFiles::SaveHostsFiles(s, runner);
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    const QByteArray installed = readFile(hosts);
    EXPECT_EQ(installed, HostsFiles::installText(s));
    EXPECT_TRUE(installed.startsWith("127.0.0.1\tlocalhost\n# zolvar system test base\n#  Generated by Zolvar"));
    expectRootOwned0644(hosts);
    EXPECT_EQ(lookup(QStringLiteral("zolvar-system.example")), QStringLiteral("10.11.12.13"));
    EXPECT_EQ(lookup(QStringLiteral("zolvar-blocked.example")), QStringLiteral("0.0.0.0"));
    EXPECT_FALSE(QFile::exists(platform::preferencesFile(QStringLiteral("temp"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/etc/.hosts.zolvar-new")));
    expectOneRoundTrip("Save", true);

    // Disable: "Hostsold" alone, nothing emptied.
    s.active = false;
    r = HostsFiles::SaveHostsFiles(s, runner);
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(readFile(hosts), readFile(platform::preferencesFile(QStringLiteral("Hostsold"))));
    EXPECT_TRUE(lookup(QStringLiteral("zolvar-system.example")).isEmpty());
    expectOneRoundTrip("Disable", false);

    // Enable, with the lookup-daemon restart asked for (it is for systems before 10.5 only).
    s.active = true;
    s.lookupdrestart = true;
    r = HostsFiles::SaveHostsFiles(s, runner);
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(readFile(hosts), HostsFiles::installText(s));
    expectOneRoundTrip("Enable", true);

    // Restore: the default of this machine.
    r = HostsFiles::restoreDefault(runner, s.systemVersion);
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(readFile(hosts), HostsFiles::defaultHostsText());
    expectRootOwned0644(hosts);
    expectOneRoundTrip("Restore", true);

    // A working file that is gone is refused, and the old file stays whole.
    const QByteArray before = readFile(hosts);
    r = HostsFiles::installFile(runner, platform::preferencesFile(QStringLiteral("no-such-file")), "x\n", {},
                                HostsFiles::kInstallTimeout);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.failure.contains(QLatin1String("was refused"))) << r.failure.toStdString();
    EXPECT_EQ(readFile(hosts), before);
}

TEST_F(HostsFileSystem, AWorkingFileSwappedForALinkDuringTheLoginIsRefused) {
    if (!inPass({"rename", "mounted"})) GTEST_SKIP() << "not in pass " << pass.toStdString();
    HostsFiles::SessionRunner runner(session);
    struct Case {
        const char* what;
        const char* workingFile;
        std::function<HostsFiles::Result()> run;
    };
    const Case cases[] = {
        {"Save", "temp", [&] { return HostsFiles::SaveHostsFiles(s, runner); }},
        {"Restore", "temphostsvqz", [&] { return HostsFiles::restoreDefault(runner, s.systemVersion); }},
    };
    for (const Case& c : cases) {
        const QByteArray before = readFile(hosts);
        // su's stand-in, run as this account, swaps the working file for a link to a file
        // only root may read as the login begins.
        writeFile(tools.filePath(QStringLiteral("swap")),
                  platform::preferencesFile(QLatin1String(c.workingFile)).toUtf8());
        const HostsFiles::Result r = c.run();
        EXPECT_FALSE(QFile::exists(tools.filePath(QStringLiteral("swap")))) << c.what << ": the swap never ran";
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(r.failure.contains(QLatin1String("was refused"))) << r.failure.toStdString();
        EXPECT_TRUE(r.failure.contains(QLatin1String("/etc/hosts is unchanged"))) << r.failure.toStdString();
        EXPECT_EQ(readFile(hosts), before) << c.what;
        EXPECT_FALSE(readFile(hosts).contains("root:")) << c.what;
        EXPECT_FALSE(QFile::exists(QStringLiteral("/etc/.hosts.zolvar-new"))) << c.what;
        // One round trip, and no flush after the refused install.
        expectOneRoundTrip(c.what, false);
    }
}

TEST_F(HostsFileSystem, ASparseWorkingFileSwappedInDuringTheLoginIsRefusedUnread) {
    if (!inPass({"rename", "mounted"})) GTEST_SKIP() << "not in pass " << pass.toStdString();
    HostsFiles::SessionRunner runner(session);
    const QByteArray before = readFile(hosts);
    const QByteArray text = HostsFiles::installText(s);
    // su's stand-in swaps "temp" for a sparse file of 64 MB that starts with the text.
    writeFile(tools.filePath(QStringLiteral("sparse")), platform::preferencesFile(QStringLiteral("temp")).toUtf8());
    // How much root ever wrote into /etc for it.
    std::atomic<bool> done{false};
    std::atomic<qint64> most{0};
    std::thread watch([&] {
        while (!done) {
            struct stat st {};
            if (::stat("/etc/.hosts.zolvar-new", &st) == 0 && st.st_size > most) most = st.st_size;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const HostsFiles::Result r = HostsFiles::SaveHostsFiles(s, runner);
    done = true;
    watch.join();
    EXPECT_FALSE(QFile::exists(tools.filePath(QStringLiteral("sparse")))) << "the swap never ran";
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.failure.contains(QLatin1String("was refused"))) << r.failure.toStdString();
    EXPECT_LE(most.load(), text.size());
    EXPECT_EQ(readFile(hosts), before);
    EXPECT_FALSE(QFile::exists(QStringLiteral("/etc/.hosts.zolvar-new")));
    expectOneRoundTrip("Save with a sparse file swapped in", false);
}

// Nothing of the user's account runs in the administrator's session or as root: with
// stand-ins for the programs that su's line, the watch on its terminal and the root side
// could run placed first in the user's PATH, and a variable of the user's own, a Save and a
// root command run none of them as another account, and the administrator's shell gets
// neither the search path nor the variable.
TEST_F(HostsFileSystem, NothingOfTheUsersPathOrEnvironmentRunsAsAnotherAccount) {
    if (!inPass({"rename"})) GTEST_SKIP() << "not in pass " << pass.toStdString();
    QTemporaryDir own(QStringLiteral("/tmp/zolvar-path-XXXXXX"));
    ASSERT_TRUE(own.isValid());
    ASSERT_TRUE(QFile::setPermissions(own.path(), kOpen));
    const QString record = own.filePath(QStringLiteral("record"));
    writeFile(record, "", kOpen | QFile::WriteGroup | QFile::WriteOther);
    for (const char* name :
         {"sleep", "sh",     "dash",   "bash", "kill", "true",  "cat",   "su",         "sudo",      "perl",
          "env",   "setsid", "printf", "id",   "sed",  "grep",  "stty",  "tty",        "sha256sum", "rm",
          "cp",    "mv",     "dd",     "wc",   "cmp",  "chown", "chmod", "resolvectl", "nscd"}) {
        writeFile(own.filePath(QLatin1String(name)),
                  QByteArray("#!/bin/sh\necho \"") + name + " $(/usr/bin/id -u)\" >>'" + record.toUtf8() +
                      "'\nfor r in /usr/bin /bin /usr/sbin /sbin; do [ -x \"$r/" + name + "\" ] && exec \"$r/" + name +
                      "\" \"$@\"; done\nexit 127\n",
                  kOpen);
    }
    // sudo's stand-in, run as the administrator, notes the environment su's shell gave it.
    useTool(&platform::Tools::sudo,
            stand(QStringLiteral("sudo"), "/usr/bin/env >\"$dir/sudo-env\"\nexec /usr/bin/sudo \"$@\"\n"));
    writeFile(tools.filePath(QStringLiteral("sudo-env")), "", kOpen | QFile::WriteGroup | QFile::WriteOther);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", own.path().toUtf8() + ':' + path);
    qputenv("ZOLVAR_USERS_OWN", "1");
    struct Restore {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore{[&] {
        qputenv("PATH", path);
        qunsetenv("ZOLVAR_USERS_OWN");
    }};
    // The stand-ins are what a program of the user's finds.
    EXPECT_TRUE(
        platform::runShell(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0")}).exitCode == 0);
    const QByteArray mine = QByteArray::number(getuid());
    EXPECT_TRUE(readFile(record).contains("sleep " + mine + "\n")) << readFile(record).toStdString();

    HostsFiles::SessionRunner runner(session);
    const HostsFiles::Result r = HostsFiles::SaveHostsFiles(s, runner);
    EXPECT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(readFile(hosts), HostsFiles::installText(s));
    EXPECT_TRUE(session.DoSudo(QStringLiteral("/usr/bin/id -u"), 20));
    EXPECT_EQ(session.SudoResult.trimmed(), QStringLiteral("0"));
    for (const QByteArray& line : readFile(record).split('\n'))
        EXPECT_TRUE(line.isEmpty() || line.endsWith(' ' + mine)) << "run as another account: " << line.toStdString();
    const QByteArray sudoEnv = readFile(tools.filePath(QStringLiteral("sudo-env")));
    EXPECT_TRUE(("\n" + sudoEnv).contains("\nPATH=" + platform::profile().shellPath.toUtf8() + "\n"))
        << sudoEnv.toStdString();
    EXPECT_FALSE(sudoEnv.contains("ZOLVAR_USERS_OWN")) << sudoEnv.toStdString();
    EXPECT_FALSE(sudoEnv.contains(own.path().toUtf8())) << sudoEnv.toStdString();
}

// A signal to the root side's process group (the guard's, or shutdown's) as the new text
// goes over a mounted hosts file in place; then the group killed there outright.
TEST_F(HostsFileSystem, ASignalOrAKillDuringTheRewriteInPlaceNeverLeavesItTorn) {
    if (!inPass({"mounted"})) GTEST_SKIP() << "not in pass " << pass.toStdString();
    HostsFiles::SessionRunner runner(session);
    // An old text longer than the new one: a rewrite stopped before its trim leaves its tail.
    QByteArray base = "127.0.0.1\tlocalhost\n";
    while (base.size() < 6000) base += "# a long comment line of the long old hosts file that is rewritten\n";
    writeFile(platform::preferencesFile(QStringLiteral("Hostsold")), base);
    HostsFiles::Result r = HostsFiles::SaveHostsFiles(s, runner);
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    const QByteArray old = readFile(hosts);
    writeFile(platform::preferencesFile(QStringLiteral("Hostsold")), "127.0.0.1\tlocalhost\n# short base\n");
    const QByteArray text = HostsFiles::installText(s);
    ASSERT_LT(text.size(), old.size());
    // dd, run as root in the root side's process group, signals that group as it starts
    // writing the new text; for KILL it writes a cut line first.
    const QString dd =
        useTool(&platform::Tools::dd, stand(QStringLiteral("dd"),
                                            "case $1 in if=*zolvar-new) [ -e \"$dir/dd-kill\" ] && "
                                            "{ printf 'cut li' | /bin/dd of=/etc/hosts conv=notrunc 2>/dev/null; "
                                            "kill -KILL 0; }; kill -TERM 0 ;; esac\nexec /bin/dd \"$@\"\n"));
    writeFile(log(), "");
    r = HostsFiles::SaveHostsFiles(s, runner);
    EXPECT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(readFile(hosts), text);
    EXPECT_FALSE(QFile::exists(QStringLiteral("/etc/.hosts.zolvar-old")));
    expectRootOwned0644(hosts);

    // Killed outright half-way, the file is torn until the next Save, which is never refused
    // for the old text kept aside and leaves the new text whole and nothing kept.
    writeFile(platform::preferencesFile(QStringLiteral("Hostsold")), base);
    const QByteArray longer = HostsFiles::installText(s);
    writeFile(tools.filePath(QStringLiteral("dd-kill")), "");
    r = HostsFiles::SaveHostsFiles(s, runner);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(QFile::exists(QStringLiteral("/etc/.hosts.zolvar-old")));
    EXPECT_TRUE(r.failure.contains(QLatin1String("holds neither its old text nor the new one")))
        << r.failure.toStdString();
    useTool(&platform::Tools::dd, dd);
    r = HostsFiles::SaveHostsFiles(s, runner);
    EXPECT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(readFile(hosts), longer);
    EXPECT_FALSE(QFile::exists(QStringLiteral("/etc/.hosts.zolvar-old")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/etc/.hosts.zolvar-new")));
    expectRootOwned0644(hosts);
}

TEST_F(HostsFileSystem, AFullMountPointKeepsItsOldText) {
    if (!inPass({"full"})) GTEST_SKIP() << "not in pass " << pass.toStdString();
    HostsFiles::SessionRunner runner(session);
    // A base file of several pages: more than the full file system can give.
    QByteArray base = "127.0.0.1\tlocalhost\n";
    while (base.size() < 12000) base += "# a long comment line that makes the base file take several pages\n";
    writeFile(platform::preferencesFile(QStringLiteral("Hostsold")), base);
    const QByteArray before = readFile(hosts);
    const ino_t inode = inodeOf(hosts);
    const HostsFiles::Result r = HostsFiles::SaveHostsFiles(s, runner);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.failure.contains(QLatin1String("old text was put back"))) << r.failure.toStdString();
    EXPECT_EQ(readFile(hosts), before);
    EXPECT_EQ(inodeOf(hosts), inode);
    EXPECT_FALSE(QFile::exists(QStringLiteral("/etc/.hosts.zolvar-new")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/etc/.hosts.zolvar-old")));
    expectOneRoundTrip("Save on a full file system", false);
}

// A Save cut off once its rewrite in place was done, as it was about to remove the copy it
// kept of the text before; then a Save too large for the full file system: the hosts file
// is put back to the last whole text it held, the first Save's, never the older copy.
TEST_F(HostsFileSystem, AFullMountPointNeverTakesBackAnOlderTextAnEarlierSaveKept) {
    if (!inPass({"full"})) GTEST_SKIP() << "not in pass " << pass.toStdString();
    HostsFiles::SessionRunner runner(session);
    const QByteArray before = readFile(hosts);
    const QByteArray text = HostsFiles::installText(s);
    ASSERT_NE(text, before);
    // rm, run as root in the root side's process group, ends that group once the hosts file
    // holds another text than the copy it is asked to remove.
    const QString rm =
        useTool(&platform::Tools::rm, stand(QStringLiteral("rm"),
                                            "for a; do [ \"$a\" = /etc/.hosts.zolvar-old ] && [ -e \"$a\" ] && "
                                            "! /usr/bin/cmp -s /etc/hosts \"$a\" && kill -KILL 0; done\n"
                                            "exec /bin/rm \"$@\"\n"));
    HostsFiles::Result r = HostsFiles::SaveHostsFiles(s, runner);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.failure.contains(QLatin1String("/etc/hosts holds the new text."))) << r.failure.toStdString();
    ASSERT_EQ(readFile(hosts), text);
    ASSERT_EQ(readFile(QStringLiteral("/etc/.hosts.zolvar-old")), before);
    useTool(&platform::Tools::rm, rm);
    QByteArray base = "127.0.0.1\tlocalhost\n";
    while (base.size() < 12000) base += "# a long comment line that makes the base file take several pages\n";
    writeFile(platform::preferencesFile(QStringLiteral("Hostsold")), base);
    writeFile(log(), "");
    r = HostsFiles::SaveHostsFiles(s, runner);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.failure.contains(QLatin1String("Its old text was put back."))) << r.failure.toStdString();
    EXPECT_EQ(readFile(hosts), text);
    for (const char* left : {"/etc/.hosts.zolvar-old", "/etc/.hosts.zolvar-rewriting", "/etc/.hosts.zolvar-new"})
        EXPECT_FALSE(QFile::exists(QLatin1String(left))) << left;
    expectOneRoundTrip("Save on a full file system", false);
}

// The Preferences folder swapped, as the administrator logs in, for a link to a folder only
// root may search: root opens the working file as this account, which cannot look into that
// folder, so the refusal is the same whether a file of that name is there or not.
TEST_F(HostsFileSystem, AWorkingFileInAFolderThisAccountCannotSearchIsRefusedAlikeWhetherItIsThere) {
    if (!inPass({"rename", "mounted"})) GTEST_SKIP() << "not in pass " << pass.toStdString();
    HostsFiles::SessionRunner runner(session);
    // Two folders in a folder only root may search (in the scratch /etc), one holding a file
    // "temp" of root's, one empty.
    const QString hidden = QStringLiteral("/etc/.zolvar-hidden");
    const QString make = QStringLiteral(
        "/bin/rm -rf -- '/etc/.zolvar-hidden' && /bin/mkdir -m 700 -- '/etc/.zolvar-hidden' && "
        "/bin/mkdir -- '/etc/.zolvar-hidden/with' '/etc/.zolvar-hidden/without' && "
        "printf 'x\\n' >'/etc/.zolvar-hidden/with/temp'");
    ASSERT_TRUE(HostsFiles::runChecked(runner, make, HostsFiles::kInstallTimeout).ok);
    const QString folder = platform::preferencesFolder();
    const QByteArray before = readFile(hosts);
    QStringList said;
    for (const char* target : {"with", "without"}) {
        writeFile(log(), "");
        writeFile(tools.filePath(QStringLiteral("hide")),
                  (folder + QLatin1Char('\n') + hidden + QLatin1Char('/') + QLatin1String(target) + QLatin1Char('\n'))
                      .toUtf8());
        const HostsFiles::Result r = HostsFiles::SaveHostsFiles(s, runner);
        // The folder back in its place.
        EXPECT_FALSE(QFile::exists(tools.filePath(QStringLiteral("hide")))) << target << ": the swap never ran";
        EXPECT_TRUE(QFileInfo(folder).isSymLink()) << target;
        QFile::remove(folder);
        ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".hidden"), folder)) << target;
        EXPECT_FALSE(r.ok) << target;
        EXPECT_TRUE(r.failure.contains(QLatin1String("was refused"))) << r.failure.toStdString();
        EXPECT_TRUE(r.failure.contains(QLatin1String("/etc/hosts is unchanged"))) << r.failure.toStdString();
        EXPECT_EQ(readFile(hosts), before) << target;
        EXPECT_FALSE(QFile::exists(QStringLiteral("/etc/.hosts.zolvar-new"))) << target;
        expectOneRoundTrip(target, false);
        said << r.failure;
    }
    EXPECT_EQ(said[0], said[1]);
    EXPECT_TRUE(said[0].contains(QLatin1String("/temp: Permission denied"))) << said[0].toStdString();
    EXPECT_TRUE(HostsFiles::runChecked(runner, QStringLiteral("/bin/rm -rf -- '/etc/.zolvar-hidden'"),
                                       HostsFiles::kInstallTimeout)
                    .ok);
}

}  // namespace
