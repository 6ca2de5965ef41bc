#pragma once
// What the fuzz targets share: a check that turns a broken invariant into a finding, and the
// properties every server address must have. The start-up hook is in FuzzInitialize.cpp.

#include <QString>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace ParvoxFuzz {

// The same server once read back. The fragment never reaches the server, and QUrl keeps a "#"
// inside a fragment apart from its encoded form "%23". Qt 6.4 also writes a Unicode
// noncharacter (U+FFFF, U+FFFFF…) as a broken surrogate, so with one of those in the text only
// scheme, user, host and port, what picks the server, are compared.
inline bool sameServer(const QUrl& a, const QUrl& b)
{
    const QUrl::FormattingOptions serverOnly =
        QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemovePassword;
    if (a.adjusted(serverOnly) != b.adjusted(serverOnly))
        return false;
    const QString text = b.toString();
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (QChar::isNonCharacter(c))
            return true;
    }
    return a.adjusted(QUrl::RemoveFragment) == b.adjusted(QUrl::RemoveFragment);
}

[[noreturn]] inline void finding(const char* what, const QString& detail)
{
    std::fprintf(stderr, "FINDING: %s\n  %s\n", what, qUtf8Printable(detail));
    std::abort();
}

} // namespace ParvoxFuzz

// A property of the parser that must hold for every input; its failure is a finding.
#define FUZZ_CHECK(condition, detail)                                                                \
    do {                                                                                             \
        if (!(condition))                                                                            \
            ::ParvoxFuzz::finding(#condition, (detail));                                             \
    } while (false)

namespace ParvoxFuzz {

// An accepted server address: valid, http(s), with a host, and the same server once kept as its
// encoded text and read back strictly, as Pairing::save and Pairing::server (and the phone) do.
inline void checkServer(const QUrl& url, const QString& input)
{
    const QString scheme = url.scheme();
    FUZZ_CHECK(url.isValid(), input);
    FUZZ_CHECK(scheme == u"https" || scheme == u"http", input);
    FUZZ_CHECK(!url.host().isEmpty(), input);
    const QUrl stored(url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    FUZZ_CHECK(stored.isValid() && sameServer(stored, url),
               input + QStringLiteral(" -> ") + url.toString(QUrl::FullyEncoded));
}

} // namespace ParvoxFuzz
