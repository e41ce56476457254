// The administrator session against the real su and sudo. Run by
// run-authorize-system-test as an unprivileged user, with real test accounts, where
// /etc/hosts is a scratch file of a private mount namespace.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <iostream>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <vector>

#include "authorize/AdminSession.h"
#include "authorize/AppAuthorize.h"
#include "core/LibraryModule.h"
#include "platform/Profile.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

namespace {

QString env(const char* name) { return qEnvironmentVariable(name); }

class RealSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() == 0 || env("ZOLVAR_ADMIN").isEmpty()) GTEST_SKIP() << "run through run-authorize-system-test";
    }
    // A test that puts stand-ins in place leaves the real tools to the next.
    void TearDown() override { platform::setProfile(saved); }
    const platform::Profile saved = platform::profile();
    AdminSession session;
    const QString admin = env("ZOLVAR_ADMIN");
    const QString plain = env("ZOLVAR_PLAIN");
    const QString password = env("ZOLVAR_PASSWORD");
};

TEST_F(RealSession, PasswordCheckKnowsAdministratorsWrongPasswordsAndOtherUsers) {
    EXPECT_EQ(session.ValidatePassword(admin, password), 0);
    EXPECT_EQ(session.ValidatePassword(admin, password + QStringLiteral("x")), 3);
    EXPECT_EQ(session.ValidatePassword(plain, password), 4);
    EXPECT_EQ(session.ValidatePassword(QStringLiteral("no-such-user-zv"), password), 3);
}

TEST_F(RealSession, LoginIsRefusedWithAWrongPasswordOrANonAdministrator) {
    EXPECT_FALSE(session.DoLogin(admin, QStringLiteral("wrong ' \" $x"), false));
    EXPECT_FALSE(session.Ready);
    EXPECT_FALSE(session.DoLogin(plain, password, false));
    EXPECT_FALSE(session.Ready);
    EXPECT_EQ(session.LoginName, QStringLiteral("*"));
}

