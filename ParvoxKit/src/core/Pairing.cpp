#include "ParvoxKit/Core/Pairing.h"

#include <QSettings>
#include <QUrlQuery>

#ifndef PARVOX_LEGACY_SERVER
#error "PARVOX_LEGACY_SERVER must be defined by the build"
#endif

namespace ParvoxKit::Pairing {

using namespace Qt::StringLiterals;

namespace {

struct QueryItem {
    bool found = false;
    QString value; // null when the item has no "=" at all
};

QueryItem firstItem(const QList<QPair<QString, QString>>& items, QLatin1String name)
{
    for (const auto& [key, value] : items) {
        if (key == name)
            return {true, value};
    }
    return {};
}

bool isWebScheme(const QString& scheme)
{
    return scheme == "https"_L1 || scheme == "http"_L1;
}

} // namespace

std::optional<Link> parse(const QUrl& link)
{
    if (link.scheme() != "parvox"_L1 || link.host() != "pair"_L1 || !link.hasQuery())
        return std::nullopt;

    // Fully decoded: the default form would leave "%2B" and friends encoded; '+' is never a space.
    const auto items = QUrlQuery(link).queryItems(QUrl::FullyDecoded);

    const QueryItem u = firstItem(items, "u"_L1);
    if (!u.found || u.value.isNull())
        return std::nullopt;
    const QUrl server(u.value, QUrl::StrictMode);
    // The scheme is checked on the text itself: QUrl folds it to lower case.
    const QString writtenScheme = u.value.section(u':', 0, 0);
    if (!server.isValid() || !isWebScheme(writtenScheme) || server.host().isEmpty())
        return std::nullopt;

    const QueryItem s = firstItem(items, "s"_L1);
    if (!s.found || s.value.isEmpty())
        return std::nullopt;

    const QueryItem n = firstItem(items, "n"_L1);
    std::optional<QString> macName;
    if (n.found && !n.value.isNull())
        macName = n.value;

    return Link{server, s.value, macName};
}

std::optional<Link> parse(const QString& scannedText)
{
    // Scheme and host must be written exactly "parvox" and "pair"; QUrl would hide their case.
    if (!scannedText.startsWith("parvox://pair"_L1))
        return std::nullopt;
    const QUrl link(scannedText, QUrl::StrictMode);
    if (!link.isValid())
        return std::nullopt;
    return parse(link);
}

std::optional<QUrl> serverURL(const QString& typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (!text.contains("://"_L1))
        text.prepend("https://"_L1);
    const QUrl url(text, QUrl::StrictMode);
    // The scheme as written, as for a link: QUrl would fold "HTTPS" to "https".
    if (!url.isValid() || url.host().isEmpty() || !isWebScheme(text.section(u':', 0, 0)))
        return std::nullopt;
    // Kept as its encoded text: an address that does not read back the same would be lost.
    const QUrl stored(url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!stored.isValid() || stored.adjusted(QUrl::RemoveFragment) != url.adjusted(QUrl::RemoveFragment))
        return std::nullopt;
    return url;
}

std::optional<QUrl> server(const QSettings& settings)
{
    const QVariant stored = settings.value(serverKey);
    if (!stored.isValid())
        return std::nullopt;
    const QUrl url(stored.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

QString agentName(const QSettings& settings)
{
    const QVariant stored = settings.value(agentNameKey);
    return stored.isValid() ? stored.toString() : u"Agent"_s;
}

std::optional<QString> macName(const QSettings& settings)
{
    const QVariant stored = settings.value(macNameKey);
    if (!stored.isValid())
        return std::nullopt;
    return stored.toString();
}

void save(QSettings& settings, std::optional<QUrl> server, std::optional<QString> agentName,
          std::optional<QString> macName)
{
    // An invalid QUrl has no text worth keeping; writing "" would lose the stored address.
    if (server && server->isValid() && !server->isEmpty())
        settings.setValue(serverKey, server->toString(QUrl::FullyEncoded));
    if (agentName && !agentName->isEmpty())
        settings.setValue(agentNameKey, *agentName);
    if (macName)
        settings.setValue(macNameKey, *macName);
}

void migrateLegacy(QSettings& settings, bool paired)
{
    if (!paired || server(settings))
        return;
    save(settings, QUrl(QString::fromUtf8(PARVOX_LEGACY_SERVER)), u"Lead Dev"_s, std::nullopt);
}

} // namespace ParvoxKit::Pairing
