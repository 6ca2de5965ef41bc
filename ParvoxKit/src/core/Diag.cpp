#include "ParvoxKit/Core/Diag.h"
#include "ServiceIdentifier.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QSettings>
#include <QTime>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <sys/uio.h>
#include <systemd/sd-journal.h>

namespace ParvoxKit::Diag {

namespace {

// The locale's medium time style (hours, minutes, seconds): Qt only offers the long one, which
// adds the time zone, so its zone fields are taken out.
QString timeFormat(const QLocale& locale)
{
    const QString full = locale.timeFormat(QLocale::LongFormat);
    QString format;
    bool quoted = false;
    for (const QChar c : full) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        format += c;
    }
    return format.simplified();
}

QString timeStamp()
{
    const QLocale locale;
    return locale.toString(QTime::currentTime(), timeFormat(locale));
}

void sendToJournal(const QString& message)
{
    static const QByteArray identifier = [] {
        const QString name = QCoreApplication::applicationName();
        return QByteArray("SYSLOG_IDENTIFIER=") + (name.isEmpty() ? QByteArray(serviceIdentifier.latin1()) : name.toUtf8());
    }();
    static const QByteArray subsystem = QByteArray("SUBSYSTEM=") + serviceIdentifier.latin1();
    static const QByteArray category = "CATEGORY=parvox";
    static const QByteArray priority = "PRIORITY=6";
    // Built as raw fields so that newlines and "%" reach the journal unchanged.
    const QByteArray text = "MESSAGE=" + message.toUtf8();
    const auto field = [](const QByteArray& bytes) {
        return iovec{const_cast<char*>(bytes.constData()), size_t(bytes.size())};
    };
    iovec fields[] = {field(text), field(priority), field(identifier), field(subsystem), field(category)};
    sd_journal_sendv(fields, int(std::size(fields)));
}

QStringList storedLines(const QSettings& settings)
{
    const QVariant value = settings.value(key);
    const int type = value.metaType().id();
    // A one-line list reads back from the settings file as a plain string.
    if (type == QMetaType::QStringList || type == QMetaType::QString)
        return value.toStringList();
    if (type == QMetaType::QVariantList) {
        QStringList lines;
        for (const QVariant& line : value.toList()) {
            if (line.metaType().id() != QMetaType::QString)
                return {};
            lines += line.toString();
        }
        return lines;
    }
    return {};
}

// The stored list is rewritten on a writer thread: QSettings writes its whole file safely (a
// temporary file, a rename, two syncs) on every change, which would cost each caller a millisecond.
// Lines not yet written are kept in memory and read first, so nothing is lost or read stale; they
// are written at the latest when the application object goes away. Each thread, the writer's
// included, opens its own QSettings on the store's file.
class Store {
public:
    static Store& instance()
    {
        static Store* const store = [] {
            auto* s = new Store;
            if (QCoreApplication::instance())
                qAddPostRoutine([] { Store::instance().stop(); });
            else
                std::atexit([] { Store::instance().stop(); });
            return s;
        }();
        return *store;
    }

    void name(std::optional<SettingsFile> store)
    {
        const std::lock_guard lock(m_mutex);
        m_named = std::move(store);
    }

    void prepend(const QString& line)
    {
        std::unique_lock lock(m_mutex);
        const SettingsFile store = current();
        const QString& file = store.fileName;
        QStringList lines = m_pending.contains(file) ? m_pending.value(file).lines : storedLines(*store.open());
        lines.prepend(line);
        if (lines.size() > maxLines)
            lines.resize(maxLines);
        m_pending.insert(file, {store, lines});
        if (!m_writer.joinable() && !m_stopped)
            m_writer = std::thread([this] { run(); });
        m_wake.notify_all();
        if (m_stopped) // after the application object: write at once, nobody is left to do it
            writePending(lock);
    }

    QStringList lines()
    {
        std::unique_lock lock(m_mutex);
        const SettingsFile store = current();
        const QString& file = store.fileName;
        m_flushRequested = true;
        m_wake.notify_all();
        m_written.wait(lock, [&] { return !m_pending.contains(file) || m_stopped; });
        if (m_pending.contains(file))
            return m_pending.value(file).lines;
        return storedLines(*store.open());
    }

private:
    struct Pending {
        SettingsFile store;
        QStringList lines;
        bool operator==(const Pending&) const = default;
    };

    // The store the host named, else its default settings, those of its organisation and
    // application names, as they are now.
    SettingsFile current() const { return m_named ? *m_named : SettingsFile::of(QSettings()); }

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopped) {
            m_wake.wait(lock, [&] { return !m_pending.isEmpty() || m_stopped; });
            // Gather a burst of lines into one write; a reader or the end does not wait for it.
            m_wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return m_flushRequested || m_stopped; });
            m_flushRequested = false;
            writePending(lock);
        }
    }

    // Writes every pending list without holding the lock; a list changed meanwhile stays pending.
    void writePending(std::unique_lock<std::mutex>& lock)
    {
        const QHash<QString, Pending> batch = m_pending;
        lock.unlock();
        for (const Pending& pending : batch)
            pending.store.open()->setValue(key, pending.lines);
        lock.lock();
        for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
            if (m_pending.value(it.key()) == it.value())
                m_pending.remove(it.key());
        }
        m_written.notify_all();
    }

    void stop()
    {
        std::unique_lock lock(m_mutex);
        m_stopped = true;
        m_wake.notify_all();
        lock.unlock();
        if (m_writer.joinable())
            m_writer.join();
        lock.lock();
        writePending(lock);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    QHash<QString, Pending> m_pending; // settings file -> lines not yet written
    std::optional<SettingsFile> m_named;
    std::thread m_writer;
    bool m_stopped = false;
    bool m_flushRequested = false;
};

} // namespace

void log(const QString& message)
{
    sendToJournal(message);
    Store::instance().prepend(timeStamp() + u' ' + message);
}

void setStore(std::optional<SettingsFile> store)
{
    Store::instance().name(std::move(store));
}

QStringList lines()
{
    return Store::instance().lines();
}

} // namespace ParvoxKit::Diag