TEST_F(RealSession, RootCommandsInstallAHostsFileOwnedByRootWithMode0644) {
    ASSERT_TRUE(session.DoLogin(admin, password, false));
    session.SetTimeOut(0);

    // A source path that a shell would expand if it were not quoted for it.
    QTemporaryDir dir(QDir::home().filePath(QStringLiteral("it's $(touch pwned) `id`.XXXXXX")));
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("new hosts"));
    const QByteArray bytes = "# zolvar system test\n127.0.0.1\tlocalhost\n127.0.1.1\t" +
                             QSysInfo::machineHostName().toUtf8() + "\n0.0.0.0\tads.example.com\n";
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    using LibraryModule::ShellQuote;
    const QString hosts = QStringLiteral("/etc/hosts");
    EXPECT_TRUE(
        session.DoSudo(QStringLiteral("/bin/cp ") + ShellQuote(source) + QLatin1Char(' ') + ShellQuote(hosts), 20));
    EXPECT_TRUE(session.DoSudo(QStringLiteral("/usr/bin/chown root:root ") + ShellQuote(hosts), 20));
    EXPECT_TRUE(session.DoSudo(QStringLiteral("/bin/chmod 0644 ") + ShellQuote(hosts), 20));

    QFile installed(hosts);
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), bytes);
    struct stat st {};
    ASSERT_EQ(stat("/etc/hosts", &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // Where root commands run is where an injected command would have left its file.
    ASSERT_TRUE(session.DoSudo(QStringLiteral("pwd"), 20));
    const QString rootDir = session.SudoResult.trimmed();
    ASSERT_FALSE(rootDir.isEmpty());
    for (const QString& d : {rootDir, QStringLiteral("/"), QDir::homePath(), QDir::currentPath(), dir.path()})
        EXPECT_FALSE(QFile::exists(QDir(d).filePath(QStringLiteral("pwned")))) << d.toStdString();

    // The command really runs as root, and its output comes back.
    QElapsedTimer roundTrip;
    roundTrip.start();
    EXPECT_TRUE(session.DoSudo(QStringLiteral("/usr/bin/id -u"), 20));
    std::cout << "root command round trip: " << roundTrip.elapsed() << " ms" << std::endl;
    EXPECT_EQ(session.SudoResult.trimmed(), QStringLiteral("0"));
    EXPECT_FALSE(session.SudoResult.contains(password));

    session.DeAuthorize();
    EXPECT_FALSE(session.Ready);
    EXPECT_EQ(session.Password, QStringLiteral("*"));
}

// What a hostile or misbehaving root command might try, against the real su and sudo.
TEST_F(RealSession, RootCommandsNeverGetThePasswordAndNeverOverlap) {
    ASSERT_TRUE(session.DoLogin(admin, password, false));
    session.SetTimeOut(0);
    using LibraryModule::ShellQuote;

    // Output ending in a password prompt, echo off (as sudo's use_pty has it anyway),
    // then reading the terminal and standard input: nothing is typed.
    for (const char* read : {"timeout 3 head -n 1 </dev/tty", "timeout 3 head -n 1"}) {
        SCOPED_TRACE(read);
        const QString probe = QStringLiteral("stty -echo </dev/tty; printf 'Password:'; got=$(") + QLatin1String(read) +
                              QStringLiteral("); printf '\nGOT[%s]\n' \"$got\"");
        EXPECT_TRUE(session.DoSudo(probe, 20));
        EXPECT_TRUE(session.SudoResult.contains(QStringLiteral("GOT[]"))) << session.SudoResult.toStdString();
        EXPECT_FALSE(session.SudoResult.contains(password));
    }

    // A shell's error line is output; the command goes on to its real end and status.
    EXPECT_TRUE(session.DoSudo(QStringLiteral("echo 'sh: 1: fake: not found'; sleep 1; echo after; exit 3"), 20));
    EXPECT_TRUE(session.SudoResult.endsWith(QStringLiteral("after\n"))) << session.SudoResult.toStdString();
    EXPECT_EQ(session.SudoStatus, 3);

    // A command that ignores the hang-up and the polite signal: at its time-out it is
    // ended as root before DoSudo returns, and the next command runs alone.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther);
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(session.DoSudo(QStringLiteral("trap '' HUP INT TERM; echo $$ >") + ShellQuote(pidFile) +
                                    QStringLiteral("; echo up; sleep 600; echo late"),
                                10));
    EXPECT_EQ(session.SudoResult, QStringLiteral("Error:  Shell timed out."));
    EXPECT_LT(took.elapsed(), 120000);  // long before the command's own end
    EXPECT_FALSE(session.Busy());
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t pid = static_cast<pid_t>(f.readAll().trimmed().toLongLong());
    ASSERT_GT(pid, 1);
    errno = 0;
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_EQ(errno, ESRCH) << "the root command still runs";
    EXPECT_TRUE(session.DoSudo(QStringLiteral("/usr/bin/id -u"), 20));
    EXPECT_EQ(session.SudoResult.trimmed(), QStringLiteral("0"));
    session.DeAuthorize();
}

// The program killed at an aimed moment of a root command's login: su and sudo, with the
// command they run, are gone within seconds, never left holding the password for minutes.
// The program here is this test binary run again (KilledProgram below), su and sudo
// stand-ins that note their start before they run the real ones.
const QFile::Permissions kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                 QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// The processes of a round that have not ended, by id and name: every one whose command line
// holds mark (su, sudo, the root side and the guard carry the command in theirs), and every one
// of su's session (the watch on the terminal) or of the root command's process group (the
// command's children), whatever its command line. -1 stands for a session or group not known.
QStringList leftovers(const QByteArray& mark, qint64 session, qint64 group) {
    QStringList found;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0) continue;
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // After the name in brackets: the state, the parent, the process group and the session.
        const qsizetype named = line.lastIndexOf(')');
        const QList<QByteArray> f = line.mid(named + 2).split(' ');
        if (named < 0 || f.size() < 4 || f[0] == "Z") continue;
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        const bool marked = cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(mark);
        if (marked || (session > 0 && f[3].toLongLong() == session) || (group > 0 && f[2].toLongLong() == group))
            found << pid + QLatin1Char(' ') +
                         QString::fromUtf8(line.mid(line.indexOf('('), named + 1 - line.indexOf('(')));
    }
    return found;
}

