/*
 * Checks how a pairing link and a typed server address become a server URL, and how the paired
 * values are kept in settings. The parsing tests are tables over optional results, where nullopt
 * means the text must be refused. The settings tests write through save or migrateLegacy and read
 * back through the getters, sometimes also through a second QSettings to see the stored value
 * itself. Each of them creates its TempHome before its QSettings, because a QSettings settles on
 * its file when it is constructed.
 */
#include "ParvoxKit/Core/Pairing.h"

#include "TestEnvironment.h"

#include <QSettings>
#include <gtest/gtest.h>

using namespace ParvoxKit;

namespace {

// An expected value of nullopt means that parse must refuse the link as a whole; there is no
// partly filled result.
struct ParseCase {
    const char* link;
    std::optional<Pairing::Link> expected;
};

// Takes the values in decoded form, as parse must return them. Leaving macName out means no name
// at all, which is different from passing an empty string.
Pairing::Link makeLink(const char* server, const char* secret, std::optional<QString> macName = std::nullopt)
{
    return {QUrl(QString::fromUtf8(server)), QString::fromUtf8(secret), std::move(macName)};
}

} // namespace

TEST(PairingParse, Table)
{
    const std::vector<ParseCase> cases = {
        {"parvox://pair?u=https%3A%2F%2Fmac.tail.ts.net%3A8443&s=abc&n=Mac%20de%20L%C3%A9a",
         makeLink("https://mac.tail.ts.net:8443", "abc", QString::fromUtf8("Mac de Léa"))},
        // '+' stays a plus sign; %2B, %26 and %3D decode.
        {"parvox://pair?u=https%3A%2F%2Fmac.tail.ts.net%3A8443&s=a+b%2Bc%26d%3De&n=A+B",
         makeLink("https://mac.tail.ts.net:8443", "a+b+c&d=e", QStringLiteral("A+B"))},
        {"parvox://pair?u=http%3A%2F%2F100.64.0.1%3A8787%2Fbase&s=x", makeLink("http://100.64.0.1:8787/base", "x")},
        // First occurrence counts; unknown items are ignored; order does not matter.
        {"parvox://pair?x=1&s=first&u=https%3A%2F%2Fa.example&s=second&n=one&n=two",
         makeLink("https://a.example", "first", QStringLiteral("one"))},
        // "n" without a value gives no name; "n=" gives an empty one.
        {"parvox://pair?u=https%3A%2F%2Fa.example&s=k&n", makeLink("https://a.example", "k")},
        {"parvox://pair?u=https%3A%2F%2Fa.example&s=k&n=", makeLink("https://a.example", "k", QString(""))},
        {"parvox://pair?u=https%3A%2F%2Fa.example&s=k", makeLink("https://a.example", "k")},
        {"parvox://pair?u=ftp%3A%2F%2Fa.example&s=k", std::nullopt},
        {"parvox://pair?u=https%3A%2F%2F&s=k", std::nullopt},
        {"parvox://pair?u=https%3A%2F%2F%2Fpath&s=k", std::nullopt},
        {"parvox://pair?u=HTTPS%3A%2F%2Fa.example&s=k", std::nullopt},
        {"parvox://pair?u=a.example&s=k", std::nullopt},
        {"parvox://pair?u=&s=k", std::nullopt},
        {"parvox://pair?u&s=k", std::nullopt},
        {"parvox://pair?s=k", std::nullopt},
        {"parvox://pair?u=https%3A%2F%2Fa.example", std::nullopt},
        {"parvox://pair?u=https%3A%2F%2Fa.example&s=", std::nullopt},
        {"parvox://pair?u=https%3A%2F%2Fa.example&s", std::nullopt},
        {"parvox://pair?u=https%3A%2F%2Fa.example&s=&s=late", std::nullopt},
        {"parvox://pair", std::nullopt},
        {"parvox://pairing?u=https%3A%2F%2Fa.example&s=k", std::nullopt},
        {"parvox://other?u=https%3A%2F%2Fa.example&s=k", std::nullopt},
        {"https://pair?u=https%3A%2F%2Fa.example&s=k", std::nullopt},
        {"PARVOX://pair?u=https%3A%2F%2Fa.example&s=k", std::nullopt},
        {"Parvox://pair?u=https%3A%2F%2Fa.example&s=k", std::nullopt},
        {"parvox://PAIR?u=https%3A%2F%2Fa.example&s=k", std::nullopt},
        {"parvox://Pair?u=https%3A%2F%2Fa.example&s=k", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.link);
        const auto parsed = Pairing::parse(QString::fromUtf8(c.link));
        // Needed ahead of the field checks: they run only when both sides hold a value, so a valid
        // link that was refused would otherwise pass unnoticed.
        EXPECT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed && c.expected) {
            EXPECT_EQ(parsed->server, c.expected->server) << parsed->server.toString().toStdString();
            EXPECT_EQ(parsed->secret, c.expected->secret) << parsed->secret.toStdString();
            EXPECT_EQ(parsed->macName, c.expected->macName);
            // The field checks above name the part that differs; this one runs the comparison
            // operator of Link on the same pair.
            EXPECT_TRUE(*parsed == *c.expected);
        }
    }
}

