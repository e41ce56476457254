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
#include <unistd.h>

#include "authorize/AdminSession.h"
#include "core/LibraryModule.h"

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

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
    EXPECT_TRUE(session.DoSudo(QStringLiteral("/bin/cp ") + ShellQuote(source) + QLatin1Char(' ') + ShellQuote(hosts), 20));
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
    EXPECT_FALSE(QFile::exists(QStringLiteral("/pwned")));
    EXPECT_FALSE(QFile::exists(QDir::home().filePath(QStringLiteral("pwned"))));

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

// Run as root, su would let anyone in without a password; the check must still check.
TEST(AsRoot, PasswordIsStillCheckedAndCommandsStillRun) {
    if (geteuid() != 0 || env("ZOLVAR_ADMIN").isEmpty()) GTEST_SKIP() << "run as root through run-authorize-system-test";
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
