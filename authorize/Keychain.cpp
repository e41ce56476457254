#include "authorize/Keychain.h"

#include <gcrypt.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QScopeGuard>
#include <QStringDecoder>
#include <optional>
#include <utility>

#include "authorize/AdminSession.h"
#include "core/prefs/Settings.h"
#include "platform/Failure.h"
#include "platform/Crypto.h"
#include "platform/SecretStore.h"

using platform::SecretStore;

// Only unreadable at a glance: anyone with the program can read them, which is why both
// can be changed in the settings.
const QString Keychain::kDefaultKey = QString::fromUtf16(settings::KeychainKey.fallback);
const QString Keychain::kDefaultSuffix = QString::fromUtf16(settings::KeychainSuffix.fallback);

namespace {

struct Cipher {
    QString key = Keychain::kDefaultKey;
    QString suffix = Keychain::kDefaultSuffix;
};

Cipher& cipher() {
    static Cipher c;
    return c;
}

constexpr int kBlock = 8;  // Blowfish's block size in bytes

void wipe(QByteArray& bytes) {
    bytes.fill('\0');
    bytes.clear();
}

void wipe(QString& text) {
    text.fill(QLatin1Char('\0'));
    text.clear();
}

Failure notDeciphered() { return Failure(QStringLiteral("The stored login could not be deciphered.")); }

// Blowfish in CBC mode with an all-zero IV, in place: the same text always gives the
// same result, which the save needs to find older items by their enciphered account.
// data is a whole number of blocks.
void blowfish(QByteArray& data, bool encipher) {
    platform::initCrypto();
    gcry_cipher_hd_t h = nullptr;
    gcry_error_t e = gcry_cipher_open(&h, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CBC, 0);
    if (e) throw Failure(QStringLiteral("Blowfish is not available: ") + QString::fromUtf8(gcry_strerror(e)));
    const auto close = qScopeGuard([h] { gcry_cipher_close(h); });
    QByteArray key = cipher().key.toUtf8();
    const auto forgetKey = qScopeGuard([&key] { wipe(key); });
    static const char iv[kBlock] = {};
    if (!(e = gcry_cipher_setkey(h, key.constData(), static_cast<size_t>(key.size()))) &&
        !(e = gcry_cipher_setiv(h, iv, kBlock))) {
        char* d = data.data();
        const auto n = static_cast<size_t>(data.size());
        e = encipher ? gcry_cipher_encrypt(h, d, n, nullptr, 0) : gcry_cipher_decrypt(h, d, n, nullptr, 0);
    }
    if (e) throw Failure(QStringLiteral("Blowfish failed: ") + QString::fromUtf8(gcry_strerror(e)));
}

// The session the program runs, as the store sees it.
class AdminSessionLink : public Keychain::Session {
public:
    explicit AdminSessionLink(AdminSession& s) : s_(s) {}
    bool SetSudo(const QString& command) override { return s_.SetSudo(command); }
    bool DoLogin(const QString& user, const QString& password, bool showLogin) override {
        return s_.DoLogin(user, password, showLogin);
    }
    QString GetUser() const override { return s_.GetUser(); }
    QString GetPassword() const override { return s_.GetPassword(); }

private:
    AdminSession& s_;
};

// The items of that service, in the store's order. The scan yields to the event loop
// after each item.
QList<SecretStore::Item> matching(SecretStore& keychain, const QString& service) {
    QList<SecretStore::Item> found;
    for (const SecretStore::Item& item : keychain.items()) {
        if (item.service == service) found.append(item);
        QCoreApplication::processEvents();
    }
    return found;
}

struct Login {
    QString user, password;
    Login(QString u, QString p) : user(std::move(u)), password(std::move(p)) {}
    ~Login() {
        wipe(user);
        wipe(password);
    }
    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;
};

// The login an item holds; nothing when it cannot be read or does not decipher.
std::unique_ptr<Login> readItem(SecretStore& keychain, const SecretStore::Item& item) {
    try {
        std::optional<QByteArray> data = keychain.secret(item);
        if (!data) return nullptr;
        const auto forget = qScopeGuard([&data] { wipe(*data); });
        QString user = Keychain::zDoDecryptCredentials(item.account);
        return std::make_unique<Login>(std::move(user), Keychain::zDoDecryptCredentials(QString::fromUtf8(*data)));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

Keychain::Keychain(AdminSession& session) : own_(std::make_unique<AdminSessionLink>(session)), session_(*own_) {}

Keychain::Keychain(Session& session) : session_(session) {}

Keychain::~Keychain() = default;

void Keychain::SetCipher(const QString& key, const QString& suffix) {
    cipher().key = key.isEmpty() ? kDefaultKey : key;
    cipher().suffix = suffix.isEmpty() ? kDefaultSuffix : suffix;
}

QString Keychain::zDoEncryptCredentials(const QString& text) {
    QByteArray data = text.toUtf8() + cipher().suffix.toUtf8();
    const auto forget = qScopeGuard([&data] { wipe(data); });
    // Padding as in PKCS #7: 1 to 8 bytes, each holding their count, so that deciphering
    // gives back exactly what was enciphered.
    const auto pad = static_cast<char>(kBlock - data.size() % kBlock);
    data.append(pad, pad);
    blowfish(data, true);
    return QString::fromLatin1(data.toBase64());
}

QString Keychain::zDoDecryptCredentials(const QString& text) {
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() % kBlock != 0) throw notDeciphered();
    QByteArray data = decoded.decoded;
    const auto forget = qScopeGuard([&data] { wipe(data); });
    blowfish(data, false);
    const int pad = static_cast<unsigned char>(data.back());
    if (pad < 1 || pad > kBlock) throw notDeciphered();
    for (qsizetype i = data.size() - pad; i < data.size(); ++i)
        if (data.at(i) != static_cast<char>(pad)) throw notDeciphered();
    data.chop(pad);
    // The suffix is checked, so that a damaged item or one made with another key is
    // never taken for a login; a text too short to hold it fails the same way.
    const QByteArray suffix = cipher().suffix.toUtf8();
    if (!data.endsWith(suffix)) throw notDeciphered();
    data.chop(suffix.size());
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString result = utf8(data);
    if (utf8.hasError()) throw notDeciphered();
    return result;
}

bool Keychain::KeyChainItemGet(const QString& service, SecretStore& keychain) {
    return !matching(keychain, service).isEmpty();
}

bool Keychain::KeyChainRetrieveCredentials(const QString& service, SecretStore& keychain) {
    try {
        std::unique_ptr<Login> login;
        for (const SecretStore::Item& item : matching(keychain, service))
            if ((login = readItem(keychain, item))) break;
        // No item that deciphers: the session stays as it was.
        if (!login) return false;
        return session_.DoLogin(login->user, login->password, false);
    } catch (...) {
        return false;
    }
}

void Keychain::KeyChainSaveCredentials(const QString& service, SecretStore& keychain) {
    const QString account = zDoEncryptCredentials(session_.GetUser());
    keychain.removeMatching(service, account);
    KeyChainDeleteCredentials(service, keychain);
    keychain.add(service, account, zDoEncryptCredentials(session_.GetPassword()).toLatin1());
}

bool Keychain::KeyChainDeleteCredentials(const QString& service, SecretStore& keychain) {
    try {
        const QList<SecretStore::Item> found = matching(keychain, service);
        return !found.isEmpty() && keychain.remove(found.first());
    } catch (...) {
        return false;
    }
}

qint64 Keychain::SetKeychainSudo(const QString& command, const QString& service) {
    SecretStore& keychain = platform::secretStore();
    if (!keychain.hasDefault()) return session_.SetSudo(command) ? 1 : 0;
    if (KeyChainItemGet(service, keychain) && KeyChainRetrieveCredentials(service, keychain)) return 1;
    if (!session_.SetSudo(command)) return 0;
    KeyChainSaveCredentials(service, keychain);
    return 1;
}

qint64 Keychain::SetKeychainSudoQuietly(const QString&, const QString& service) {
    SecretStore& keychain = platform::secretStore();
    if (!keychain.hasDefault()) return 0;
    if (!KeyChainItemGet(service, keychain)) return 0;
    return KeyChainRetrieveCredentials(service, keychain) ? 1 : 0;
}
