// The record decoders: the control API's answers (decodeDevices, decodeChannels, decodeBots,
// decodePairing, decodeErrorMessage) and the kit's records through QJsonDocument
// (ParvoxMessage, ParvoxChannel, PushRelay::Registration). Decoding errors are the documented
// outcome of bad input; anything else escaping is a finding.
//
// The answers are also decoded a second way, through QJsonDocument and the records' fromJson,
// on the text Qt writes back for the input: on such plain JSON both ways must agree.

#include "FuzzSupport.h"
#include "ParvoxKit/Core/DecodingError.h"
#include "ParvoxKit/Core/ParvoxChannel.h"
#include "ParvoxKit/Core/ParvoxMessage.h"
#include "ParvoxKit/Core/PushRelay.h"
#include "model/Records.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

using namespace ParvoxLead;

namespace {

// Runs one decoder and turns its DecodingError into nullopt, so that a refusal becomes a value
// agree can compare. No other exception is caught: it leaves the fuzz target and shows up as a
// finding. With T = std::optional<Pairing> the result has two levels: an empty outer optional is a
// refusal, a filled one holding nullopt is an answer of null.
template <typename T>
std::optional<T> decoded(const std::function<T()>& decode)
{
    try {
        return decode();
    } catch (const ParvoxKit::DecodingError&) {
        return std::nullopt;
    }
}

// Throws the type decoded catches, so a refusal by the reference looks the same as one by the
// decoder under test. The text plays no part in the comparison.
[[noreturn]] void refuse()
{
    throw ParvoxKit::DecodingError(QStringLiteral("reference"));
}

// The rule for a list answer: an object whose key holds an array of objects. One wrong item
// refuses the whole list instead of being skipped, so {"bots":[3]} is refused while {"bots":[]}
// gives an empty list. A missing key reads as undefined, which is not an array, and is refused
// too.
template <typename T>
QList<T> referenceEnvelope(const QByteArray& body, QLatin1String key)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject() || !doc.object().value(key).isArray())
        refuse();
    QList<T> out;
    for (const QJsonValue& item : doc.object().value(key).toArray()) {
        if (!item.isObject())
            refuse();
        out.append(T::fromJson(item.toObject()));
    }
    return out;
}

std::optional<Pairing> referencePairing(const QByteArray& body)
{
    // A bare null means "no pairing" and is a valid answer. It has to be recognised on the text,
    // because whatever is not an object is refused below.
    if (body.trimmed() == "null")
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        refuse();
    return Pairing::fromJson(doc.object());
}

// The verdicts are compared first, then the values. Callers name T themselves, since it cannot be
// deduced from a lambda passed as a std::function.
template <typename T>
void agree(const char* what, const QByteArray& canonical, const std::function<T()>& decode,
           const std::function<T()>& reference)
{
    const std::optional<T> got = decoded<T>(decode);
    const std::optional<T> expected = decoded<T>(reference);
    FUZZ_CHECK(got.has_value() == expected.has_value(),
               QStringLiteral("%1 %2 what the reference %3: %4")
                   .arg(QLatin1String(what), QLatin1String(got ? "accepts" : "refuses"),
                        QLatin1String(expected ? "accepts" : "refuses"), QString::fromUtf8(canonical)));
    // Two refusals agree with nothing more to compare. For pairings this compares the inner
    // optionals, so null on one side and a pairing on the other is a difference.
    FUZZ_CHECK(!got || *got == *expected,
               QStringLiteral("%1 reads other values: %2").arg(QLatin1String(what), QString::fromUtf8(canonical)));
}

// Takes the raw bytes, JSON or not. Most results are dropped: the point is what escapes.
// decodeErrorMessage runs outside decoded, so even a DecodingError from it is a finding.
void decodeAnswers(const QByteArray& body)
{
    decoded<QList<Device>>([&] { return decodeDevices(body); });
    if (const auto channels = decoded<QList<Channel>>([&] { return decodeChannels(body); })) {
        // An accepted channel must also come back equal from its own JSON.
        for (const Channel& channel : *channels)
            FUZZ_CHECK(Channel::fromJson(channel.toJson()) == channel, QString::fromUtf8(body));
    }
    decoded<QList<Bot>>([&] { return decodeBots(body); });
    decoded<std::optional<Pairing>>([&] { return decodePairing(body); });
    decodeErrorMessage(body);
}

// Expects text written by Qt, in which a repeated key has already been reduced to one, so
// differences in how the raw input is parsed do not count here.
void compareWithReference(const QByteArray& canonical)
{
    agree<QList<Device>>("decodeDevices", canonical, [&] { return decodeDevices(canonical); },
                         [&] { return referenceEnvelope<Device>(canonical, QLatin1String("devices")); });
    agree<QList<Channel>>("decodeChannels", canonical, [&] { return decodeChannels(canonical); },
                          [&] { return referenceEnvelope<Channel>(canonical, QLatin1String("channels")); });
    agree<QList<Bot>>("decodeBots", canonical, [&] { return decodeBots(canonical); },
                      [&] { return referenceEnvelope<Bot>(canonical, QLatin1String("bots")); });
    agree<std::optional<Pairing>>("decodePairing", canonical, [&] { return decodePairing(canonical); },
                                  [&] { return referencePairing(canonical); });
}

// The kit's records survive their own encoding.
void decodeKitRecord(const QJsonObject& object)
{
    using namespace ParvoxKit;
    // Each record type has its own try: the same object is offered to all three, and a refusal by
    // one must not skip the next.
    try {
        const ParvoxMessage message = ParvoxMessage::fromJson(object);
        FUZZ_CHECK(ParvoxMessage::fromJson(message.toJson()) == message, message.id);
        // A missing key reads as undefined, not null, so leaving channel_id out passes and writing
        // it as an explicit null fails.
        FUZZ_CHECK(!message.toJson().value(QLatin1String("channel_id")).isNull(), message.id);
        // Results unused: these run on whatever field values fromJson let through.
        message.date();
        message.fromLead();
    } catch (const DecodingError&) {
    }
    try {
        const ParvoxChannel channel = ParvoxChannel::fromJson(object);
        FUZZ_CHECK(ParvoxChannel::fromJson(channel.toJson()) == channel, channel.id);
    } catch (const DecodingError&) {
    }
    try {
        const PushRelay::Registration registration = PushRelay::Registration::fromJson(object);
        FUZZ_CHECK(PushRelay::Registration::fromJson(registration.toJson()) == registration, registration.id);
    } catch (const DecodingError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    // Comes before the parse check, so the decoders also see input that is not JSON at all.
    decodeAnswers(body);

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    // Both layouts go through, so the decoders meet the same values with and without whitespace
    // between tokens.
    compareWithReference(doc.toJson(QJsonDocument::Compact));
    compareWithReference(doc.toJson(QJsonDocument::Indented));

    if (doc.isObject()) {
        decodeKitRecord(doc.object());
    } else {
        // An array offers each of its objects as a record; other items are passed over.
        for (const QJsonValue& item : doc.array()) {
            if (item.isObject())
                decodeKitRecord(item.toObject());
        }
    }
    return 0;
}
