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
#include <signal.h>
#include <unistd.h>

#include "authorize/AdminSession.h"
#include "authorize/AppAuthorize.h"
#include "core/LibraryModule.h"

namespace {

QString env(const char* name) { return qEnvironmentVariable(name); }

class RealSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() == 0 || env("ZOLVAR_ADMIN").isEmpty()) GTEST_SKIP() << "run through run-authorize-system-test";
    }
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
