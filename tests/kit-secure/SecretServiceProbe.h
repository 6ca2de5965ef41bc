#pragma once
// Looks into the Secret Service past the kit's store, so tests can tell a stored secret from
// an empty read and plant items the store would never write.

#include <QByteArray>
#include <QList>
#include <QString>

namespace SecretServiceProbe {

struct Item {
    QByteArray secret;
    QString service;
    QString collection; // object path
};

bool defaultCollectionUnlocked();
QString defaultCollectionPath();

// The kit's items for an account (service org.parvox.kit), secrets loaded.
QList<Item> items(const QString& account);

// Stores raw bytes under the kit's attributes in the default collection.
void store(const QString& account, const QByteArray& secret);

// Locks the default collection; gnome-keyring cannot unlock it again without a prompt.
bool lockDefaultCollection();

} // namespace SecretServiceProbe