// QUrl normalises scheme and host to lower case, so the two overloads can be expected to agree
// only on links already written that way. The secret "a+b%2B" must still come out as "a+b+", with
// the plus sign neither turned into a space nor lost.
TEST(PairingParse, QUrlFormAgreesForLowerCaseLinks)
{
    const QUrl url(QStringLiteral("parvox://pair?u=https%3A%2F%2Fmac.example%3A8443&s=a+b%2B&n=Bureau"));
    const auto parsed = Pairing::parse(url);
    // Fatal on purpose, since the next line dereferences the optional.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, makeLink("https://mac.example:8443", "a+b+", QStringLiteral("Bureau")));
    EXPECT_FALSE(Pairing::parse(QUrl(QStringLiteral("parvox://pair"))));
    // A default-constructed QUrl is empty and invalid, and has to be refused like any other link
    // that does not match.
    EXPECT_FALSE(Pairing::parse(QUrl()));
}

// Each comparison changes one field of the base, so a field left out of the operator shows up on
// its own line. The secret is compared with letter case, and an empty Mac name is not equal to an
// absent one.
TEST(PairingLink, EqualityCoversEveryField)
{
    const auto base = makeLink("https://a.example", "k", QStringLiteral("Mac"));
    EXPECT_EQ(base, makeLink("https://a.example", "k", QStringLiteral("Mac")));
    EXPECT_NE(base, makeLink("https://b.example", "k", QStringLiteral("Mac")));
    EXPECT_NE(base, makeLink("https://a.example", "K", QStringLiteral("Mac")));
    EXPECT_NE(base, makeLink("https://a.example", "k"));
    EXPECT_NE(makeLink("https://a.example", "k", QString("")), makeLink("https://a.example", "k"));
}

TEST(PairingServerURL, Table)
{
    const std::vector<std::pair<const char*, std::optional<const char*>>> cases = {
        {"mac.tail.ts.net", "https://mac.tail.ts.net"},
        {"  mac.tail.ts.net:8443\n", "https://mac.tail.ts.net:8443"},
        {"\tmac.tail.ts.net:8443/base?x=1 ", "https://mac.tail.ts.net:8443/base?x=1"},
        {"100.64.0.1:8787", "https://100.64.0.1:8787"},
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
        {"https://mac.example:8443/", "https://mac.example:8443/"},
        {"ftp://mac.example", std::nullopt},
        {"parvox://pair", std::nullopt},
        {"https://", std::nullopt},
        {"http://", std::nullopt},
        {"", std::nullopt},
        {"   \n\t ", std::nullopt},
        {"mac example", std::nullopt},
        {"https:///path", std::nullopt},
        // The scheme is read as written, by the link's own rule.
        {"HTTPS://mac.example", std::nullopt},
        {"Http://mac.example", std::nullopt},
        {"hTTps://mac.example:8443", std::nullopt},
    };
    for (const auto& [typed, expected] : cases) {
        SCOPED_TRACE(typed);
        const auto url = Pairing::serverURL(QString::fromUtf8(typed));
        // Ends the test on a mismatch, because the check below dereferences expected whenever a
        // URL came back.
        ASSERT_EQ(url.has_value(), expected.has_value()) << (url ? url->toString().toStdString() : "");
        if (url) {
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), QString::fromUtf8(*expected));
        }
    }
}

// A typed address and a link's "u" accept the same schemes, letter case included.
TEST(PairingServerURL, ReadsTheSchemeAsTheLinkDoes)
{
    // The same six spellings go through both entry points. If one of them became more lenient than
    // the other, an address could be accepted when typed but refused in a link.
    for (const char* scheme : {"https", "http", "HTTPS", "Http", "hTTp", "ftp"}) {
        SCOPED_TRACE(scheme);
        const QString address = QString::fromLatin1(scheme) + QStringLiteral("://mac.example:8443");
        // Encoding turns ":" and "/" into %3A and %2F, so the whole address travels as the single
        // value of "u".
        const QString link = QStringLiteral("parvox://pair?u=") + QString::fromLatin1(QUrl::toPercentEncoding(address))
            + QStringLiteral("&s=k");
        // True for the first two spellings only. The QByteArray wrapper makes this a comparison of
        // characters; two plain char pointers would be compared by address.
        const bool exact = QByteArray(scheme) == "https" || QByteArray(scheme) == "http";
        EXPECT_EQ(Pairing::serverURL(address).has_value(), exact);
        EXPECT_EQ(Pairing::parse(link).has_value(), exact);
    }
}

