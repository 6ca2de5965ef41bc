// The pairing link a phone scans: Pairing::parse on the text as a QUrl and on the text itself.

#include "FuzzSupport.h"
#include "ParvoxKit/Pairing.h"

using namespace ParvoxKit;

namespace {

void checkLink(const Pairing::Link& link, const QString& text)
{
    const QString scheme = link.server.scheme();
    FUZZ_CHECK(link.server.isValid(), text);
    FUZZ_CHECK(scheme == u"https" || scheme == u"http", text);
    FUZZ_CHECK(!link.server.host().isEmpty(), text);
    FUZZ_CHECK(!link.secret.isEmpty(), text);
    // The phone keeps the server as its encoded text and reads it back strictly.
    const QUrl stored(link.server.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    FUZZ_CHECK(stored.isValid() && ParvoxFuzz::sameServer(stored, link.server),
               text + QStringLiteral(" -> ") + link.server.toString(QUrl::FullyEncoded));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ParvoxFuzz::isolateHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto link = Pairing::parse(QUrl(text)))
        checkLink(*link, text);
    if (const auto link = Pairing::parse(QUrl(text, QUrl::StrictMode)))
        checkLink(*link, text);
    if (const auto link = Pairing::parse(text)) {
        checkLink(*link, text);
        FUZZ_CHECK(text.startsWith(u"parvox://pair"), text);
    }
    return 0;
}
