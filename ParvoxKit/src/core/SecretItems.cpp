// libsecret first: its GLib headers use the word "signals", which Qt turns into a macro.
#include <libsecret/secret.h>

#include "SecretItems.h"
#include "ServiceIdentifier.h"

#include <memory>

namespace ParvoxKit::SecretItems {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema value = {
        serviceIdentifier.latin1(),
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;

// The table keeps its own copies of the strings.
Attributes attributes(const QString& account)
{
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(serviceIdentifier.latin1()));
    g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account.toUtf8().constData()));
    return table;
}

// Null when there is no session bus or no Secret Service on it.
std::unique_ptr<SecretService, GObjectDeleter> service()
{
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    std::unique_ptr<GError, ErrorDeleter> error(raw);
    return std::unique_ptr<SecretService, GObjectDeleter>(error ? nullptr : service);
}

} // namespace

std::optional<QString> load(const QString& account)
{
    const auto secrets = service();
    if (!secrets)
        return std::nullopt;
    // No unlock flag: reading must never raise a password prompt, so a locked item reads as empty.
    GError* raw = nullptr;
    GList* items = secret_service_search_sync(secrets.get(), schema(), attributes(account).get(),
                                              SECRET_SEARCH_LOAD_SECRETS, nullptr, &raw);
    std::unique_ptr<GError, ErrorDeleter> error(raw);
    std::optional<QString> result;
    // One item per account: the first readable one decides.
    for (GList* node = items; node; node = node->next) {
        auto* item = SECRET_ITEM(node->data);
        SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
        if (!value)
            continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        if (bytes && g_utf8_validate(bytes, gssize(length), nullptr))
            result = QString::fromUtf8(bytes, qsizetype(length));
        secret_value_unref(value);
        break;
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

void save(const QString& value, const QString& account)
{
    // The old item goes first, so an account never holds two values.
    remove(account);
    const auto secrets = service();
    if (!secrets)
        return;
    const QByteArray bytes = value.toUtf8();
    SecretValue* secret = secret_value_new(bytes.constData(), bytes.size(), "text/plain");
    const QByteArray label = QByteArray(serviceIdentifier.latin1()) + ' ' + account.toUtf8();
    GError* raw = nullptr;
    secret_service_store_sync(secrets.get(), schema(), attributes(account).get(), SECRET_COLLECTION_DEFAULT,
                              label.constData(), secret, nullptr, &raw);
    std::unique_ptr<GError, ErrorDeleter> error(raw);
    secret_value_unref(secret);
}

void remove(const QString& account)
{
    const auto secrets = service();
    if (!secrets)
        return;
    GError* raw = nullptr;
    secret_service_clear_sync(secrets.get(), schema(), attributes(account).get(), nullptr, &raw);
    std::unique_ptr<GError, ErrorDeleter> error(raw);
}

} // namespace ParvoxKit::SecretItems
