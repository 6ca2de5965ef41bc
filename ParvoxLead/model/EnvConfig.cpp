#include "EnvConfig.h"

#include "XdgPaths.h"

#include <QTcpServer>
#include <QUrl>

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace ParvoxLead::EnvConfig {

namespace {

// Spaces, tabs and the other horizontal space characters; line breaks are not white space here.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView trimmed(QStringView s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && isHorizontalSpace(s[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

// Removes one pair of matching outer quotes. Quotes are compared as whole user-perceived
// characters, so a quote carrying a combining mark is not a quote.
QString unquoted(QStringView value)
{
    if (value.size() < 2)
        return value.toString();
    const QChar first = value.front();
    if ((first != u'"' && first != u'\'') || value.back() != first)
        return value.toString();
    const bool plainAscii = std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!plainAscii) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, value.toString());
        if (graphemes.toNextBoundary() != 1)
            return value.toString();
        graphemes.toEnd();
        if (graphemes.toPreviousBoundary() != value.size() - 1 || graphemes.position() == 0)
            return value.toString();
    }
    return value.sliced(1, value.size() - 2).toString();
}

void parseLine(QStringView piece, Env& env)
{
    const QStringView line = trimmed(piece);
    if (line.startsWith(u'#'))
        return;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return;
    QString key = line.first(eq).toString();
    if (key.contains(QLatin1String("export ")))
        key.replace(QLatin1String("export "), QString());
    env.insert(key, unquoted(trimmed(line.sliced(eq + 1))));
}

} // namespace

Env parse(const QString& text)
{
    Env env;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A CR LF pair is one character that is not a line feed, so it does not split.
        if (text[i] != u'\n' || (i > 0 && text[i - 1] == u'\r'))
            continue;
        if (i > start)
            parseLine(QStringView(text).sliced(start, i - start), env);
        start = i + 1;
    }
    if (n > start)
        parseLine(QStringView(text).sliced(start), env);
    return env;
}

QString envFilePath(const QProcessEnvironment& process)
{
    if (process.contains(QStringLiteral("PARVOX_ENV_FILE")))
        return process.value(QStringLiteral("PARVOX_ENV_FILE"));
    return XdgPaths::configDirectory(process) + QStringLiteral("/parvox.env");
}

Env loadEnvFile(const QProcessEnvironment& process)
{
    const QString path = envFilePath(process);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return {};
    return parse(text);
}

Env build(const QProcessEnvironment& process)
{
    Env env = loadEnvFile(process);
    for (const QString& name : process.keys()) {
        if (name.startsWith(QLatin1String("PARVOX_")))
            env.insert(name, process.value(name));
    }
    return env;
}

namespace {
// The port a value names, or nullopt.
std::optional<int> parsePort(const QString& value)
{
    const std::optional<int> fallback;
    if (value.isEmpty())
        return fallback;
    qsizetype i = 0;
    bool negative = false;
    if (value[0] == u'+' || value[0] == u'-') {
        negative = value[0] == u'-';
        i = 1;
    }
    if (i == value.size())
        return fallback;
    qint64 number = 0;
    for (; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c < u'0' || c > u'9')
            return fallback;
        if (number > 100000) // far beyond any port; stop before overflowing
            return fallback;
        number = number * 10 + (c - u'0');
    }
    if (negative)
        number = -number;
    // Not a TCP port: the URLs built from it would be meaningless.
    if (number < 1 || number > 65535)
        return fallback;
    return int(number);
}
} // namespace

int port(const Env& env)
{
    return parsePort(env.value(QStringLiteral("PARVOX_PORT"))).value_or(8787);
}

QString baseURL(const Env& env)
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port(env));
}

namespace {

// A value as the user wrote it, cut short: it goes into a line of the state text.
QString quoted(const QString& value)
{
    return QStringLiteral("« %1 »").arg(value.size() > 80 ? value.left(80) + QStringLiteral("…") : value);
}

// What a phone can reach: http or https, a host, at most a port and a "/" after it.
bool isPublicAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return false;
    if (url.hasQuery() || url.hasFragment() || !(url.path().isEmpty() || url.path() == QLatin1String("/")))
        return false;
    return !text.contains(u' ');
}

const QString kPortKey = QStringLiteral("PARVOX_PORT");
const QString kPublicKey = QStringLiteral("PARVOX_PUBLIC_URL");

} // namespace

QStringList problems(const Env& env)
{
    QStringList out;
    const QString portText = env.value(kPortKey);
    if (!portText.isEmpty() && !parsePort(portText)) {
        out.append(QStringLiteral("PARVOX_PORT %1 n’est pas un port (1 à 65535) : le port 8787 est utilisé.").arg(quoted(portText)));
    }
    const QString publicUrl = env.value(kPublicKey);
    if (!publicUrl.isEmpty() && !isPublicAddress(publicUrl)) {
        out.append(QStringLiteral("PARVOX_PUBLIC_URL %1 n’est pas une adresse web (https://nom:port attendu) : "
                                  "elle n’est pas utilisée, le QR d’appairage ne peut pas la porter.")
                       .arg(quoted(publicUrl)));
    }
    return out;
}

void dropUnusable(Env& env)
{
    const QString publicUrl = env.value(kPublicKey);
    if (!publicUrl.isEmpty() && !isPublicAddress(publicUrl))
        env.remove(kPublicKey);
}

std::optional<QString> unusablePort(int port)
{
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, quint16(port)))
        return std::nullopt;
    if (probe.serverError() != QAbstractSocket::SocketAccessError)
        return std::nullopt;
    return QStringLiteral("Le port %1 (PARVOX_PORT) est réservé à l’administrateur : choisissez un port de 1024 à 65535.").arg(port);
}

} // namespace ParvoxLead::EnvConfig
