#include "ParvoxKit/Diag.h"
#include "ParvoxKit/ServiceIdentifier.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>
#include <QTime>

#include <mutex>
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

std::mutex& storeLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

void log(const QString& message)
{
    sendToJournal(message);
    const QString line = timeStamp() + u' ' + message;

    const std::lock_guard guard(storeLock());
    QSettings settings;
    QStringList lines = storedLines(settings);
    lines.prepend(line);
    if (lines.size() > maxLines)
        lines.resize(maxLines);
    settings.setValue(key, lines);
}

QStringList lines()
{
    return storedLines(QSettings());
}

} // namespace ParvoxKit::Diag
