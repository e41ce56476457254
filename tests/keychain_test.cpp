// The administrator login kept in the secret store: the cipher of the stored values, and
// the login gates against a stand-in store and a stand-in session.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <stdexcept>

#include "authorize/AdminSession.h"
#include "authorize/Keychain.h"
#include "app/ZolvarApp.h"
#include "platform/Failure.h"
#include "platform/SecretStore.h"
#include "support/TestProfile.h"

namespace {

using Item = platform::SecretStore::Item;

// A secret store in memory, in the order items were added.
class FakeStore : public platform::SecretStore {
public:
    // Pairs an item handle with the raw secret bytes; the id inside the item is assigned by this
    // store, never by the caller.
    struct Stored {
        Item item;
        QByteArray secret;
    };
    // Kept in insertion order, which decides which item of a service comes first; tests read and
    // edit this list directly.
    QList<Stored> stored;
    // Only what hasDefault reports: setting it false makes the store look absent while the items
    // in the list stay where they are.
    bool present = true;
    bool failing = false;  // every operation but hasDefault throws
    // Counts secret() calls that got past check(), found or not, so a test can prove that only one
    // item was read.
    int secretReads = 0;

    bool hasDefault() override { return present; }
    QList<Item> items() override {
        check();
        QList<Item> list;
        for (const Stored& s : stored) list.append(s.item);
        return list;
    }
    // Matches on the id alone; the service and account of the given item are ignored, and an
    // unknown id gives nullopt.
    std::optional<QByteArray> secret(const Item& item) override {
        check();
        ++secretReads;
        for (const Stored& s : stored)
            if (s.item.id == item.id) return s.secret;
        return std::nullopt;
    }
    // Drops every item with the same service and account first, so add keeps at most one item per
    // pair and puts the new one last.
    void add(const QString& service, const QString& account, const QByteArray& secret) override {
        check();
        removeMatching(service, account);
        // Ids count up from "1" and are never reused, even after a removal.
        stored.append({{service, account, QString::number(++lastId_)}, secret});
    }
    // Removes the first item with that id and reports whether one was found.
    bool remove(const Item& item) override {
        check();
        for (qsizetype i = 0; i < stored.size(); ++i)
            if (stored[i].item.id == item.id) {
                stored.removeAt(i);
                return true;
            }
        return false;
    }
    // Gives the number of items removed, zero when none match.
    int removeMatching(const QString& service, const QString& account) override {
        check();
        return static_cast<int>(
            stored.removeIf([&](const Stored& s) { return s.item.service == service && s.item.account == account; }));
    }

    // An item as the program would store it.
    void put(const QString& service, const QString& user, const QString& password) {
        // Runs both values through the program's cipher and keeps the secret as the Latin-1 bytes
        // of its enciphered text, the form loginOf reads back. Unlike add, nothing is replaced, so
        // several items of one service and account can exist, and check() is not called, so this
        // works while failing is set.
        putRaw(service, Keychain::zDoEncryptCredentials(user), Keychain::zDoEncryptCredentials(password).toLatin1());
    }
    // Keeps account and secret exactly as given, so tests can plant items that do not decipher.
    void putRaw(const QString& service, const QString& account, const QByteArray& secret) {
        stored.append({{service, account, QString::number(++lastId_)}, secret});
    }
    QList<Stored> of(const QString& service) const {
        QList<Stored> list;
        for (const Stored& s : stored)
            if (s.item.service == service) list.append(s);
        return list;
    }

private:
    // Only the overridden store operations call this; put, putRaw and of bypass it.
    void check() const {
        if (failing) throw Failure(QStringLiteral("secret store failed"));
    }
    int lastId_ = 0;
};

// The administrator session as the store sees it: one valid administrator; the login
// window "types" the pair in typed, or is cancelled when there is none.
class FakeSession : public Keychain::Session {
public:
    // Together with validPassword, the only pair that check() accepts.
    QString validUser = QStringLiteral("admin");
    QString validPassword = QStringLiteral("right pw");
    // The pair the login window yields; nullopt means the window is cancelled.
    std::optional<std::pair<QString, QString>> typed;
    // Whether a login is live; while it is not, user and password read "*".
    bool ready = false;
    QString user = QStringLiteral("*"), password = QStringLiteral("*");
    // Counts windows shown: one per SetSudo while logged out, and one per refused DoLogin that
    // asked for the window.
    int dialogs = 0;
    QList<std::pair<QString, QString>> logins;  // pairs given to DoLogin
    QString command;

