#pragma once
// The user's secret store: where the desktop keeps passwords for its programs, locked
// with the user's login. On Linux it is the Secret Service that GNOME Keyring, KWallet
// and others provide over D-Bus, reached through libsecret; where none runs, a store that
// holds nothing stands in. Tests install their own.
//
// The program keeps generic-password items in it: each has a service name and an account
// name (both texts, searchable) and password data (the secret, bytes).

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace platform {

class SecretStore {
public:
    struct Item {
        QString service;
        QString account;
        QString id;  // the store's own name for the item (a D-Bus object path)
    };

    virtual ~SecretStore() = default;
    // Whether there is a default store to keep items in (the user's login keyring).
    // Never throws: a store that cannot be reached has no default.
    virtual bool hasDefault() = 0;
    // The program's generic-password items, oldest first.
    virtual QList<Item> items() = 0;
    // The password data of that item; nothing when it is gone or cannot be read.
    virtual std::optional<QByteArray> secret(const Item& item) = 0;
    // Adds an item to the default store (one of the same service and account is replaced).
    virtual void add(const QString& service, const QString& account, const QByteArray& secret) = 0;
    // Removes that item; whether it was removed.
    virtual bool remove(const Item& item) = 0;
    // Removes every item of that service and account; how many were removed.
    virtual int removeMatching(const QString& service, const QString& account) = 0;
};

// The store where there is none: no default, no items; nothing can be added.
class NoSecretStore : public SecretStore {
public:
    bool hasDefault() override { return false; }
    QList<Item> items() override { return {}; }
    std::optional<QByteArray> secret(const Item&) override { return std::nullopt; }
    void add(const QString& service, const QString& account, const QByteArray& secret) override;
    bool remove(const Item&) override { return false; }
    int removeMatching(const QString&, const QString&) override { return 0; }
};

// The store in force: the desktop's Secret Service where the program was built with
// libsecret, else the empty one.
SecretStore& secretStore();
// Replaces the store in force (tests); null brings the real one back.
void setSecretStore(std::shared_ptr<SecretStore> store);

}  // namespace platform
