#pragma once
// A relayed push payload shown as a desktop notification (org.freedesktop.Notifications),
// opened with the push key the pairing stored.

#include <QJsonObject>
#include <QObject>
#include <optional>

class PushNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the payload off the GUI thread and posts it; false through done when it does not open.
    void show(const QString& payload);

    // The notification's title and body from an opened payload.
    static std::pair<QString, QString> texts(const QJsonObject& opened);

signals:
    void done(bool shown);
};
