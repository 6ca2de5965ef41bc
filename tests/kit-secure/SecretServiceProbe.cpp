/*
 * Reads, plants and locks keyring items through libsecret directly, so tests can check the store
 * from outside. Each call fetches the service or the default collection anew, copies what it needs
 * into Qt types and releases its references. The calls block and discard error details: a failure
 * shows as false, an empty result or nothing stored. Searching and planting share one schema and
 * the same two attributes, so planted items are found again. libsecret comes before the Qt headers
 * because GLib uses names such as signals that Qt defines as macros.
 */
#include <libsecret/secret.h>

#include "SecretServiceProbe.h"

namespace SecretServiceProbe {

namespace {

// Written out again rather than shared with the store, so that a wrong schema in the store shows.
const SecretSchema* kitSchema()
{
    // Static because callers receive a pointer to it. The entry with a null name ends the
    // attribute list.
    static const SecretSchema schema = {
        "org.parvox.kit",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// Returns a reference the caller must release, or null when no service answers. The open session
// is what lets secrets be transferred.
SecretService* service()
{
    return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
}

// Null when the service or its default alias is missing; otherwise the caller owns the reference.
SecretCollection* defaultCollection()
{
    SecretService* secrets = service();
    if (!secrets)
        return nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    g_object_unref(secrets);
    return collection;
}

} // namespace

bool defaultCollectionUnlocked()
{
    SecretCollection* collection = defaultCollection();
    if (!collection)
        return false;
    const bool unlocked = !secret_collection_get_locked(collection);
    g_object_unref(collection);
    return unlocked;
}

QString defaultCollectionPath()
{
    SecretCollection* collection = defaultCollection();
    if (!collection)
        return {};
    // The path belongs to the proxy, so it is copied before the collection is released.
    const QString path = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)));
    g_object_unref(collection);
    return path;
}

QList<Item> items(const QString& account)
{
    QList<Item> found;
    SecretService* secrets = service();
    if (!secrets)
        return found;
    // The name and value pairs end with nullptr, without which the variadic call would read on.
    GHashTable* attributes = secret_attributes_build(kitSchema(), "service", "org.parvox.kit", "account",
                                                     account.toUtf8().constData(), nullptr);
    // SECRET_SEARCH_ALL returns every match, not just the first, which lets tests count
    // duplicates. No unlock flag is given, so locked items are listed without a prompt.
    GList* list = secret_service_search_sync(
        secrets, kitSchema(), attributes,
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, nullptr);
    for (GList* node = list; node; node = node->next) {
        auto* item = SECRET_ITEM(node->data);
        Item entry;
        // Null when the secret could not be loaded, as for a locked item; the entry is still
        // added, with an empty secret.
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            // Copied by length, so bytes that are not text survive unchanged.
            entry.secret = QByteArray(bytes, qsizetype(length));
            secret_value_unref(value);
        }
        GHashTable* itemAttributes = secret_item_get_attributes(item);
        // The looked-up string belongs to the table and must be copied before the table is
        // released.
        entry.service = QString::fromUtf8(static_cast<const char*>(g_hash_table_lookup(itemAttributes, "service")));
        g_hash_table_unref(itemAttributes);
        // An item's object path is "<collection path>/<item id>".
        const QString itemPath = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
        // For example "/a/login/3" gives "/a/login".
        entry.collection = itemPath.left(itemPath.lastIndexOf(u'/'));
        found += entry;
    }
    g_list_free_full(list, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(secrets);
    return found;
}

void store(const QString& account, const QByteArray& secret)
{
    SecretService* secrets = service();
    if (!secrets)
        return;
    GHashTable* attributes = secret_attributes_build(kitSchema(), "service", "org.parvox.kit", "account",
                                                     account.toUtf8().constData(), nullptr);
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    // "planted" is only the visible label; lookups go by the attributes. Failure is silent, so
    // callers confirm with items().
    secret_service_store_sync(secrets, kitSchema(), attributes, SECRET_COLLECTION_DEFAULT, "planted", value,
                              nullptr, nullptr);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(secrets);
}

bool lockDefaultCollection()
{
    SecretService* secrets = service();
    SecretCollection* collection = defaultCollection();
    if (!secrets || !collection)
        return false;
    // The list borrows the collection: freeing it releases only the node, and the reference is
    // dropped separately.
    GList* objects = g_list_append(nullptr, collection);
    const gint locked = secret_service_lock_sync(secrets, objects, nullptr, nullptr, nullptr);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(secrets);
    // The call returns how many objects were locked, and one was passed.
    return locked == 1;
}

} // namespace SecretServiceProbe
