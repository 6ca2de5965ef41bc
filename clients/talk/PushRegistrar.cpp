#include "PushRegistrar.h"

#include "ParvoxKit/Core/Diag.h"
#include "ParvoxKit/Core/ErrorText.h"
#include "ParvoxKit/Core/PushRelay.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

using namespace ParvoxKit;

void PushRegistrar::refresh(ParvoxAPI api)
{
    // Not configured: nothing to do, and no thread started for it.
    if (!PushRelay::url(QSettings())) {
        emit refreshed(false);
        return;
    }
    doRefresh(std::move(api));
}

namespace {

struct Synced {
    std::optional<PushRelay::Registration> current;
    QString error; // empty when the sync went through
};

// Never throws: QCoro::waitFor would spin for ever on an exception.
QCoro::Task<Synced> syncQuietly(SettingsFile settings)
{
    Synced synced;
    try {
        synced.current = co_await PushRelay::sync(settings, PushRegistrar::platform(), std::nullopt, std::nullopt);
        // An update returns nothing: the stored one still holds, and the server may have missed it.
        if (!synced.current)
            synced.current = PushRelay::registration();
    } catch (...) {
        synced.error = errorText(std::current_exception());
    }
    co_return synced;
}

// The sync reads and writes the secret store, which blocks: its own thread and event loop.
Synced syncOffThread(SettingsFile settings)
{
    return QCoro::waitFor(syncQuietly(std::move(settings)));
}

} // namespace

QCoro::Task<> PushRegistrar::doRefresh(ParvoxAPI api)
{
    QPointer<PushRegistrar> self(this);
    bool registered = false;
    const Synced synced = co_await QtConcurrent::run(syncOffThread, SettingsFile::of(QSettings()));
    if (!synced.error.isEmpty()) {
        Diag::log(QStringLiteral("Synchronisation avec le relais de push : %1").arg(synced.error));
    } else if (synced.current) {
        try {
            co_await api.setPushRegistration(*synced.current);
            registered = true;
            Diag::log(QStringLiteral("Inscription au relais de push à jour"));
        } catch (...) {
            Diag::log(QStringLiteral("Inscription au relais non transmise au Mac : %1").arg(errorText(std::current_exception())));
        }
    }
    if (self)
        emit self->refreshed(registered);
}
