// Reads a pairing link and a timestamp with the kit's core and prints what it found.
#include <ParvoxKit/Core/Pairing.h>
#include <ParvoxKit/Core/ParvoxAPI.h>
#include <ParvoxKit/Core/ParvoxMessage.h>

#include <cstdio>

// Prints a labelled line for each result and exits with 1 only when the link does not parse; a
// timestamp that cannot be read shows as "none" and still exits with 0.
int main()
{
    using namespace ParvoxKit;
    // The secret carries both a bare plus and an encoded one (%2B), so the printed line shows how
    // the parser treats each.
    const auto link = Pairing::parse(QUrl(QStringLiteral("parvox://pair?u=https%3A%2F%2Fmac.example%3A8443&s=a+b%2Bc&n=Bureau")));
    if (!link) {
        std::puts("link: none");
        return 1;
    }
    std::printf("server: %s\n", qPrintable(link->server.toString()));
    std::printf("secret: %s\n", qPrintable(link->secret));
    std::printf("mac: %s\n", qPrintable(link->macName.value_or(QStringLiteral("-"))));

    const auto date = ParvoxMessage::isoDate(QStringLiteral("2025-03-01T15:05:09.123+01:00"));
    std::printf("date: %s\n", date ? qPrintable(date->toString(Qt::ISODateWithMs)) : "none");
    std::printf("no fraction: %s\n", ParvoxMessage::isoDate(QStringLiteral("2025-03-01T14:05:09Z")) ? "date" : "none");

    const ParvoxAPI api(std::nullopt, std::nullopt);
    std::printf("placeholder: %s\n", api.server.host().endsWith(QStringLiteral(".invalid")) ? "invalid" : "other");
    return 0;
}
