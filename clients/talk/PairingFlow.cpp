/*
 * Takes a pairing from a link, a link file or a typed code to a stored token and reports each
 * outcome as a signal. The three entry points check their input and meet in doPair; restore and
 * forget run coroutines of their own. Each coroutine hands blocking work to a worker, resumes on
 * this object's thread, and must check its QPointer before touching a member, since the object may
 * have gone during the wait. Busy state and error text live here for a page to read, and both
 * signal only real changes.
 */
#include "PairingFlow.h"

#include "MuteSetting.h"

#include "ParvoxKit/Core/Channels.h"
#include "ParvoxKit/Core/Diag.h"
#include "ParvoxKit/Core/ErrorText.h"
#include "ParvoxKit/Core/Keychain.h"
#include "ParvoxKit/Core/Pairing.h"
#include "ParvoxKit/Core/ParvoxError.h"
#include "ParvoxKit/Core/PushRelay.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QSysInfo>
#include <QtConcurrent/QtConcurrentRun>

using namespace ParvoxKit;

PairingFlow::PairingFlow(QObject* parent) : QObject(parent) {}

void PairingFlow::setBusy(bool busy)
{
    // Setting the same value again emits nothing, so listeners hear one signal per change.
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

// An empty text clears the error. The same text twice emits once, which is why doPair clears
// first: a second identical failure then goes from "" to the text and is announced again.
void PairingFlow::setError(const QString& error)
{
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged(error);
}

void PairingFlow::restore()
{
    // The coroutine goes on after its task is dropped; the answer comes as paired or needsPairing.
    doRestore();
}

QCoro::Task<> PairingFlow::doRestore()
{
    QPointer<PairingFlow> self(this);
    const std::optional<QString> token = co_await QtConcurrent::run([] { return Keychain::load(Keychain::tokenAccount); });
    if (!self)
        co_return;
    const std::optional<QUrl> server = Pairing::server(QSettings());
    // Half a pairing counts as none: a token without a server, or a server without a token, leads
    // to needsPairing.
    if (token && server) {
        emit paired(ParvoxAPI(server, token));
        co_return;
    }
    emit needsPairing();
}

void PairingFlow::forget()
{
    doForget();
}

QString PairingFlow::forgottenText()
{
    return QStringLiteral("Le Mac ne reconnaît plus cet appareil (révoqué ou oublié). Affichez un nouveau code "
                          "d’appairage sur le Mac, puis collez son lien ou tapez son code ici.");
}

QCoro::Task<> PairingFlow::doForget()
{
    QPointer<PairingFlow> self(this);
    const auto erase = [] {
        for (QLatin1String account : {Keychain::tokenAccount, Keychain::pushKeyAccount, Keychain::pushRegistrationAccount})
            Keychain::remove(account);
    };
    co_await QtConcurrent::run(erase); // named: see doPair
    if (!self)
        co_return;
    QSettings settings;
    for (QLatin1String key : {Pairing::serverKey, Pairing::agentNameKey, Pairing::macNameKey, Channels::listKey,
                              Channels::selectedKey, PushRelay::urlKey})
        settings.remove(key);
    MuteSetting::save(false, std::nullopt); // the old device's mute is not the next one's
    Diag::log(QStringLiteral("Appairage oublié : le Mac ne reconnaît plus l’appareil"));
    // The reason is set before the signal, so a page opened in answer to needsPairing can already
    // read it.
    setError(forgottenText());
    emit needsPairing();
}

void PairingFlow::pairWithLink(const QString& text)
{
    const std::optional<Pairing::Link> link = Pairing::parse(text.trimmed());
    if (!link)
        return setError(QStringLiteral("Lien d’appairage invalide : il commence par parvox://pair?"));
    // A link brings a secret and no code; the Mac's name in it is only a fallback for the one in
    // the answer.
    doPair(link->server, std::nullopt, link->secret, link->macName);
}

void PairingFlow::pairWithLinkFile(const QString& path)
{
    QFile file(path);
    // A link is a short line; a large file is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return setError(QStringLiteral("Impossible de lire le fichier « %1 ».").arg(path));
    const QString text = QString::fromUtf8(file.readAll()).trimmed();
    pairWithLink(text.section(QLatin1Char('\n'), 0, 0));
}

void PairingFlow::pairWithCode(const QString& address, const QString& code)
{
    const std::optional<QUrl> server = Pairing::serverURL(address);
    if (!server)
        return setError(QStringLiteral("Adresse du Mac invalide."));
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return setError(QStringLiteral("Entrez le code affiché sur le Mac."));
    doPair(*server, trimmed, std::nullopt, std::nullopt);
}

// Takes either a code or a secret, the other being none. The order matters: store checked, code
// spent, token kept, settings written, signal sent. A failure at any step is thrown to the one
// handler at the end, which clears busy and shows the text.
QCoro::Task<> PairingFlow::doPair(QUrl server, std::optional<QString> code, std::optional<QString> secret,
                                  std::optional<QString> linkMacName)
{
    // A second request during a pairing is dropped without a message. Nothing is awaited between
    // this test and setBusy, so two quick clicks cannot both get through.
    if (m_busy)
        co_return;
    QPointer<PairingFlow> self(this);
    setBusy(true);
    setError({});
    try {
        // A pairing code is spent by the call: make sure the token will have somewhere to go.
        const bool storeUsable = co_await QtConcurrent::run([] { return Keychain::isUsable(); });
        if (!self)
            co_return;
        if (!storeUsable)
            throw ParvoxError(QStringLiteral("Le trousseau (Secret Service) est absent ou verrouillé : déverrouillez-le, "
                                             "puis appairez."));
        const ParvoxAPI::Paired answer =
            co_await ParvoxAPI(server).pair(code, secret, QStringLiteral("parvox-talk sur %1").arg(QSysInfo::machineHostName()),
                                            QStringLiteral("linux"));
        if (!self)
            co_return;
        const QString token = answer.token;
        // Named, not a temporary in the co_await: GCC 12 destroys a capturing lambda there
        // twice, which freed the token while it was still in use.
        const auto keep = [token] {
            // Reading the token back is the test: a save that did not take shows up as a different
            // or absent value.
            Keychain::save(token, Keychain::tokenAccount);
            return Keychain::load(Keychain::tokenAccount) == token;
        };
        const bool kept = co_await QtConcurrent::run(keep);
        if (!self)
            co_return;
        if (!kept)
            throw ParvoxError(QStringLiteral("Le Mac a accepté l’appairage, mais le jeton n’a pas pu être gardé dans le "
                                             "trousseau. Déverrouillez-le, puis appairez de nouveau."));
        // Reached only once the token is kept, so a pairing that fails earlier leaves the settings
        // as they were.
        QSettings settings;
        Pairing::save(settings, server, answer.agentName, answer.macName ? answer.macName : linkMacName);
        if (answer.push) {
            // Off this thread for the Keychain, which blocks; the settings opened there.
            const auto configure = [push = *answer.push, store = SettingsFile::of(settings)] {
                PushRelay::configure(*store.open(), push.url, push.key);
            };
            co_await QtConcurrent::run(configure); // named for the same reason
        }
        if (!self)
            co_return;
        Diag::log(QStringLiteral("Appairé (appareil %1)").arg(answer.deviceId));
        // Idle before the signal, so a receiver of paired finds the flow no longer busy.
        setBusy(false);
        emit paired(ParvoxAPI(server, token));
    } catch (...) {
        // With the object gone there is nobody to tell, and the exception ends here.
        if (self) {
            setBusy(false);
            setError(errorText(std::current_exception()));
        }
    }
}