// The number a run's stand-in or command wrote to file; -1 where there is none.
qint64 idIn(const QString& file) {
    QFile f(file);
    bool ok = false;
    const qint64 id = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong(&ok) : -1;
    return ok ? id : -1;
}

TEST_F(RealSession, NoSuOrSudoOutlivesTheProgramKilledDuringTheLogin) {
    QTemporaryDir tools(QStringLiteral("/tmp/zolvar-kill-XXXXXX"));
    ASSERT_TRUE(tools.isValid());
    ASSERT_TRUE(QFile::setPermissions(tools.path(), kOpen | QFile::WriteGroup | QFile::WriteOther));
    for (const char* tool : {"su", "sudo"}) {
        QFile f(tools.filePath(QLatin1String(tool)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray folder = tools.path().toUtf8();
        QByteArray body = "#!/bin/sh\n";
        // su's stand-in also notes its id, which su keeps: that of the session su leads.
        if (QByteArrayView(tool) == "su") body += "echo $$ >'" + folder + "/su.id'\n";
        f.write(body + ": >'" + folder + "/" + tool + ".started'\nexec /usr/bin/" + tool + " \"$@\"\n");
        f.close();
        ASSERT_TRUE(f.setPermissions(kOpen));
    }
    struct Round {
        const char* after;  // the tool whose start the kill is aimed at
        int delayMs;
    };
    // From su's password prompt to the root command running: sudo's prompt, its password
    // typed, sudo checking it and starting the root side.
    const Round rounds[] = {{"su", 0},     {"su", 100},   {"su", 400},   {"sudo", 0},   {"sudo", 2},
                            {"sudo", 5},   {"sudo", 10},  {"sudo", 20},  {"sudo", 40},  {"sudo", 80},
                            {"sudo", 150}, {"sudo", 300}, {"sudo", 600}, {"sudo", 1200}};
    int round = 0;
    for (const Round& r : rounds) {
        SCOPED_TRACE(std::string(r.after) + " +" + std::to_string(r.delayMs) + " ms");
        const QByteArray mark = "zolvar-kill-round-" + QByteArray::number(getpid()) + "-" + QByteArray::number(++round);
        const QString started = tools.filePath(QLatin1String(r.after) + QStringLiteral(".started"));
        // Where the root command, if it starts, writes its process group's id.
        const QString group = tools.filePath(QString::fromLatin1(mark) + QStringLiteral(".group"));
        for (const QString& f : {started, tools.filePath(QStringLiteral("su.id"))}) QFile::remove(f);
        QProcess program;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("ZOLVAR_KILL_MARK"), QString::fromLatin1(mark));
        e.insert(QStringLiteral("ZOLVAR_KILL_TOOLS"), tools.path());
        program.setProcessEnvironment(e);
        program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=KilledProgram.*")});
        ASSERT_TRUE(program.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(started) && waited.elapsed() < 120000 && program.state() == QProcess::Running)
            QThread::usleep(200);
        ASSERT_TRUE(QFile::exists(started)) << program.readAll().toStdString();
        QThread::msleep(r.delayMs);
        ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
        program.waitForFinished();
        const qint64 su = idIn(tools.filePath(QStringLiteral("su.id")));
        // The command's group is read again each time: the command may start only after the kill.
        const auto left = [&] { return leftovers(mark, su, idIn(group)); };
        QElapsedTimer gone;
        gone.start();
        while (!left().isEmpty() && gone.elapsed() < 10000) QThread::msleep(50);
        EXPECT_EQ(left(), QStringList())
            << "su, sudo, the watch or the command with its children still run 10 s after the program was killed";
        std::cout << "[ round    ] killed " << r.delayMs << " ms after " << r.after << " started"
                  << (idIn(group) > 0 ? ", the root command started" : "") << ": all gone after " << gone.elapsed()
                  << " ms\n";
    }
}

// The program that the test above kills: logs in and runs a long root command.
TEST(KilledProgram, LogsInAndRunsALongRootCommand) {
    const QString mark = env("ZOLVAR_KILL_MARK");
    if (mark.isEmpty()) GTEST_SKIP() << "run by NoSuOrSudoOutlivesTheProgramKilledDuringTheLogin";
    platform::Profile p = platform::profile();
    p.tools.su = env("ZOLVAR_KILL_TOOLS") + QStringLiteral("/su");
    p.tools.sudo = env("ZOLVAR_KILL_TOOLS") + QStringLiteral("/sudo");
    platform::setProfile(p);
    AdminSession session;
    // Checked with the real su: the stand-in notes only the command's login.
    session.LoginName = env("ZOLVAR_ADMIN");
    session.Password = env("ZOLVAR_PASSWORD");
    session.Ready = true;
    // The command notes its process group and leaves a child in it, as root: it carries no mark.
    session.DoSudo(
        QStringLiteral("echo $$ >") +
            LibraryModule::ShellQuote(env("ZOLVAR_KILL_TOOLS") + QLatin1Char('/') + mark + QStringLiteral(".group")) +
            QStringLiteral("; sleep 120 & sleep 120 # ") + mark,
        0);
}

// A folder open to every account, for stand-ins that the administrator or root run and the
// notes they leave.
struct OpenFolder {
    OpenFolder() : dir(QStringLiteral("/tmp/zolvar-open-XXXXXX")) {
        valid = dir.isValid() && QFile::setPermissions(dir.path(), kOpen | QFile::WriteGroup | QFile::WriteOther);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Puts a script that runs body, open to every account, in place of one of the tools.
    void standIn(QString platform::Tools::*tool, const QString& name, const QByteArray& body) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nd='" + dir.path().toUtf8() + "'\n" + body);
        f.close();
        ASSERT_TRUE(f.setPermissions(kOpen));
        platform::Profile p = platform::profile();
        p.tools.*tool = f.fileName();
        platform::setProfile(p);
    }
    QTemporaryDir dir;
    bool valid = false;
};

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Once the password was typed, sudo keeps no credential for the terminal's session: a
// process started there as the administrator cannot use sudo without the password while
// the root command runs.
TEST_F(RealSession, NothingElseInTheSessionCanUseSudoWithoutThePassword) {
    OpenFolder d;
    ASSERT_TRUE(d.valid);
    // sudo's stand-in, run as the administrator in su's session on its terminal, leaves a
    // process behind that tries sudo -n once the root command runs.
    d.standIn(&platform::Tools::sudo, QStringLiteral("sudo"),
              "( i=0; while [ ! -e \"$d/running\" ] && [ $i -lt 1200 ]; do /bin/sleep 0.1; i=$((i + 1)); done\n"
              "  /usr/bin/sudo -n /usr/bin/id -u >\"$d/said\" 2>&1; echo \"status $?\" >>\"$d/said\"\n"
              "  : >\"$d/tried\"\n"
              ") </dev/null >/dev/null 2>&1 &\n"
              "exec /usr/bin/sudo \"$@\"\n");
    ASSERT_TRUE(session.DoLogin(admin, password, false));
    session.SetTimeOut(0);
    using LibraryModule::ShellQuote;
    const QString running = d.path(QStringLiteral("running")), tried = d.path(QStringLiteral("tried"));
    EXPECT_TRUE(session.DoSudo(QStringLiteral(": >") + ShellQuote(running) + QStringLiteral("; i=0; while [ ! -e ") +
                                   ShellQuote(tried) +
                                   QStringLiteral(" ] && [ $i -lt 1200 ]; do /bin/sleep 0.1; i=$((i + 1)); done"),
                               200));
    ASSERT_TRUE(QFile::exists(tried)) << "the process in the session never tried";
    const QByteArray said = contents(d.path(QStringLiteral("said")));
    EXPECT_TRUE(said.contains("a password is required")) << said.toStdString();
    EXPECT_FALSE(said.contains("status 0")) << said.toStdString();
    session.DeAuthorize();
}

// The program ignoring what a launcher or its own pipes make it ignore: su starts with the
// default handling of each, and so does the root command's shell, whose traps then take.
TEST_F(RealSession, TheRootCommandsShellCatchesTheSignalsTheProgramIgnores) {
    OpenFolder d;
    ASSERT_TRUE(d.valid);
    // su's stand-in notes the ignored signals it starts with.
    d.standIn(&platform::Tools::su, QStringLiteral("su"),
              "/bin/sed -n 's/^SigIgn:\\t//p' /proc/$$/status >\"$d/su-ignored\"\nexec /usr/bin/su \"$@\"\n");
    struct Ignoring {
        Ignoring() {
            for (const int s : which) old.push_back(signal(s, SIG_IGN));
        }
        ~Ignoring() {
            for (size_t i = 0; i < old.size(); ++i) signal(which[i], old[i]);
        }
        const int which[4] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE};
        std::vector<sighandler_t> old;
    } ignoring;
    ASSERT_TRUE(session.DoLogin(admin, password, false));
    session.SetTimeOut(0);
    quint64 five = 0;
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM}) five |= quint64{1} << (s - 1);
    // Read by the shell itself: while it waits for a child of its own, it blocks every signal
    // for a moment.
    ASSERT_TRUE(session.DoSudo(
        QStringLiteral("while read -r k v; do case $k in SigBlk:|SigIgn:) echo \"$v\";; esac; done </proc/$$/status"),
        20))
        << session.SudoResult.toStdString();
    const QStringList masks = session.SudoResult.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(masks.size(), 2) << session.SudoResult.toStdString();
    EXPECT_EQ(masks[0].toULongLong(nullptr, 16), 0u) << "blocked: " << masks[0].toStdString();
    EXPECT_EQ(masks[1].toULongLong(nullptr, 16) & five, 0u) << "ignored: " << masks[1].toStdString();
    const QByteArray su = contents(d.path(QStringLiteral("su-ignored"))).trimmed();
    EXPECT_EQ(su.toULongLong(nullptr, 16) & five, 0u) << "su ignored: " << su.toStdString();
    // A trap of the command's own takes for each of them.
    EXPECT_TRUE(session.DoSudo(
        QStringLiteral("for s in HUP INT QUIT PIPE; do trap \"echo caught $s\" $s; kill -s $s $$; done; echo on"), 20));
    EXPECT_EQ(session.SudoResult, QStringLiteral("caught HUP\ncaught INT\ncaught QUIT\ncaught PIPE\non\n"));
    session.DeAuthorize();
}

