/*
 * Keeps the device registered with a push relay and decrypts payloads. configure() stores the
 * relay's address in the settings and the key in the keychain; sync() then creates a registration
 * or updates the saved one, using create() and send(). The registration is kept in the keychain as
 * JSON, where registration() finds it, until configure() or a 401 from the relay removes it.
 * open() stands apart from this: it takes the payload and key as arguments and returns a JSON
 * object, or nothing if a step fails.
 */
#include "ParvoxKit/Core/PushRelay.h"
#include "ParvoxKit/Core/JsonFields.h"
#include "ParvoxKit/Core/Keychain.h"
#include "ParvoxKit/Core/ParvoxError.h"
#include "ParvoxKit/Core/TransportError.h"
#include "ParvoxKit/Core/HttpExchange.h"
#include "ParvoxKit/Core/HttpLimits.h"
#include "ParvoxKit/Core/UrlPath.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

#include <openssl/evp.h>

#include <memory>

namespace ParvoxKit::PushRelay {

namespace {

// A box is 12 bytes of nonce, then the ciphertext, then 16 bytes of tag; openBox() works out its
// offsets from these two lengths.
constexpr qsizetype nonceLength = 12;
constexpr qsizetype tagLength = 16;

QNetworkRequest jsonRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return request;
}

struct Answer {
    int status;
    QByteArray body;
};

// Throws TransportError when the relay could not be reached (isTransportFailure).
QCoro::Task<Answer> send(QNetworkRequest request, QByteArray method, QByteArray body)
{
    const HttpLimits limits = HttpLimits::current();
    HttpCall call{request, method, body, limits.relayCall, limits.maxAnswerBytes};
    const HttpAnswer answer = co_await sendHttp(std::move(call));
    // HTTP error statuses are returned, not thrown, because sync() has to see a 401 to register
    // again.
    if (isTransportFailure(answer))
        throw TransportError(answer.error, answer.errorString);
    co_return Answer{*answer.status, answer.body};
}

void saveRegistration(const Registration& registration)
{
    const QByteArray json = QJsonDocument(registration.toJson()).toJson(QJsonDocument::Compact);
    Keychain::save(QString::fromUtf8(json), Keychain::pushRegistrationAccount);
}

// Registers from scratch. The body is a copy, so the platform added here doesn't reach the
// caller's object, and the update in sync() goes out without it.
QCoro::Task<std::optional<Registration>> create(QUrl base, QJsonObject body, QString platform)
{
    body.insert(QLatin1String("platform"), platform);
    const Answer answer = co_await send(jsonRequest(appendPath(base, QStringLiteral("v1/register"))), "POST",
                                        QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Only 201 counts as created. Any other status, 200 included, throws before anything is saved.
    if (answer.status != 201)
        throw ParvoxError(QStringLiteral("Service de push indisponible."));
    const Registration registration = Registration::fromJson(JsonFields::parseObject(answer.body));
    // Saved before it is returned, so that the next sync() can find it and update it instead of
    // creating another.
    saveRegistration(registration);
    co_return registration;
}

// The key length in bytes picks the AES variant. Null for any other length makes openBox() refuse
// the key.
const EVP_CIPHER* gcmCipher(qsizetype keyLength)
{
    switch (keyLength) {
    case 16: return EVP_aes_128_gcm();
    case 24: return EVP_aes_192_gcm();
    case 32: return EVP_aes_256_gcm();
    default: return nullptr;
    }
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Nonce, ciphertext and tag in one buffer; nothing unless the tag checks out.
std::optional<QByteArray> openBox(const QByteArray& key, const QByteArray& box)
{
    const EVP_CIPHER* cipher = gcmCipher(key.size());
    // Guarantees that the subtraction below can't go negative; a box of exactly 28 bytes has no
    // ciphertext at all.
    if (!cipher || box.size() < nonceLength + tagLength)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(box.constData());
    const int cipherLength = int(box.size() - nonceLength - tagLength);
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    QByteArray plain(cipherLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int written = 0;
    int finalWritten = 0;
    // The chain runs the steps in order and stops at the first failure. The cipher goes in first
    // so that the nonce length can be set before the key and nonce are read. The tag must be set
    // before the final call, which is the one that verifies it.
    if (!context
        || EVP_DecryptInit_ex(context.get(), cipher, nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceLength), nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()), bytes) != 1
        || EVP_DecryptUpdate(context.get(), out, &written, bytes + nonceLength, cipherLength) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tagLength),
                               const_cast<unsigned char*>(bytes + nonceLength + cipherLength)) != 1
        || EVP_DecryptFinal_ex(context.get(), out + written, &finalWritten) != 1)
        return std::nullopt;
    // Reached only once the tag has been verified; until then the decrypted bytes in the buffer
    // must not be handed out.
    plain.truncate(written + finalWritten);
    return plain;
}

} // namespace