    // Also used by tests to start with a live session before calling the gate.
    void logIn(const QString& u, const QString& p) {
        ready = true;
        user = u;
        password = p;
    }
    // Records the command every time, but shows a window only when logged out; a typed pair that
    // fails check() still counts as a window and leaves the session logged out.
    bool SetSudo(const QString& c) override {
        command = c;
        if (!ready) {
            ++dialogs;
            if (typed && check(typed->first, typed->second)) logIn(typed->first, typed->second);
        }
        return ready;
    }
    // Always ends the current login first, so a refused pair leaves the session logged out even if
    // it was logged in before.
    bool DoLogin(const QString& u, const QString& p, bool showLogin) override {
        logins.append({u, p});
        ready = false;
        user = password = QStringLiteral("*");
        if (check(u, p))
            logIn(u, p);
        else if (showLogin)
            ++dialogs;
        return ready;
    }
    QString GetUser() const override { return user; }
    QString GetPassword() const override { return password; }

private:
    bool check(const QString& u, const QString& p) const { return u == validUser && p == validPassword; }
};

// Service name under which the gate tests keep the administrator items.
const QString kService = QStringLiteral("Zolvar admin");

class KeychainGates : public ::testing::Test {
protected:
    // Installs this fixture's store through platform::setSecretStore; TearDown sets it back to
    // null so no other test sees it.
    void SetUp() override { platform::setSecretStore(store); }
    void TearDown() override { platform::setSecretStore(nullptr); }

    // The login an item holds.
    static std::pair<QString, QString> loginOf(const FakeStore::Stored& s) {
        // Reverses FakeStore::put; it throws Failure when either value does not decipher, as the
        // cipher tests show.
        return {Keychain::zDoDecryptCredentials(s.item.account),
                Keychain::zDoDecryptCredentials(QString::fromLatin1(s.secret))};
    }
    std::pair<QString, QString> valid() const { return {session.validUser, session.validPassword}; }

    // Declaration order matters: session is declared before keychain, so it is already constructed
    // when keychain is built from it.
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    FakeSession session;
    Keychain keychain{session};
};

// ---- the cipher ----

class CipherTest : public ::testing::Test {
protected:
    // SetCipher is a static call whose setting outlives a test; empty key and suffix restore the
    // built-in ones.
    void TearDown() override { Keychain::SetCipher(QString(), QString()); }
};

TEST_F(CipherTest, RoundTripGivesBackExactlyTheTextInOneLineAndTheSameEachTime) {
    // Covers the empty text, lengths one and seven to nine, shell metacharacters, non-Latin
    // characters including one outside the BMP, control characters and a long text.
    const QString texts[] = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("seven77"),
        QStringLiteral("eight888"),
        QStringLiteral("nine99999"),
        QStringLiteral("it's \"quoted\" $HOME `id` \\"),
        QStringLiteral("J\u00e9r\u00f4me \u00dcnic\u00f6de \u65e5\u672c \U0001F511"),
        QStringLiteral("line\nbreak\r\tand\0nul"),
        QString(300, QLatin1Char('x')) + QStringLiteral("end"),
    };
    for (const QString& text : texts) {
        const QString enciphered = Keychain::zDoEncryptCredentials(text);
        const std::string shown = text.toStdString();
        // The enciphered form must fit on one line, with no CR or LF.
        EXPECT_FALSE(enciphered.contains(QLatin1Char('\n')) || enciphered.contains(QLatin1Char('\r'))) << shown;
        // Texts of two characters or fewer are skipped here because they could turn up in the
        // output by chance.
        if (text.size() > 2) {
            EXPECT_FALSE(enciphered.contains(text)) << shown;
        }
        // The cipher is deterministic: the same text gives the same output on every call, which
        // comparing stored items and known answers needs.
        EXPECT_EQ(Keychain::zDoEncryptCredentials(text), enciphered) << shown;
        EXPECT_EQ(Keychain::zDoDecryptCredentials(enciphered), text);
    }
}