// A missing server or Mac name reads as no value, while the agent name falls back to "Agent", so
// callers get usable text before any pairing.
TEST(PairingSettings, DefaultsWhenNothingIsStored)
{
    ParvoxTest::TempHome home;
    QSettings settings;
    EXPECT_FALSE(Pairing::server(settings));
    EXPECT_EQ(Pairing::agentName(settings), QStringLiteral("Agent"));
    EXPECT_FALSE(Pairing::macName(settings));
}

// The steps build on each other: each later save starts from the values stored by the first one,
// so their order matters.
TEST(PairingSettings, SaveWritesOnlyWhatIsGiven)
{
    ParvoxTest::TempHome home;
    QSettings settings;
    const QUrl server(QStringLiteral("https://mac.tail.ts.net:8443/base"));
    Pairing::save(settings, server, QStringLiteral("Lead Dev"), QStringLiteral("Mac de Léa"));
    EXPECT_EQ(Pairing::server(settings), server);
    // Reads the raw key through a second object, which sees changes made in the same process. It
    // pins the stored form: plain URL text under serverKey, with port and path.
    EXPECT_EQ(QSettings().value(Pairing::serverKey).toString(), QStringLiteral("https://mac.tail.ts.net:8443/base"));
    EXPECT_EQ(Pairing::agentName(settings), QStringLiteral("Lead Dev"));
    EXPECT_EQ(Pairing::macName(settings), QStringLiteral("Mac de Léa"));

    // Nothing given: nothing changes, nothing is removed.
    Pairing::save(settings, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(Pairing::server(settings), server);
    EXPECT_EQ(Pairing::agentName(settings), QStringLiteral("Lead Dev"));
    EXPECT_EQ(Pairing::macName(settings), QStringLiteral("Mac de Léa"));

    // An empty agent name is ignored; an empty Mac name is stored.
    Pairing::save(settings, std::nullopt, QString(""), QString(""));
    EXPECT_EQ(Pairing::agentName(settings), QStringLiteral("Lead Dev"));
    // An empty and a null QString compare equal, so this holds for either. What it rules out is
    // nullopt, the answer for a name that was never stored.
    EXPECT_EQ(Pairing::macName(settings), std::optional<QString>(QString()));
    EXPECT_TRUE(QSettings().contains(Pairing::macNameKey));

    // An invalid URL has no text to store and must not wipe the stored one.
    Pairing::save(settings, QUrl(), std::nullopt, std::nullopt);
    EXPECT_EQ(Pairing::server(settings), server);
}

// A stored text that is no valid URL counts as no server, for the getter and for the migration
// alike, so the unreadable value does not keep the legacy server from being filled in.
TEST(PairingSettings, StoredServerThatDoesNotParseReadsAsNone)
{
    ParvoxTest::TempHome home;
    QSettings settings;
    // Written directly to the key, since save takes a QUrl and skips an invalid one; the space in
    // the host makes this text invalid.
    QSettings().setValue(Pairing::serverKey, QStringLiteral("https://bad host"));
    EXPECT_FALSE(Pairing::server(settings));
    Pairing::migrateLegacy(settings, true);
    EXPECT_EQ(Pairing::server(settings), QUrl(QStringLiteral(PARVOX_LEGACY_SERVER)));
}

// The flag decides whether there is anything to migrate: with false neither key is written. With
// true the server and the agent name are filled in, and the Mac name stays absent.
TEST(PairingSettings, MigrateLegacy)
{
    ParvoxTest::TempHome home;
    QSettings settings;
    Pairing::migrateLegacy(settings, false);
    EXPECT_FALSE(QSettings().contains(Pairing::serverKey));
    EXPECT_FALSE(QSettings().contains(Pairing::agentNameKey));

    Pairing::migrateLegacy(settings, true);
    EXPECT_EQ(Pairing::server(settings), QUrl(QStringLiteral(PARVOX_LEGACY_SERVER)));
    EXPECT_EQ(Pairing::agentName(settings), QStringLiteral("Lead Dev"));
    EXPECT_FALSE(Pairing::macName(settings));

    // Once a server is stored, a second call changes nothing.
    Pairing::save(settings, std::nullopt, QStringLiteral("Autre"), std::nullopt);
    Pairing::migrateLegacy(settings, true);
    EXPECT_EQ(Pairing::agentName(settings), QStringLiteral("Autre"));
}

// The stored server blocks the whole migration, not just its server part: the agent name still
// reads as the default "Agent" and not as the "Lead Dev" a migration would have written.
TEST(PairingSettings, MigrateLegacyKeepsAStoredServer)
{
    ParvoxTest::TempHome home;
    QSettings settings;
    const QUrl server(QStringLiteral("https://new-mac.example:8443"));
    Pairing::save(settings, server, std::nullopt, std::nullopt);
    Pairing::migrateLegacy(settings, true);
    EXPECT_EQ(Pairing::server(settings), server);
    EXPECT_EQ(Pairing::agentName(settings), QStringLiteral("Agent"));
}
