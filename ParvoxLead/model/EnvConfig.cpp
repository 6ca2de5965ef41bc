#include "EnvConfig.h"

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
    return QDir::homePath() + QStringLiteral("/.config/parvox-lead/parvox.env");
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

int port(const Env& env)
{
    constexpr int fallback = 8787;
    const QString value = env.value(QStringLiteral("PARVOX_PORT"));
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

QString baseURL(const Env& env)
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port(env));
}

} // namespace ParvoxLead::EnvConfig
