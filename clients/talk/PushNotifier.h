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

    // Opens the payload off the GUI thread and posts it; done tells how it went.
    void show(const QString& payload);

    // The notification's title and body from an opened payload.
    static std::pair<QString, QString> texts(const QJsonObject& opened);

    // The body as the notification service gets it: controls neutralised, escaped for markup.
    static QString shownBody(const QString& body, bool markup);

    static QString unreadableText();
    static QString refusedText();
    static QString noServiceText();

signals:
    // Empty once the desktop has taken the notification; else the French reason.
    void done(const QString& error);

private:
    void notify(std::pair<QString, QString> texts);
};
