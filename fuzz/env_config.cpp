// The env file parser on UTF-8 text, and the port read from each value it yields.

#include "FuzzSupport.h"
#include "model/EnvConfig.h"

#include <QStringDecoder>

using namespace ParvoxLead;

namespace {

constexpr int defaultPort = 8787;

// The port rule written out independently: an optional sign, ASCII digits only, and a number
// that is a TCP port; anything else is the default.
int expectedPort(const QString& value)
{
    if (value.isEmpty())
        return defaultPort;
    qsizetype i = 0;
    bool negative = false;
    if (value[0] == u'+' || value[0] == u'-') {
        negative = value[0] == u'-';
        i = 1;
    }
    if (i == value.size())
        return defaultPort;
    QString significant;
    for (; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c < u'0' || c > u'9')
            return defaultPort;
        if (significant.isEmpty() && c == u'0')
            continue;
        significant += c;
    }
    if (negative || significant.size() > 5)
        return defaultPort;
    const int number = significant.isEmpty() ? 0 : significant.toInt();
    return number >= 1 && number <= 65535 ? number : defaultPort;
}

// A line feed inside a key or a value can only come from a CR LF pair, which does not split.
bool onlyPairedLineFeeds(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            return false;
    }
    return true;
}

void checkPort(const QString& value)
{
    const int port = EnvConfig::port(Env{{QStringLiteral("PARVOX_PORT"), value}});
    FUZZ_CHECK(port == expectedPort(value),
               QStringLiteral("PARVOX_PORT=%1 gave %2, expected %3").arg(value).arg(port).arg(expectedPort(value)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // As the file is read: text that is not UTF-8 never reaches the parser.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(QByteArrayView(data, qsizetype(size)));
    if (decoder.hasError())
        return 0;

    const Env env = EnvConfig::parse(text);
    for (auto it = env.cbegin(); it != env.cend(); ++it) {
        FUZZ_CHECK(onlyPairedLineFeeds(it.key()), QStringLiteral("key %1").arg(it.key()));
        FUZZ_CHECK(onlyPairedLineFeeds(it.value()), QStringLiteral("value %1").arg(it.value()));
        checkPort(it.value());
    }
    checkPort(text);

    const int port = EnvConfig::port(env);
    FUZZ_CHECK(port >= 1 && port <= 65535, QString::number(port));
    FUZZ_CHECK(EnvConfig::baseURL(env) == QStringLiteral("http://127.0.0.1:") + QString::number(port),
               EnvConfig::baseURL(env));
    return 0;
}
