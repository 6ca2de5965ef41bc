// A server address typed by hand: Pairing::serverURL.

#include "FuzzSupport.h"
#include "ParvoxKit/Pairing.h"

using namespace ParvoxKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QUrl> url = Pairing::serverURL(typed);
    if (!url)
        return 0;

    ParvoxFuzz::checkServer(*url, typed);
    FUZZ_CHECK(typed.contains(u"://") || url->scheme() == u"https", typed);
    return 0;
}
