// The env file parser on UTF-8 text, and the port read from each value it yields.

#include "FuzzSupport.h"
#include "model/EnvConfig.h"

#include <QRegularExpression>
#include <QStringDecoder>

using namespace ParvoxLead;

namespace {

constexpr int defaultPort = 8787;

// The port rule stated another way than the parser's digit loop, so that the two can disagree:
// an optional plus, leading zeros, at most five ASCII digits that make a TCP port. A minus sign
// never does (zero and below are no port).
int expectedPort(const QString& value)
{
    static const QRegularExpression portText(QRegularExpression::anchoredPattern(QStringLiteral("\\+?0*([0-9]{1,5})")));
    const QRegularExpressionMatch match = portText.match(value);
    if (!match.hasMatch())
        return defaultPort;
    const int number = match.captured(1).toInt();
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
