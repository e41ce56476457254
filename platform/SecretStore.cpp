// libsecret's headers come first: GLib names a member "signals", which Qt defines as a
// keyword once its object headers are in.
#ifdef ZOLVAR_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

#include "platform/SecretStore.h"

#include <QHash>
#include <algorithm>

#include "platform/Failure.h"

namespace platform {

void NoSecretStore::add(const QString&, const QString&, const QByteArray&) {
    throw Failure(QStringLiteral("There is no secret store to keep the login in."));
}

#ifdef ZOLVAR_HAVE_LIBSECRET
namespace {

// The Secret Service, through libsecret. An item is one of the program's own schema
// ("xdg:schema" is matched in every search, so other programs' items are never seen),
// with the attributes "class" (always "genp", the generic-password kind), "service" and
// "account"; its secret is the password data.
class SecretServiceStore : public SecretStore {
public:
    bool hasDefault() override;
    QList<Item> items() override;
    std::optional<QByteArray> secret(const Item& item) override;
    void add(const QString& service, const QString& account, const QByteArray& secret) override;
    bool remove(const Item& item) override;
    int removeMatching(const QString& service, const QString& account) override;

    ~SecretServiceStore() override { forget(); }

private:
    // Items of the program's schema with these attributes besides "class" (a null text
    // matches any). The items found are kept for secret() and remove().
    QList<Item> search(const QString& service, const QString& account);
    // The item of that id, from the last search or a new one; null when it is gone.
    SecretItem* find(const Item& item);
    void forget();

    QHash<QString, SecretItem*> found_;  // each holds a reference
};

const char kGenericPassword[] = "genp";

const SecretSchema& schema() {
    static const SecretSchema s = [] {
        SecretSchema r{};
        r.name = "org.zolvar.GenericPassword";
        r.flags = SECRET_SCHEMA_NONE;
        r.attributes[0] = {"class", SECRET_SCHEMA_ATTRIBUTE_STRING};
        r.attributes[1] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        r.attributes[2] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return r;
    }();
    return s;
}

// Owners of what GLib hands out.
template <typename T>
struct GObjectRef {
    T* p = nullptr;
    explicit GObjectRef(T* o = nullptr) : p(o) {}
    ~GObjectRef() {
        if (p) g_object_unref(p);
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    explicit operator bool() const { return p != nullptr; }
};

struct GErrorBox {
    GError* e = nullptr;
    ~GErrorBox() { g_clear_error(&e); }
    QString text() const { return e ? QString::fromUtf8(e->message) : QString(); }
};

// Attribute tables: keys and values point into the byte arrays, which outlive the table.
class Attributes {
public:
    Attributes() : table_(g_hash_table_new(g_str_hash, g_str_equal)) {}
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    void set(const char* name, const QString& value) {
        values_.append(value.toUtf8());
        g_hash_table_insert(table_, const_cast<char*>(name), values_.last().data());
    }
    GHashTable* table() const { return table_; }

private:
    GHashTable* table_;
    QList<QByteArray> values_;
};

QString attribute(GHashTable* attributes, const char* name) {
    const auto* v = static_cast<const char*>(g_hash_table_lookup(attributes, name));
    return v ? QString::fromUtf8(v) : QString();
}

// The shared connection to the service; null (and the reason in err) when none answers.
SecretService* openService(GErrorBox& err) {
    return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err.e);
}

SecretService* connectOrThrow() {
    GErrorBox err;
    SecretService* s = openService(err);
    if (!s) throw Failure(QStringLiteral("The secret store cannot be reached: ") + err.text());
    return s;
}

bool SecretServiceStore::hasDefault() {
    GErrorBox err;
    GObjectRef<SecretService> s(openService(err));
    if (!s) return false;
    GObjectRef<SecretCollection> c(
        secret_collection_for_alias_sync(s.p, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err.e));
    return bool(c);
}

QList<SecretStore::Item> SecretServiceStore::search(const QString& service, const QString& account) {
    GObjectRef<SecretService> s(connectOrThrow());
    Attributes attrs;
    attrs.set("class", QLatin1String(kGenericPassword));
    if (!service.isNull()) attrs.set("service", service);
    if (!account.isNull()) attrs.set("account", account);
    GErrorBox err;
    // A locked keyring is opened the desktop's usual way (it asks for the keyring's password).
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    GList* found = secret_service_search_sync(s.p, &schema(), attrs.table(), flags, nullptr, &err.e);
    forget();
    if (err.e) throw Failure(QStringLiteral("The secret store could not be searched: ") + err.text());

    struct Found {
        Item item;
        guint64 created;
    };
    QList<Found> list;
    for (GList* l = found; l; l = l->next) {
        auto* it = static_cast<SecretItem*>(l->data);
        GHashTable* a = secret_item_get_attributes(it);
        const QString id = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(it)));
        list.append({{attribute(a, "service"), attribute(a, "account"), id}, secret_item_get_created(it)});
        g_hash_table_unref(a);
        if (!found_.contains(id)) found_.insert(id, static_cast<SecretItem*>(g_object_ref(it)));
    }
    g_list_free_full(found, g_object_unref);
    // The service lists in no particular order; the oldest item comes first.
    std::stable_sort(list.begin(), list.end(), [](const Found& x, const Found& y) {
        return x.created != y.created ? x.created < y.created : x.item.id < y.item.id;
    });
    QList<Item> items;
    for (const Found& f : list) items.append(f.item);
    return items;
}

