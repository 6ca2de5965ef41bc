// A server address typed by hand: Pairing::serverURL.

#include "FuzzSupport.h"
#include "ParvoxKit/Core/Pairing.h"

using namespace ParvoxKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QUrl> url = Pairing::serverURL(typed);
    if (!url)
        return 0;

    ParvoxFuzz::checkServer(*url, typed);
    FUZZ_CHECK(typed.contains(u"://") || url->scheme() == u"https", typed);
    // What serverURL accepts is kept whole: the stored text reads back as the same address, path
    // included, even where checkServer only compares the server (a noncharacter in the text).
    const QUrl stored(url->toString(QUrl::FullyEncoded), QUrl::StrictMode);
    FUZZ_CHECK(stored.adjusted(QUrl::RemoveFragment) == url->adjusted(QUrl::RemoveFragment),
               typed + QStringLiteral(" -> ") + url->toString(QUrl::FullyEncoded));
    return 0;
}