// Items saved by an earlier run must stay readable: the mode, padding, key and suffix are
// fixed by what is already stored.
TEST_F(CipherTest, KnownAnswersOfTheBuiltInKeyAndSuffix) {
    EXPECT_EQ(Keychain::zDoEncryptCredentials(QStringLiteral("zolvaradmin")),
              QStringLiteral("jmHR0+hQ0a8lSoxlKDaLjHbcCSP4RntW"));
    // Even the empty text enciphers to a non-empty string.
    EXPECT_EQ(Keychain::zDoEncryptCredentials(QString()), QStringLiteral("rXC7vlVOGcRj48RFpCsyce=="));
    EXPECT_EQ(Keychain::zDoDecryptCredentials(QStringLiteral("jmHR0+hQ0a8lSoxlKDaLjHbcCSP4RntW")),
              QStringLiteral("zolvaradmin"));
}

TEST_F(CipherTest, TextsThatDoNotDecipherFail) {
    const QString good = Keychain::zDoEncryptCredentials(QStringLiteral("zolvaradmin"));
    QString flipped = good;
    // Replaces one character with a different Base64 letter, so the text stays Base64 but no
    // longer matches.
    flipped[10] = flipped[10] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // Deciphers to fewer characters than the suffix has.
    Keychain::SetCipher(QString(), QStringLiteral("ab"));
    const QString tooShort = Keychain::zDoEncryptCredentials(QStringLiteral("abc"));
    // Made with another key.
    Keychain::SetCipher(QStringLiteral("another key 1234"), QString());
    const QString foreign = Keychain::zDoEncryptCredentials(QStringLiteral("zolvaradmin"));
    // Restores the defaults before the checks, so every case, including the two made under other
    // settings, is deciphered with the built-in key and suffix.
    Keychain::SetCipher(QString(), QString());

    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"empty", QString()},
        {"not Base64", QStringLiteral("%%%%not base64%%%")},
        {"not whole blocks", QStringLiteral("AAAAAAAAAA==")},
        {"changed", flipped},
        {"cut short", good.left(12)},
        {"too short", tooShort},
        {"another key", foreign},
        {"plain text", QStringLiteral("zolvaradmin")},
    };
    // Each case must raise Failure; returning empty or garbled text would fail the test.
    for (const auto& c : cases) EXPECT_THROW(Keychain::zDoDecryptCredentials(c.text), Failure) << c.what;
}

TEST_F(CipherTest, KeyAndSuffixInForceAreUsedAndEmptyOnesKeepTheDefaults) {
    const QString builtIn = Keychain::zDoEncryptCredentials(QStringLiteral("admin"));
    // SetCipher takes the key first and the suffix second; an empty argument keeps that part's
    // default.
    Keychain::SetCipher(QStringLiteral("0123456789abcdef"), QString());
    const QString otherKey = Keychain::zDoEncryptCredentials(QStringLiteral("admin"));
    EXPECT_NE(otherKey, builtIn);
    // A replaced key changes the output but still round-trips while it is in force.
    EXPECT_EQ(Keychain::zDoDecryptCredentials(otherKey), QStringLiteral("admin"));
    // Changing only the suffix also changes the output.
    Keychain::SetCipher(QString(), QStringLiteral("zzzzzzzz"));
    EXPECT_NE(Keychain::zDoEncryptCredentials(QStringLiteral("admin")), builtIn);
    Keychain::SetCipher(QString(), QString());
    // With both reset, the output matches the built-in one exactly again.
    EXPECT_EQ(Keychain::zDoEncryptCredentials(QStringLiteral("admin")), builtIn);
}

