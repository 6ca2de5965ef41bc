// The pairing link a phone scans: Pairing::parse on the text as a QUrl and on the text itself.

#include "FuzzSupport.h"
#include "ParvoxKit/Core/Pairing.h"

using namespace ParvoxKit;

namespace {

void checkLink(const Pairing::Link& link, const QString& text)
{
    ParvoxFuzz::checkServer(link.server, text);
    FUZZ_CHECK(!link.secret.isEmpty(), text);
}

} // namespace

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