Registration Registration::fromJson(const QJsonObject& object)
{
    return {JsonFields::requiredString(object, QLatin1String("id")),
            JsonFields::requiredString(object, QLatin1String("secret"))};
}

QJsonObject Registration::toJson() const
{
    return {{QLatin1String("id"), id}, {QLatin1String("secret"), secret}};
}

// A missing, empty or malformed setting gives nothing, which sync() takes as no relay being
// configured.
std::optional<QUrl> url(const QSettings& settings)
{
    const QVariant stored = settings.value(urlKey);
    if (!stored.isValid())
        return std::nullopt;
    const QString text = stored.toString();
    const QUrl parsed(text, QUrl::StrictMode);
    if (text.isEmpty() || !parsed.isValid())
        return std::nullopt;
    return parsed;
}

std::optional<Registration> registration()
{
    const std::optional<QString> text = Keychain::load(Keychain::pushRegistrationAccount);
    if (!text)
        return std::nullopt;
    // A stored entry that no longer decodes counts as no registration, so sync() creates a new one
    // instead of failing.
    try {
        return Registration::fromJson(JsonFields::parseObject(text->toUtf8()));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// With the registration gone, the next sync() finds none and registers at the new address.
void configure(QSettings& settings, const QString& url, const QString& key)
{
    settings.setValue(urlKey, url);
    Keychain::save(key, Keychain::pushKeyAccount);
    // A new relay or key makes the old registration worthless.
    Keychain::remove(Keychain::pushRegistrationAccount);
}

QCoro::Task<std::optional<Registration>> sync(SettingsFile settings, QString platform, std::optional<QString> ptt,
                                              std::optional<QString> alert)
{
    // A QSettings of the task's own for each read: the caller's may be gone, or busy on its thread.
    const std::optional<QUrl> base = url(*settings.open());
    if (!base)
        co_return std::nullopt;

    // A token that isn't given is left out of the body rather than sent as null.
    QJsonObject body;
    if (ptt)
        body.insert(QLatin1String("pttToken"), *ptt);
    if (alert)
        body.insert(QLatin1String("alertToken"), *alert);

    const std::optional<Registration> current = registration();
    if (!current)
        co_return co_await create(*base, body, platform);

    QNetworkRequest request = jsonRequest(appendPath(*base, QStringLiteral("v1/register/") + current->id));
    request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + current->secret.toUtf8());
    const Answer answer = co_await send(request, "PUT", QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Any status but 401 ends here with nothing, a successful update included. A returned
    // registration therefore means that a new one was created and the caller has new credentials.
    if (answer.status != 401)
        co_return std::nullopt;

    // The relay forgot us. The retry creates directly rather than re-reading the store, so a
    // remove the store silently refused cannot turn into an endless update loop.
    Keychain::remove(Keychain::pushRegistrationAccount);
    // Read again because the setting may have changed while the request was in flight; an address
    // removed meanwhile stops the retry.
    const std::optional<QUrl> retryBase = url(*settings.open());
    if (!retryBase)
        co_return std::nullopt;
    co_return co_await create(*retryBase, body, platform);
}

std::optional<QJsonObject> open(const QString& payload, std::optional<QString> key)
{
    if (!key)
        return std::nullopt;
    // Standard base64 with its padding: the lenient decoder would also take unpadded text.
    const QByteArray keyText = key->toUtf8();
    // A 32-byte key takes 44 characters with its padding; the 43 without it are refused here.
    if (keyText.size() % 4 != 0)
        return std::nullopt;
    const auto keyBytes = QByteArray::fromBase64Encoding(keyText, QByteArray::AbortOnBase64DecodingErrors);
    if (!keyBytes)
        return std::nullopt;

    // The payload may use the URL-safe alphabet and lack padding, so it is brought to standard
    // form before the strict decode. Six characters get two signs, seven get one, and eight get
    // none thanks to the outer % 4.
    QByteArray boxText = payload.toUtf8();
    boxText.replace('-', '+').replace('_', '/');
    boxText.append((4 - boxText.size() % 4) % 4, '=');
    const auto box = QByteArray::fromBase64Encoding(boxText, QByteArray::AbortOnBase64DecodingErrors);
    if (!box)
        return std::nullopt;

    const std::optional<QByteArray> plain = openBox(*keyBytes, *box);
    if (!plain)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*plain, &error);
    // Decryption succeeding says nothing about the content: an array is valid JSON too, but is
    // refused here.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace ParvoxKit::PushRelay