// Wherever the program was started and whatever its launcher left open, su starts in the root
// folder with nothing open but its terminal: every process of su's session (su, sudo, the
// watch on the terminal) and every one between the program and the root command runs in the
// root folder, and none but the program holds the launcher's descriptor. The root command
// looks at them all, as root.
TEST_F(RealSession, SuStartsInTheRootFolderWithNothingOfTheLaunchersOpen) {
    OpenFolder d;
    ASSERT_TRUE(d.valid);
    QTemporaryDir usersFolder;
    ASSERT_TRUE(usersFolder.isValid());
    const QString launchers = d.path(QStringLiteral("launchers-descriptor"));
    {
        QFile f(launchers);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct AsLaunched {
        AsLaunched(const QString& file, const QString& folder) {
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
            descriptor = ::dup2(fd, 251);  // left open across exec, as a launcher's pipe is
            ::close(fd);
            cwd = QDir::currentPath();
            QDir::setCurrent(folder);
        }
        ~AsLaunched() {
            ::close(descriptor);
            QDir::setCurrent(cwd);
        }
        int descriptor = -1;
        QString cwd;
    } launched(launchers, usersFolder.path());
    ASSERT_EQ(launched.descriptor, 251);
    ASSERT_TRUE(session.DoLogin(admin, password, false));
    session.SetTimeOut(0);
    // From the root command: its forebears up to su, the processes of the session su leads,
    // and where each runs; then every process that holds the launcher's file open.
    const char* const look =
        "use strict; my ($file, $me) = @ARGV;"
        "sub st { open(my $f, '<', \"/proc/$_[0]/stat\") or return;"
        " <$f> =~ /^\\d+ \\((.*)\\) \\S+ (\\d+) \\d+ (\\d+)/s ? ($1, $2, $3) : () }"
        "opendir(my $d, '/proc') or die; my @all = grep { /^\\d+$/ } readdir $d;"
        "my ($p, $su, %seen) = ($$, 0);"
        "while ($p > 1) { my (undef, $pp) = st($p) or last; $seen{$p} = 1; if ($pp == $me) { $su = $p; last } $p = $pp }"
        "for (@all) { my (undef, undef, $s) = st($_); $seen{$_} = 1 if $su && defined $s && $s == $su }"
        "for (sort keys %seen) { my ($c) = st($_) or next; print 'runs: ', $c, ' in ', readlink(\"/proc/$_/cwd\"), "
        "\"\\n\" }"
        "for my $q (@all) { opendir(my $f, \"/proc/$q/fd\") or next;"
        " for (readdir $f) { my $l = readlink(\"/proc/$q/fd/$_\") // next; next unless $l eq $file;"
        " print 'open: ', $q == $me ? 'the program' : (st($q))[0], \"\\n\" } }";
    using LibraryModule::ShellQuote;
    ASSERT_TRUE(session.DoSudo(QStringLiteral("/usr/bin/perl -e ") + ShellQuote(QLatin1String(look)) +
                                   QLatin1Char(' ') + ShellQuote(launchers) + QLatin1Char(' ') +
                                   QString::number(getpid()),
                               60))
        << session.SudoResult.toStdString();
    QStringList runs, open;
    for (const QString& line : session.SudoResult.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("runs: "))) runs << line.mid(6);
        if (line.startsWith(QLatin1String("open: "))) open << line.mid(6);
    }
    // su, sudo, the watch and the guard (perl), the root side's and the command's shells.
    const std::string all = runs.join(QLatin1Char('\n')).toStdString();
    for (const char* name : {"su", "sudo", "perl", "sh"})
        EXPECT_TRUE(runs.contains(QLatin1String(name) + QLatin1String(" in /"))) << name << " in:\n" << all;
    for (const QString& r : runs) EXPECT_TRUE(r.endsWith(QLatin1String(" in /"))) << r.toStdString();
    EXPECT_EQ(open, QStringList{QStringLiteral("the program")});
    session.DeAuthorize();
}

