// PushRelay::open on sealed push payloads. The first input byte picks the case:
//   0  the payload text under a fixed key;
//   1  a key text and a payload text, split at the first line feed;
//   2  the rest of the input sealed here under the fixed key: it must open to the same JSON
//      object, or to nothing when it is not one;
//   3  a key of 16, 24 or 32 bytes from the input seals a fixed object: its canonical base64
//      opens it, the same text with anything added does not.

#include "FuzzSupport.h"
#include "ParvoxKit/Core/PushRelay.h"

#include <QJsonDocument>

#include <openssl/evp.h>

#include <memory>

using namespace ParvoxKit;

namespace {

const QString fixedKey = QStringLiteral("9SUmH4vL4Dsj0UtriW0eKonIKLEUvCkDaGEaiTULNmg=");

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// nonce(12) || ciphertext || tag(16), as base64url without padding.
QString seal(const QByteArray& key, const QByteArray& plain, const QByteArray& nonce)
{
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_gcm() : key.size() == 24 ? EVP_aes_192_gcm() : EVP_aes_256_gcm();
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    QByteArray out(plain.size() + 16, Qt::Uninitialized);
    QByteArray tag(16, Qt::Uninitialized);
    int written = 0, finalWritten = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* iv = reinterpret_cast<const unsigned char*>(nonce.constData());
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_EncryptInit_ex(context.get(), cipher, nullptr, k, iv) != 1
        || EVP_EncryptUpdate(context.get(), o, &written, reinterpret_cast<const unsigned char*>(plain.constData()),
                             int(plain.size())) != 1
        || EVP_EncryptFinal_ex(context.get(), o + written, &finalWritten) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, tag.data()) != 1)
        ParvoxFuzz::finding("sealing failed", QString());
    out.truncate(written + finalWritten);
    const QByteArray box = nonce + out + tag;
    return QString::fromLatin1(box.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

const QByteArray nonce = QByteArrayLiteral("parvox-nonce");

void sealedRoundTrip(const QByteArray& plain)
{
    const QByteArray key = QByteArray::fromBase64(fixedKey.toLatin1());
    const auto opened = PushRelay::open(seal(key, plain, nonce), fixedKey);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(plain, &error);
    const bool isObject = error.error == QJsonParseError::NoError && doc.isObject();
    FUZZ_CHECK(opened.has_value() == isObject, QString::fromUtf8(plain));
    FUZZ_CHECK(!opened || *opened == doc.object(), QString::fromUtf8(plain));
}

void keyTexts(const QByteArray& input)
{
    if (input.isEmpty())
        return;
    const int lengths[] = {16, 24, 32};
    const int length = lengths[uint8_t(input[0]) % 3];
    QByteArray key = input.mid(1, length);
    if (key.size() < length)
        key.append(QByteArray(length - key.size(), '\0'));
    const QByteArray plain = QByteArrayLiteral("{\"title\":\"Lead\"}");
    const QString payload = seal(key, plain, nonce);
    const QString keyText = QString::fromLatin1(key.toBase64());

    const auto opened = PushRelay::open(payload, keyText);
    FUZZ_CHECK(opened && opened->value(QLatin1String("title")).toString() == u"Lead", keyText);

    const QByteArray tail = input.mid(1 + length);
    if (!tail.isEmpty()) {
        const QString longer = keyText + QString::fromUtf8(tail);
        // Whatever follows the key text, it no longer names the key that sealed the payload.
        FUZZ_CHECK(!PushRelay::open(payload, longer), longer);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0:
        PushRelay::open(QString::fromUtf8(rest), fixedKey);
        break;
    case 1: {
        const qsizetype split = rest.indexOf('\n');
        const QString key = QString::fromUtf8(split < 0 ? rest : rest.first(split));
        const QString payload = split < 0 ? QString() : QString::fromUtf8(rest.sliced(split + 1));
        PushRelay::open(payload, key);
        PushRelay::open(payload, std::nullopt);
        break;
    }
    case 2:
        sealedRoundTrip(rest);
        break;
    case 3:
        keyTexts(rest);
        break;
    }
    return 0;
}
