#pragma once
// What every fuzz target shares: a throwaway home so that nothing reaches the user's settings,
// keyring or state, and a check that turns a broken invariant into a finding.

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QString>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace ParvoxFuzz {

// HOME and the XDG directories point into a fresh temporary directory, removed at exit; the
// session bus is made unreachable so that no keyring can be touched.
inline void isolateHome()
{
    const char* tmp = std::getenv("TMPDIR");
    static std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/parvox-fuzz-XXXXXX";
    if (!mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    const auto sub = [](const char* name) { return dir + "/" + name; };
    for (const char* name : {"config", "data", "state", "cache", "runtime"})
        QDir().mkpath(QString::fromStdString(sub(name)));
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", sub("config").c_str(), 1);
    setenv("XDG_DATA_HOME", sub("data").c_str(), 1);
    setenv("XDG_STATE_HOME", sub("state").c_str(), 1);
    setenv("XDG_CACHE_HOME", sub("cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", sub("runtime").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + sub("no-bus")).c_str(), 1);
    std::atexit([] { QDir(QString::fromStdString(dir)).removeRecursively(); });
}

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
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(text[i], text[++i]);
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