// Administrators whose login shell is dash, fish or tcsh: su runs the session's lines with
// sh all the same, for the check, every root command and the log-out. A right password
// is never "Login incorrect.", and no fragment of a line runs in the login shell.
class LoginShell : public RealSession, public ::testing::WithParamInterface<const char*> {};

TEST_P(LoginShell, AdministratorLogsInAndRunsRootCommands) {
    const QString shellAdmin = env(GetParam());
    if (shellAdmin.isEmpty()) GTEST_SKIP() << GetParam() << " is not set: that shell is not installed";
    EXPECT_EQ(session.ValidatePassword(shellAdmin, password + QStringLiteral("x")), 3);
    EXPECT_EQ(session.ValidatePassword(shellAdmin, password), 0);
    ASSERT_TRUE(session.DoLogin(shellAdmin, password, false));
    session.SetTimeOut(0);

    // Words that fish and tcsh would read otherwise than sh: quotes, $(...), braces.
    const QString word = QStringLiteral("it's {a,b} $(echo x) `id` !! \\ \"q\"");
    EXPECT_TRUE(
        session.DoSudo(QStringLiteral("/usr/bin/id -u; printf '%s\\n' ") + LibraryModule::ShellQuote(word), 20));
    EXPECT_EQ(session.SudoResult, QStringLiteral("0\n") + word + QStringLiteral("\n"));
    EXPECT_EQ(session.SudoStatus, 0);
    EXPECT_TRUE(session.DoSudo(QStringLiteral("exit 4"), 20));
    EXPECT_EQ(session.SudoStatus, 4);

    session.DeAuthorize();
    EXPECT_FALSE(session.Ready);
}

