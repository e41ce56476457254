#pragma once
// An administrator's login name and password kept, enciphered, as a generic-password item
// of the user's secret store, and the two login gates that use it: SetKeychainSudo tries
// the stored login, falls back to the login window and keeps a login that succeeded;
// SetKeychainSudoQuietly only tries the stored login.
//
// The cipher makes the stored values unreadable at a glance only; what protects them is
// the secret store. Its key and suffix are settings ("keychainkey", "keychainsuffix")
// whose defaults are built in.

#include <QString>
#include <memory>

class AdminSession;

namespace platform {
class SecretStore;
}

class Keychain {
public:
    // What the store needs of the administrator session.
    class Session {
    public:
        virtual ~Session() = default;
        // Asks in the login window when nobody is logged in; whether somebody is afterwards.
        virtual bool SetSudo(const QString& command) = 0;
        // Ends any session, then checks the pair (with the window when showLogin).
        virtual bool DoLogin(const QString& user, const QString& password, bool showLogin) = 0;
        virtual QString GetUser() const = 0;
        virtual QString GetPassword() const = 0;
    };

    // Bound to that administrator session (it must outlive this object).
    explicit Keychain(AdminSession& session);
    explicit Keychain(Session& session);
    ~Keychain();
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

    // The entry points, on the store in force (platform::secretStore()). 1 when an
    // administrator is logged in at the end, 0 when not. Without a secret store the first
    // is the plain login gate and keeps nothing; the second gives 0.
    qint64 SetKeychainSudo(const QString& command, const QString& service);
    // Never shows the login window and never stores anything; command is not used.
    qint64 SetKeychainSudoQuietly(const QString& command, const QString& service);

    // Whether keychain holds an item of that service.
    bool KeyChainItemGet(const QString& service, platform::SecretStore& keychain);
    // Logs in from the first item of that service that deciphers (items that do not are
    // passed over); whether that login succeeded. Never throws.
    bool KeyChainRetrieveCredentials(const QString& service, platform::SecretStore& keychain);
    // Replaces the stored item of that service with the session's login.
    void KeyChainSaveCredentials(const QString& service, platform::SecretStore& keychain);
    // Removes the first item of that service; whether one was removed. Never throws.
    bool KeyChainDeleteCredentials(const QString& service, platform::SecretStore& keychain);

    // One line of Base64: the credential with the suffix, enciphered with the key.
    // Enciphering the same text twice gives the same result.
    static QString zDoEncryptCredentials(const QString& text);
    // The credential back, exactly. Throws Failure when text was not made by
    // zDoEncryptCredentials with the key and suffix in force (damaged, foreign, too short).
    static QString zDoDecryptCredentials(const QString& text);

    // The built-in key and suffix, and the ones in force (an empty value keeps the default).
    static const QString kDefaultKey;
    static const QString kDefaultSuffix;
    static void SetCipher(const QString& key, const QString& suffix);

private:
    std::unique_ptr<Session> own_;
    Session& session_;
};
