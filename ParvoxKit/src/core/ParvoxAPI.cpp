/*
 * Turns each call of the device API into one HTTP request and the JSON answer into records. A
 * public method builds a Request with get() or post() and hands it to fetchRecord, fetchList or
 * fetchNothing, which all go through exchange(). exchange() throws ParvoxError when the server
 * can't be reached or answers outside 2xx; the fetch helpers then check the shape of the JSON. The
 * records' toJson methods write the same keys that their fromJson reads.
 */
#include "ParvoxKit/Core/ParvoxAPI.h"

#include "ParvoxKit/Core/DecodingError.h"
#include "ParvoxKit/Core/ParvoxError.h"
#include "ParvoxKit/Core/JsonFields.h"
#include "ParvoxKit/Core/HttpExchange.h"
#include "ParvoxKit/Core/HttpLimits.h"
#include "ParvoxKit/Core/UrlPath.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace ParvoxKit {

using namespace Qt::StringLiterals;

namespace {

QString unreachableMessage()
{
    return u"Mac injoignable. Tailscale est-il connecté sur cet iPhone ?"_s;
}

struct Request {
    QUrl url;
    // Without a token the request goes out with no Authorization header.
    std::optional<QString> token;
    bool post = false;
    QByteArray body; // sent only for POST
};

struct Response {
    int status = 0;
    QByteArray body;
};

Request get(const ParvoxAPI& api, const QString& path)
{
    return {appendPath(api.server, path), api.token, false, {}};
}

// The compact form matters to sendMessage, which counts on an empty object being exactly the two
// bytes {}.
Request post(const ParvoxAPI& api, const QString& path, const QJsonObject& body)
{
    return {appendPath(api.server, path), api.token, true, QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

// Prefers the server's own words, read from {"error":{"message":"..."}}. A body of another shape,
// such as an HTML page, fails to decode and gives the generic text: status 502 becomes "Erreur du
// serveur (502)."
ParvoxError serverError(int status, const QByteArray& body)
{
    try {
        const QJsonObject error = JsonFields::requiredObject(JsonFields::parseObject(body), "error"_L1);
        return ParvoxError(JsonFields::requiredString(error, "message"_L1), status);
    } catch (const DecodingError&) {
        return ParvoxError(u"Erreur du serveur (%1)."_s.arg(status), status);
    }
}

// One exchange; a 2xx answer comes back, everything else is thrown as ParvoxError.
QCoro::Task<Response> exchange(Request request)
{
    // Names under .invalid never resolve; do not wait on a resolver to learn it.
    if (request.url.host().endsWith(".invalid"_L1))
        throw ParvoxError(unreachableMessage());
    QNetworkRequest http(request.url);
    if (request.token)
        http.setRawHeader("Authorization", "Bearer " + request.token->toUtf8());
    if (request.post)
        http.setRawHeader("Content-Type", "application/json");
    const HttpLimits limits = HttpLimits::current();
    HttpCall call{http, request.post ? QByteArray("POST") : QByteArray("GET"), request.body, limits.deviceCall,
                  limits.maxAnswerBytes};
    const HttpAnswer answer = co_await sendHttp(std::move(call));

    // Has to come before the status is read, because the line below dereferences it unchecked.
    if (isTransportFailure(answer))
        throw ParvoxError(unreachableMessage());
    Response response{*answer.status, answer.body};
    // Redirects and the like that get this far count as errors too: 304 is thrown, 204 is
    // returned.
    if (response.status < 200 || response.status > 299)
        throw serverError(response.status, response.body);
    co_return response;
}

// Works for a type with a static fromJson taking a QJsonObject. The body must be a JSON object; a
// top-level array won't do.
template <typename Record>
QCoro::Task<Record> fetchRecord(Request request)
{
    const Response response = co_await exchange(std::move(request));
    co_return Record::fromJson(JsonFields::parseObject(response.body));
}

// Lists come wrapped in an object, as in {"channels":[...]}, and key names the array. An element
// that fails to decode throws out of the loop, so the caller gets the whole list or none of it.
template <typename Record>
QCoro::Task<QList<Record>> fetchList(Request request, QLatin1String key)
{
    const Response response = co_await exchange(std::move(request));
    const QJsonArray array = JsonFields::requiredArray(JsonFields::parseObject(response.body), key);
    QList<Record> records;
    records.reserve(array.size());
    for (const QJsonValue& element : array)
        records.append(Record::fromJson(JsonFields::elementObject(element)));
    co_return records;
}

// For calls that return nothing: no content is fine, content must at least be JSON.
QCoro::Task<> fetchNothing(Request request)
{
    const Response response = co_await exchange(std::move(request));
    // A 204 skips the parse whatever the body holds. The parsed document is dropped: the call is
    // there for the exception it throws on text that isn't JSON.
    if (response.status != 204 && !response.body.isEmpty())
        JsonFields::parseDocument(response.body);
}

// An unset value leaves the key out instead of writing null. A value that is set but empty is
// still written, so the two stay distinct.
void insertIfPresent(QJsonObject& object, QLatin1String key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

ParvoxAPI::Paired::Push ParvoxAPI::Paired::Push::fromJson(const QJsonObject& object)
{
    return {JsonFields::requiredString(object, "url"_L1), JsonFields::requiredString(object, "key"_L1)};
}

QJsonObject ParvoxAPI::Paired::Push::toJson() const
{
    return {{"url"_L1, url}, {"key"_L1, key}};
}

// Only deviceId and token are required at this level. A push object, if there is one, must be
// complete: without its url or key the whole pairing fails to decode, not just the push part.
ParvoxAPI::Paired ParvoxAPI::Paired::fromJson(const QJsonObject& object)
{
    using namespace JsonFields;
    Paired paired{requiredString(object, "deviceId"_L1), requiredString(object, "token"_L1),
                  optionalString(object, "agentName"_L1), optionalString(object, "macName"_L1), std::nullopt};
    if (const auto push = optionalObject(object, "push"_L1))
        paired.push = Push::fromJson(*push);
    return paired;
}

QJsonObject ParvoxAPI::Paired::toJson() const
{
    QJsonObject object{{"deviceId"_L1, deviceId}, {"token"_L1, token}};
    insertIfPresent(object, "agentName"_L1, agentName);
    insertIfPresent(object, "macName"_L1, macName);
    if (push)
        object.insert("push"_L1, push->toJson());
    return object;
}

// Empty when mutedUntil is unset and also when its text isn't in the form isoDate() accepts. The
// muted flag isn't consulted.
std::optional<QDateTime> ParvoxAPI::MuteState::until() const
{
    return mutedUntil ? ParvoxMessage::isoDate(*mutedUntil) : std::nullopt;
}

ParvoxAPI::MuteState ParvoxAPI::MuteState::fromJson(const QJsonObject& object)
{
    using namespace JsonFields;
    return {requiredBool(object, "muted"_L1), optionalString(object, "mutedUntil"_L1),
            optionalString(object, "agentName"_L1)};
}

QJsonObject ParvoxAPI::MuteState::toJson() const
{
    QJsonObject object{{"muted"_L1, muted}};
    insertIfPresent(object, "mutedUntil"_L1, mutedUntil);
    insertIfPresent(object, "agentName"_L1, agentName);
    return object;
}

// With no server given, the URL gets a host under .invalid, so the object can still be used and
// its calls end in the unreachable error of exchange() without touching the network.
ParvoxAPI::ParvoxAPI(std::optional<QUrl> server, std::optional<QString> token)
    : server(server.value_or(QUrl(u"https://parvox-server.invalid"_s)))
    , token(std::move(token))
{
}

// The calls below are plain functions handing copies of everything to the coroutines, so a
// client value may go away while its requests are in flight.

QCoro::Task<ParvoxAPI::Paired> ParvoxAPI::pair(std::optional<QString> code, std::optional<QString> secret,
                                               QString name, QString platform) const
{
    // Code and secret are each sent if given; nothing here demands that one of them be set.
    QJsonObject body{{"name"_L1, name}, {"platform"_L1, platform}};
    insertIfPresent(body, "code"_L1, code);
    insertIfPresent(body, "secret"_L1, secret);
    return fetchRecord<Paired>(post(*this, u"v1/pair"_s, body));
}

QCoro::Task<> ParvoxAPI::setPushTokens(std::optional<QString> ptt, std::optional<QString> alert) const
{
    // With neither token set the body is {} and the request is still sent.
    QJsonObject body;
    insertIfPresent(body, "pttToken"_L1, ptt);
    insertIfPresent(body, "alertToken"_L1, alert);
    return fetchNothing(post(*this, u"v1/push-tokens"_s, body));
}

QCoro::Task<> ParvoxAPI::setPushRegistration(PushRelay::Registration registration) const
{
    const QJsonObject body{{"id"_L1, registration.id}, {"secret"_L1, registration.secret}};
    return fetchNothing(post(*this, u"v1/push-registration"_s, body));
}

// The returned state is the one in the server's answer, not one worked out from the arguments.
// Minutes are sent whenever given, even with muted false.
QCoro::Task<ParvoxAPI::MuteState> ParvoxAPI::setMuted(bool muted, std::optional<int> minutes) const
{
    QJsonObject body{{"muted"_L1, muted}};
    if (minutes)
        body.insert("minutes"_L1, *minutes);
    return fetchRecord<MuteState>(post(*this, u"v1/mute"_s, body));
}

QCoro::Task<ParvoxAPI::MuteState> ParvoxAPI::me() const
{
    return fetchRecord<MuteState>(get(*this, u"v1/me"_s));
}

QCoro::Task<> ParvoxAPI::seen() const
{
    return fetchNothing(post(*this, u"v1/seen"_s, QJsonObject()));
}

QCoro::Task<QList<ParvoxChannel>> ParvoxAPI::channels() const
{
    return fetchList<ParvoxChannel>(get(*this, u"v1/channels"_s), "channels"_L1);
}

QCoro::Task<QList<ParvoxMessage>> ParvoxAPI::messages() const
{
    return fetchList<ParvoxMessage>(get(*this, u"v1/messages"_s), "messages"_L1);
}

// Text, audio and channel are each optional. The other fields are first written as a normal JSON
// body, and the audio is then spliced in ahead of them.
QCoro::Task<ParvoxMessage> ParvoxAPI::sendMessage(std::optional<QString> text, std::optional<QByteArray> audio,
                                                  std::optional<QString> channelId) const
{
    QJsonObject fields;
    insertIfPresent(fields, "text"_L1, text);
    insertIfPresent(fields, "channelId"_L1, channelId);
    Request request = post(*this, u"v1/messages"_s, fields);
    if (audio) {
        // Base64 needs no JSON escaping: the bytes go straight in, not through a QString of
        // twice their size and the JSON writer (a two-minute note is about 480 KB of it).
        QByteArray body = "{\"audioBase64\":\"" + audio->toBase64() + '"';
        // More than the two bytes of {} means there are fields. {"channelId":"c1"} loses its
        // opening brace and follows the comma, giving {"audioBase64":"...","channelId":"c1"}. With
        // no fields a comma would be left dangling, so only the closing brace is added.
        if (request.body.size() > 2) {
            body += ',';
            body += QByteArrayView(request.body).sliced(1);
        } else {
            body += '}';
        }
        request.body = std::move(body);
    }
    return fetchRecord<ParvoxMessage>(std::move(request));
}

QCoro::Task<ParvoxMessage> ParvoxAPI::message(QString id) const
{
    return fetchRecord<ParvoxMessage>(get(*this, u"v1/messages/"_s + id));
}

// Posts an empty object and returns the message as the server describes it in its answer.
QCoro::Task<ParvoxMessage> ParvoxAPI::retry(QString id) const
{
    return fetchRecord<ParvoxMessage>(post(*this, u"v1/messages/"_s + id + u"/retry"_s, QJsonObject()));
}

} // namespace ParvoxKit