INSTANTIATE_TEST_SUITE_P(Shells, LoginShell,
                         ::testing::Values("ZOLVAR_DASH_ADMIN", "ZOLVAR_FISH_ADMIN", "ZOLVAR_TCSH_ADMIN"));

// A refusal says what su said, and nothing of the conversation itself.
TEST_F(RealSession, RefusalShowsOnlyWhatSuSaid) {
    // A session whose password has changed since it was checked.
    session.LoginName = admin;
    session.Password = password + QStringLiteral("x");
    session.Ready = true;
    EXPECT_FALSE(session.DoSudo(QStringLiteral("/usr/bin/id -u"), 20));
    EXPECT_TRUE(session.SudoResult.startsWith(QStringLiteral("su: "))) << session.SudoResult.toStdString();
    for (const char* internal : {"Password:", "zolvar", "\n\n"})
        EXPECT_FALSE(session.SudoResult.contains(QLatin1String(internal))) << session.SudoResult.toStdString();
}

// The check of the program user's own password through sudo's standard input. Run by
// run-authorize-system-test as the administrator account itself, never as root (for
// whom sudo would check nothing).
TEST(SudoStandardInput, ChecksTheUsersOwnPassword) {
    if (geteuid() == 0 || env("ZOLVAR_SUDO_SELF").isEmpty()) GTEST_SKIP() << "run through run-authorize-system-test";
    const QString password = env("ZOLVAR_PASSWORD");
    EXPECT_TRUE(AppAuthorize::ValidatePassword(password));
    EXPECT_FALSE(AppAuthorize::ValidatePassword(password + QStringLiteral("x")));
    EXPECT_FALSE(AppAuthorize::ValidatePassword(QStringLiteral("' ; id ; '")));
    EXPECT_TRUE(AppAuthorize::ValidatePassword(password));
}

// Run as root, su would let anyone in without a password; the check must still check.
TEST(AsRoot, PasswordIsStillCheckedAndCommandsStillRun) {
    if (geteuid() != 0 || env("ZOLVAR_ADMIN").isEmpty())
        GTEST_SKIP() << "run as root through run-authorize-system-test";
    AdminSession session;
    const QString admin = env("ZOLVAR_ADMIN");
    const QString password = env("ZOLVAR_PASSWORD");
    EXPECT_EQ(session.ValidatePassword(admin, QStringLiteral("wrong")), 3);
    ASSERT_TRUE(session.DoLogin(admin, password, false));
    EXPECT_TRUE(session.DoSudo(QStringLiteral("/usr/bin/id -u"), 20));
    EXPECT_EQ(session.SudoResult.trimmed(), QStringLiteral("0"));
    session.DeAuthorize();
}

}  // namespace
