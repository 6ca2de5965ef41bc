/*
 * Opens an encrypted push payload and shows it as a desktop notification over D-Bus. show()
 * decrypts on a worker, then stops at an unreadable payload, a malformed alert or an active mute;
 * otherwise notify() asks the service what it supports and sends the text in a suitable form. Each
 * path ends in one done signal, with an empty text when there is no problem to report, unless the
 * notifier is destroyed first.
 */
#include "PushNotifier.h"

#include "MuteSetting.h"

#include "ParvoxKit/Core/Brand.h"
#include "ParvoxKit/Core/Diag.h"
#include "ParvoxKit/Core/Keychain.h"
#include "ParvoxKit/Core/DisplayText.h"
#include "ParvoxKit/Core/PushAlert.h"
#include "ParvoxKit/Core/PushRelay.h"

#include <QCoro/QCoroFuture>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

using namespace ParvoxKit;

// Gives a usable pair for any payload: a malformed one becomes an empty alert, and an empty title
// is replaced by the default brand name. show() has already refused malformed ones by then.
std::pair<QString, QString> PushNotifier::texts(const QJsonObject& opened)
{
    const PushAlert alert = PushAlert::fromPayload(opened).value_or(PushAlert{});
    return {alert.title.isEmpty() ? Brand::defaultName() : alert.title, alert.body};
}

// Always plain: what the reader sees is the text itself, never links, images or a reordered line.
QString PushNotifier::shownBody(const QString& body, bool markup)
{
    // Escaping comes last, so that it covers the final text. For a server with markup, "a < b & c"
    // becomes "a &lt; b &amp; c"; for one without, it stays as it is, since the entities would be
    // shown literally.
    const QString plain = displayText(body);
    return markup ? plain.toHtmlEscaped() : plain;
}

QString PushNotifier::unreadableText()
{
    return QStringLiteral("Notification illisible : elle ne s’ouvre pas avec la clé de cet appareil.");
}

QString PushNotifier::refusedText()
{
    return QStringLiteral("Notification refusée : ses champs n’ont pas le type attendu.");
}

QString PushNotifier::noServiceText()
{
    return QStringLiteral("Notification non affichée : le bureau n’a pas de service de notifications.");
}

void PushNotifier::show(const QString& payload)
{
    QPointer<PushNotifier> self(this);
    // The Keychain read blocks, so it happens on the worker together with the decryption.
    auto opening = QtConcurrent::run([payload] { return PushRelay::open(payload, Keychain::load(Keychain::pushKeyAccount)); });
    // The coroutine takes its values as parameters, which are copied into its frame. Captures
    // would belong to the lambda, a temporary that is gone once the first wait suspends.
    [](QPointer<PushNotifier> self, QFuture<std::optional<QJsonObject>> opening) -> QCoro::Task<> {
        const std::optional<QJsonObject> opened = co_await opening;
        if (!self)
            co_return;
        if (!opened) {
            Diag::log(unreadableText());
            emit self->done(unreadableText());
            co_return;
        }
        if (!PushAlert::fromPayload(*opened)) {
            Diag::log(refusedText());
            emit self->done(refusedText());
            co_return;
        }
        // Muted means no alert of any kind, whatever the relay delivered.
        if (MuteSetting::active()) {
            // Tested after opening, so a payload that cannot be read is still reported while
            // muted. A muted alert counts as handled: done carries no text.
            Diag::log(QStringLiteral("Notification non affichée : sourdine"));
            emit self->done(QString());
            co_return;
        }
        self->notify(texts(*opened));
    }(self, std::move(opening));
}

void PushNotifier::notify(std::pair<QString, QString> texts)
{
    // A server that takes markup in bodies would read "<" and "&" as its own.
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                      QStringLiteral("/org/freedesktop/Notifications"),
                                                      QStringLiteral("org.freedesktop.Notifications"),
                                                      QStringLiteral("GetCapabilities"));
    // Asked anew for each notification, without blocking. The watcher is a child of this object,
    // so the answer is dropped if the notifier goes first.
    auto* asked = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask), this);
    QObject::connect(asked, &QDBusPendingCallWatcher::finished, this, [this, asked, texts] {
        asked->deleteLater();
        // A failed query counts as no capabilities: the body goes out unescaped and Notify is
        // still tried. If there is no service at all, that second call fails and reports it.
        const QStringList capabilities = asked->isError() ? QStringList() : asked->reply().arguments().value(0).toStringList();
        const QString title = displayText(texts.first);
        const QString body = shownBody(texts.second, capabilities.contains(QStringLiteral("body-markup")));
        QPointer<PushNotifier> self(this);
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                           QStringLiteral("/org/freedesktop/Notifications"),
                                                           QStringLiteral("org.freedesktop.Notifications"),
                                                           QStringLiteral("Notify"));
        // The argument types must match the method's signature, hence 0u for an unsigned id. Zero
        // replaces no earlier notification, and -1 leaves the display time to the server.
        call << QStringLiteral("parvox-talk") << 0u << QStringLiteral("org.parvox.ParvoxTalk") << title << body
             << QStringList() << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("org.parvox.ParvoxTalk")}}
             << -1;
        // Done once the service has answered, so that a caller may quit right after.
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), self);
        // The notifier is the connection's context, so this runs only while it exists, and self is
        // valid inside.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, self, [self, watcher] {
            watcher->deleteLater();
            if (watcher->isError()) {
                Diag::log(QStringLiteral("%1 (%2)").arg(noServiceText(), watcher->error().name()));
                emit self->done(noServiceText());
            } else {
                emit self->done(QString());
            }
        });
    });
}