TEST_F(CipherTest, KeyAndSuffixAreSettingsReadAtStartUp) {
    // Gives the test its own profile, whose prefs file is written below before the app starts.
    TestProfile profile;
    {
        QFile f(profile.prefsPath(QStringLiteral("Zolvar.dat")));
        QDir().mkpath(QFileInfo(f).path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Settings are written one per line, each name followed by its value on the next line.
        f.write("inited\ntrue\nVersion\n1700\nkeychainkey\n0123456789abcdef\nkeychainsuffix\nsuffixes\n");
    }
    ZolvarApp app;
    // firstrun must read keychainkey and keychainsuffix and put them in force; the next lines
    // compare the result with SetCipher called on the same values.
    ASSERT_TRUE(app.firstrun());
    const QString fromSettings = Keychain::zDoEncryptCredentials(QStringLiteral("admin"));
    Keychain::SetCipher(QStringLiteral("0123456789abcdef"), QStringLiteral("suffixes"));
    EXPECT_EQ(fromSettings, Keychain::zDoEncryptCredentials(QStringLiteral("admin")));
}

// ---- the login gates ----

TEST_F(KeychainGates, NoItemShowsTheLoginWindowAndKeepsTheLoginEnciphered) {
    session.typed = valid();
    // The gate reports 1 on a successful login and 0 otherwise.
    EXPECT_EQ(keychain.SetKeychainSudo(QStringLiteral("/bin/true"), kService), 1);
    EXPECT_EQ(session.dialogs, 1);
    EXPECT_EQ(session.command, QStringLiteral("/bin/true"));
    ASSERT_EQ(store->of(kService).size(), 1);
    const FakeStore::Stored s = store->of(kService).first();
    // The stored account and secret must not hold the plain user or password.
    EXPECT_NE(s.item.account, session.validUser);
    EXPECT_FALSE(s.secret.contains(session.validPassword.toUtf8()));
    EXPECT_EQ(loginOf(s), valid());

    // A later run logs in from it without the window.
    FakeSession later;
    Keychain laterKeychain(later);
    EXPECT_EQ(laterKeychain.SetKeychainSudo(QStringLiteral("/bin/true"), kService), 1);
    EXPECT_EQ(later.dialogs, 0);
    EXPECT_TRUE(later.ready);
    EXPECT_EQ(later.logins, (QList<std::pair<QString, QString>>{valid()}));
    // Logging in from the item adds no second one.
    EXPECT_EQ(store->stored.size(), 1);
}

TEST_F(KeychainGates, CancelledLoginStoresNothing) {
    // Nothing is typed, so the window counts as cancelled.
    EXPECT_EQ(keychain.SetKeychainSudo(QStringLiteral("/bin/true"), kService), 0);
    EXPECT_EQ(session.dialogs, 1);
    EXPECT_TRUE(store->stored.isEmpty());
}

TEST_F(KeychainGates, RefusedItemEndsTheSessionAsksAndReplacesTheItem) {
    // The session is live, but the stored password is out of date.
    session.logIn(session.validUser, session.validPassword);
    store->put(kService, session.validUser, QStringLiteral("old password"));
    session.typed = valid();
    EXPECT_EQ(keychain.SetKeychainSudo(QStringLiteral("/bin/true"), kService), 1);
    // The stored pair was tried (ending the session), then the window was shown.
    EXPECT_EQ(session.logins,
              (QList<std::pair<QString, QString>>{{session.validUser, QStringLiteral("old password")}}));
    EXPECT_EQ(session.dialogs, 1);
    // The refused item is replaced, not joined by a second one.
    ASSERT_EQ(store->stored.size(), 1);
    EXPECT_EQ(loginOf(store->stored.first()), valid());
}

TEST_F(KeychainGates, WithoutASecretStoreTheGateIsThePlainLoginAndKeepsNothing) {
    // The store claims to be absent even though it holds a valid item, so the gate must ignore
    // that item.
    store->present = false;
    store->put(kService, session.validUser, session.validPassword);
    session.typed = valid();
    EXPECT_EQ(keychain.SetKeychainSudo(QStringLiteral("/bin/true"), kService), 1);
    EXPECT_EQ(session.dialogs, 1);
    // The valid item was never tried.
    EXPECT_TRUE(session.logins.isEmpty());
    EXPECT_EQ(store->stored.size(), 1);

    FakeSession other;
    // Without a store and without a window, the quiet gate has no way to log in.
    EXPECT_EQ(Keychain(other).SetKeychainSudoQuietly(QString(), kService), 0);
    EXPECT_TRUE(other.logins.isEmpty());
}

TEST_F(KeychainGates, QuietGateOnlyTriesTheStoredLogin) {
    const auto quietly = [&] { return keychain.SetKeychainSudoQuietly(QStringLiteral("unused"), kService); };
    // No item: nothing tried, nothing shown, the session stays.
    session.logIn(session.validUser, session.validPassword);
    EXPECT_EQ(quietly(), 0);
    EXPECT_TRUE(session.logins.isEmpty());
    EXPECT_TRUE(session.ready);

    // An item of another service is never considered.
    store->put(QStringLiteral("another service"), session.validUser, session.validPassword);
    EXPECT_EQ(quietly(), 0);
    EXPECT_TRUE(session.logins.isEmpty());

    // The wrong pair is tried once, and because DoLogin ends the live login first, the session
    // drops.
    store->put(kService, session.validUser, QStringLiteral("wrong"));
    EXPECT_EQ(quietly(), 0);
    EXPECT_EQ(session.logins.size(), 1);
    EXPECT_FALSE(session.ready);

    // Cleared first because only the first item of a service is read, and otherwise the wrong pair
    // would still come first.
    store->stored.clear();
    store->put(kService, session.validUser, session.validPassword);
    EXPECT_EQ(quietly(), 1);
    EXPECT_TRUE(session.ready);
    // The quiet gate never opens a window, even after a refusal.
    EXPECT_EQ(session.dialogs, 0);
    // A successful quiet login neither adds nor rewrites any item.
    EXPECT_EQ(store->stored.size(), 1);
}

TEST_F(KeychainGates, ItemsThatDoNotDecipherArePassedOverAndNeverTried) {
    const QByteArray goodSecret = Keychain::zDoEncryptCredentials(session.validPassword).toLatin1();
    const QString goodAccount = Keychain::zDoEncryptCredentials(session.validUser);
    // Three unusable items: an account that does not decipher, a secret that does not decipher,
    // and an empty secret.
    store->putRaw(kService, QStringLiteral("foreign account"), goodSecret);
    store->putRaw(kService, goodAccount, "damaged secret");
    store->putRaw(kService, goodAccount, QByteArray());
    session.logIn(session.validUser, session.validPassword);

    // No DoLogin is called, so the live session is not ended.
    EXPECT_FALSE(keychain.KeyChainRetrieveCredentials(kService, *store));
    EXPECT_TRUE(session.logins.isEmpty());
    EXPECT_TRUE(session.ready);  // the session stays as it was
    EXPECT_EQ(keychain.SetKeychainSudoQuietly(QString(), kService), 0);
    EXPECT_TRUE(session.logins.isEmpty());

    // A good item after them is the one used.
    store->put(kService, session.validUser, session.validPassword);
    // The good item comes after the broken ones, yet it is found and tried once.
    EXPECT_EQ(keychain.SetKeychainSudoQuietly(QString(), kService), 1);
    EXPECT_EQ(session.logins, (QList<std::pair<QString, QString>>{valid()}));
}

TEST_F(KeychainGates, OfTwoItemsOfAServiceOnlyTheFirstIsReadOrDeleted) {
    store->put(kService, session.validUser, session.validPassword);
    store->put(kService, QStringLiteral("second"), QStringLiteral("second pw"));
    store->put(QStringLiteral("other"), QStringLiteral("x"), QStringLiteral("y"));

    // KeyChainItemGet only reports whether the service has an item.
    EXPECT_TRUE(keychain.KeyChainItemGet(kService, *store));
    EXPECT_FALSE(keychain.KeyChainItemGet(QStringLiteral("none"), *store));
    EXPECT_TRUE(keychain.KeyChainRetrieveCredentials(kService, *store));
    EXPECT_EQ(session.logins, (QList<std::pair<QString, QString>>{valid()}));
    // A single secret read shows the second item was never looked at.
    EXPECT_EQ(store->secretReads, 1);

    // Each call removes only the first item of the service; once none are left it returns false,
    // and items of other services stay.
    EXPECT_TRUE(keychain.KeyChainDeleteCredentials(kService, *store));
    ASSERT_EQ(store->of(kService).size(), 1);
    EXPECT_EQ(loginOf(store->of(kService).first()).first, QStringLiteral("second"));
    EXPECT_TRUE(keychain.KeyChainDeleteCredentials(kService, *store));
    EXPECT_FALSE(keychain.KeyChainDeleteCredentials(kService, *store));
    EXPECT_EQ(store->stored.size(), 1);
}

TEST_F(KeychainGates, SaveRemovesTheSameAccountThenTheFirstOtherItemOfTheService) {
    store->put(kService, QStringLiteral("first"), QStringLiteral("a"));
    store->put(kService, session.validUser, QStringLiteral("old"));
    store->put(kService, QStringLiteral("third"), QStringLiteral("c"));
    store->put(QStringLiteral("other"), session.validUser, QStringLiteral("kept"));
    session.logIn(session.validUser, session.validPassword);

    // Of the service's items, the one with the same account goes, then the first remaining one
    // ("first"); the new login is added at the end.
    keychain.KeyChainSaveCredentials(kService, *store);

    QList<std::pair<QString, QString>> left;
    for (const FakeStore::Stored& s : store->of(kService)) left.append(loginOf(s));
    EXPECT_EQ(left, (QList<std::pair<QString, QString>>{{QStringLiteral("third"), QStringLiteral("c")}, valid()}));
    ASSERT_EQ(store->of(QStringLiteral("other")).size(), 1);
    // An item of another service with the same account is left alone.
    EXPECT_EQ(loginOf(store->of(QStringLiteral("other")).first()).second, QStringLiteral("kept"));
}

TEST_F(KeychainGates, RetrieveAndDeleteSwallowStoreFailuresTheOthersPassThemOn) {
    // Put before failing is set, since put does not check it.
    store->put(kService, session.validUser, session.validPassword);
    store->failing = true;
    // Retrieve and delete turn a store failure into false without trying any login.
    EXPECT_FALSE(keychain.KeyChainRetrieveCredentials(kService, *store));
    EXPECT_FALSE(keychain.KeyChainDeleteCredentials(kService, *store));
    EXPECT_TRUE(session.logins.isEmpty());
    EXPECT_THROW(keychain.KeyChainItemGet(kService, *store), Failure);
    // A live login is needed so that saving has something to store.
    session.logIn(session.validUser, session.validPassword);
    EXPECT_THROW(keychain.KeyChainSaveCredentials(kService, *store), Failure);
}

// The store bound to the program's own session reaches its login window.
class WindowlessSession : public AdminSession {
public:
    // Counts calls to GetLogin; no window opens and nobody logs in, so the gate returns 0.
    int windows = 0;

protected:
    void GetLogin() override { ++windows; }
};

TEST(KeychainOnAdminSession, GateAsksTheSessionsLoginWindow) {
    platform::setSecretStore(std::make_shared<platform::NoSecretStore>());
    WindowlessSession session;
    Keychain keychain(session);
    EXPECT_EQ(keychain.SetKeychainSudo(QStringLiteral("/usr/bin/true"), kService), 0);
    EXPECT_EQ(session.windows, 1);
    // The command given to the gate reaches the session's DetailsCommand.
    EXPECT_EQ(session.DetailsCommand, QStringLiteral("/usr/bin/true"));
    EXPECT_EQ(keychain.SetKeychainSudoQuietly(QString(), kService), 0);
    // The quiet gate opened no further window.
    EXPECT_EQ(session.windows, 1);
    // Cleared by hand, since a plain TEST has no TearDown.
    platform::setSecretStore(nullptr);
}

TEST(NoSecretStore, HoldsNothingAndRefusesToKeepAnything) {
    platform::NoSecretStore none;
    EXPECT_FALSE(none.hasDefault());
    EXPECT_TRUE(none.items().isEmpty());
    // A store that keeps nothing raises Failure when asked to add.
    EXPECT_THROW(none.add(kService, QStringLiteral("a"), "b"), Failure);
}

}  // namespace