QList<SecretStore::Item> SecretServiceStore::items() { return search(QString(), QString()); }

void SecretServiceStore::forget() {
    for (SecretItem* it : std::as_const(found_)) g_object_unref(it);
    found_.clear();
}

SecretItem* SecretServiceStore::find(const Item& item) {
    if (!found_.contains(item.id)) search(QString(), QString());
    return found_.value(item.id);
}

std::optional<QByteArray> SecretServiceStore::secret(const Item& item) {
    SecretItem* it = find(item);
    if (!it) return std::nullopt;
    GErrorBox err;
    if (!secret_item_load_secret_sync(it, nullptr, &err.e)) return std::nullopt;
    SecretValue* value = secret_item_get_secret(it);
    if (!value) return std::nullopt;  // still locked
    gsize size = 0;
    const gchar* data = secret_value_get(value, &size);
    QByteArray bytes(data, static_cast<qsizetype>(size));
    secret_value_unref(value);
    return bytes;
}

void SecretServiceStore::add(const QString& service, const QString& account, const QByteArray& secret) {
    GObjectRef<SecretService> s(connectOrThrow());
    Attributes attrs;
    attrs.set("class", QLatin1String(kGenericPassword));
    attrs.set("service", service);
    attrs.set("account", account);
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    GErrorBox err;
    const bool stored = secret_service_store_sync(s.p, &schema(), attrs.table(), SECRET_COLLECTION_DEFAULT,
                                                  service.toUtf8().constData(), value, nullptr, &err.e);
    secret_value_unref(value);
    if (!stored) throw Failure(QStringLiteral("The login could not be kept in the secret store: ") + err.text());
}

bool SecretServiceStore::remove(const Item& item) {
    SecretItem* it = find(item);
    if (!it) return false;
    GErrorBox err;
    const bool removed = secret_item_delete_sync(it, nullptr, &err.e);
    if (removed) {
        g_object_unref(it);
        found_.remove(item.id);
    }
    return removed;
}

int SecretServiceStore::removeMatching(const QString& service, const QString& account) {
    int removed = 0;
    for (const Item& item : search(service, account))
        if (remove(item)) ++removed;
    return removed;
}

std::shared_ptr<SecretStore> realStore() { return std::make_shared<SecretServiceStore>(); }

}  // namespace
#else
namespace {
std::shared_ptr<SecretStore> realStore() { return std::make_shared<NoSecretStore>(); }
}  // namespace
#endif

namespace {
std::shared_ptr<SecretStore>& current() {
    static std::shared_ptr<SecretStore> s = realStore();
    return s;
}
}  // namespace

SecretStore& secretStore() { return *current(); }

void setSecretStore(std::shared_ptr<SecretStore> store) { current() = store ? std::move(store) : realStore(); }

}  // namespace platform
