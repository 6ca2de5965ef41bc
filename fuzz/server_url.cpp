// A server address typed by hand: Pairing::serverURL.

#include "FuzzSupport.h"
#include "ParvoxKit/Pairing.h"

using namespace ParvoxKit;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ParvoxFuzz::isolateHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QUrl> url = Pairing::serverURL(typed);
    if (!url)
        return 0;

    const QString scheme = url->scheme();
    FUZZ_CHECK(url->isValid(), typed);
    FUZZ_CHECK(scheme == u"https" || scheme == u"http", typed);
    FUZZ_CHECK(!url->host().isEmpty(), typed);
    FUZZ_CHECK(typed.contains(u"://") || scheme == u"https", typed);
    // Pairing::save keeps the encoded text, Pairing::server reads it back strictly.
    const QUrl stored(url->toString(QUrl::FullyEncoded), QUrl::StrictMode);
    FUZZ_CHECK(stored.isValid() && ParvoxFuzz::sameServer(stored, *url), typed + QStringLiteral(" -> ") + url->toString(QUrl::FullyEncoded));
    return 0;
}
