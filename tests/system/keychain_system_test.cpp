// The administrator login kept in a real Secret Service, with the real su and sudo. Run by
// run-keychain-system-test as an unprivileged user, each phase in a private D-Bus session
// whose gnome-keyring-daemon opens the same login keyring: "save" logs in through the
// login window and keeps the login; "later", a later run, logs in from it without the
// window, runs a root command and deletes it; "gone" finds nothing left. "nobus" runs
// with no D-Bus session at all: the gate is then the plain login and keeps nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <unistd.h>

#include "authorize/Authorize.h"
#include "authorize/Keychain.h"
#include "platform/SecretStore.h"
#include "support/FakeDesktop.h"

namespace {

QString env(const char* name) { return qEnvironmentVariable(name); }

const QString kService = QStringLiteral("Zolvar system test");

class RealKeychain : public ::testing::Test {
protected:
    void SetUp() override {
        if (env("ZOLVAR_KEYCHAIN_PHASE") != phase()) GTEST_SKIP() << "run through run-keychain-system-test";
        platform::setDesktop(ui);
        if (!needsService()) return;
        // The daemon may still be claiming its name on the bus.
        QElapsedTimer waited;
        waited.start();
        while (!platform::secretStore().hasDefault() && waited.elapsed() < 60000) usleep(100000);
        ASSERT_TRUE(platform::secretStore().hasDefault()) << "no Secret Service with a default keyring";
    }
    void TearDown() override {
        session.DeAuthorize();
        platform::setDesktop(nullptr);
    }
    virtual QString phase() const = 0;
    virtual bool needsService() const { return true; }

    // Answers the login window, when it shows, as a person would: name, password, OK.
    // Answers the login window as a person would, each time it is run.
    void answerLoginWindow() {
        ui->answerModal = [this](QDialog&) {
            ++windowsAnswered;
            session.Namefield->setText(admin);
            session.PasswordField->setText(password);
            session.OkayButton->click();
        };
    }

    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
    Authorize& session = Authorize::instance();
    Keychain keychain{session};
    const QString admin = env("ZOLVAR_ADMIN");
    const QString password = env("ZOLVAR_PASSWORD");
    int windowsAnswered = 0;
};

class Save : public RealKeychain {
    QString phase() const override { return QStringLiteral("save"); }
};
class LaterRun : public RealKeychain {
    QString phase() const override { return QStringLiteral("later"); }
};
class Gone : public RealKeychain {
    QString phase() const override { return QStringLiteral("gone"); }
};
class NoBus : public RealKeychain {
    QString phase() const override { return QStringLiteral("nobus"); }
    bool needsService() const override { return false; }
};

TEST_F(Save, LoginThroughTheWindowIsKeptEnciphered) {
    platform::SecretStore& store = platform::secretStore();
    EXPECT_FALSE(keychain.KeyChainItemGet(kService, store));
    EXPECT_EQ(keychain.SetKeychainSudoQuietly(QString(), kService), 0);
    EXPECT_FALSE(session.Ready);

    answerLoginWindow();
    ASSERT_EQ(keychain.SetKeychainSudo(QStringLiteral("/usr/bin/id -u"), kService), 1)
        << ui->messages.join(u'|').toStdString();
    EXPECT_EQ(windowsAnswered, 1);
    EXPECT_TRUE(session.Ready);

    QList<platform::SecretStore::Item> ours;
    for (const auto& item : store.items())
        if (item.service == kService) ours.append(item);
    ASSERT_EQ(ours.size(), 1);
    EXPECT_NE(ours.first().account, admin);
    EXPECT_EQ(Keychain::zDoDecryptCredentials(ours.first().account), admin);
    const auto secret = store.secret(ours.first());
    ASSERT_TRUE(secret.has_value());
    EXPECT_FALSE(secret->contains(password.toUtf8()));

    // Saving again replaces the item rather than adding one.
    keychain.KeyChainSaveCredentials(kService, store);
    int count = 0;
    for (const auto& item : store.items()) count += item.service == kService;
    EXPECT_EQ(count, 1);
}

TEST_F(LaterRun, StoredLoginOpensTheSessionWithoutTheWindow) {
    platform::SecretStore& store = platform::secretStore();
    ASSERT_TRUE(keychain.KeyChainItemGet(kService, store));
    EXPECT_EQ(keychain.SetKeychainSudoQuietly(QStringLiteral("unused"), kService), 1);
    EXPECT_TRUE(session.Ready);
    EXPECT_EQ(session.GetUser(), admin);
    EXPECT_FALSE(session.isVisible());

    // The stored login really runs root commands.
    EXPECT_TRUE(session.DoSudo(QStringLiteral("/usr/bin/id -u"), 20));
    EXPECT_EQ(session.SudoResult.trimmed(), QStringLiteral("0"));

    // The full gate takes it too, without the window.
    session.DeAuthorize();
    answerLoginWindow();
    EXPECT_EQ(keychain.SetKeychainSudo(QStringLiteral("/usr/bin/true"), kService), 1);
    EXPECT_EQ(windowsAnswered, 0);

    EXPECT_TRUE(keychain.KeyChainDeleteCredentials(kService, store));
    EXPECT_FALSE(keychain.KeyChainItemGet(kService, store));
    EXPECT_FALSE(keychain.KeyChainDeleteCredentials(kService, store));
}

TEST_F(Gone, NothingIsLeftAfterTheDelete) {
    EXPECT_FALSE(keychain.KeyChainItemGet(kService, platform::secretStore()));
    EXPECT_EQ(keychain.SetKeychainSudoQuietly(QString(), kService), 0);
    EXPECT_FALSE(session.Ready);
}

TEST_F(NoBus, WithoutASecretServiceTheGateIsThePlainLogin) {
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(platform::secretStore().hasDefault());
    EXPECT_EQ(keychain.SetKeychainSudoQuietly(QString(), kService), 0);
    EXPECT_LT(took.elapsed(), 15000);  // no wait for a D-Bus call's 25-second time-out
    EXPECT_FALSE(session.Ready);

    answerLoginWindow();
    EXPECT_EQ(keychain.SetKeychainSudo(QStringLiteral("/usr/bin/true"), kService), 1);
    EXPECT_EQ(windowsAnswered, 1);
    EXPECT_TRUE(session.Ready);
}

}  // namespace
