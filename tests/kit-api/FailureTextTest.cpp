// The kit's one transport-failure rule and the one French text of each failure.
#include "ParvoxKit/Core/DecodingError.h"
#include "ParvoxKit/Core/ErrorText.h"
#include "ParvoxKit/Core/HttpExchange.h"
#include "ParvoxKit/Core/ParvoxError.h"
#include "ParvoxKit/Core/TransportError.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace ParvoxKit;

// Walks a table through isTransportFailure. A missing status is a transport failure even with
// NoError; a status together with a connection, proxy or protocol error is one as well; an error
// that merely mirrors the HTTP status is not.
TEST(TransportFailure, NoWholeAnswerOrABrokenExchangeButNeverAPlainStatus)
{
    struct Case {
        const char* name;
        std::optional<int> status;
        QNetworkReply::NetworkError error;
        bool transport;
    };
    // Neither field is enough alone. Qt also sets an error for a 404 or a 500, so testing for any
    // error would count those as transport failures. A 200 can still be cut short after its head,
    // so testing for a status would miss that.
    const Case cases[] = {
        {"a clean answer", 200, QNetworkReply::NoError, false},
        {"no answer at all", std::nullopt, QNetworkReply::NoError, true},
        {"refused", std::nullopt, QNetworkReply::ConnectionRefusedError, true},
        {"cut short after its head", 200, QNetworkReply::RemoteHostClosedError, true},
        {"a proxy that failed", 502, QNetworkReply::UnknownProxyError, true},
        {"an answer that broke the protocol", 200, QNetworkReply::ProtocolFailure, true},
        {"a 404", 404, QNetworkReply::ContentNotFoundError, false},
        {"a 401", 401, QNetworkReply::AuthenticationRequiredError, false},
        {"a 500", 500, QNetworkReply::InternalServerError, false},
        {"a 503", 503, QNetworkReply::ServiceUnavailableError, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpAnswer answer;
        answer.status = c.status;
        answer.error = c.error;
        EXPECT_EQ(isTransportFailure(answer), c.transport);
    }
}

// Failures are passed as exception_ptr, so anything that can be thrown fits in the table, even an
// int.
TEST(ErrorText, EachFailureHasOneFrenchText)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString text;
    };
    // ParvoxError and DecodingError texts come through unchanged, and the 410 is not shown. A
    // TransportError gets the relay's prefix before its detail, another std::exception the "Erreur
    // inattendue" prefix before what(). The 42 has no text to add, so its sentence ends there.
    const Case cases[] = {
        {"the server's words", std::make_exception_ptr(ParvoxError(QStringLiteral("Code expiré."), 410)),
         QStringLiteral("Code expiré.")},
        {"the Mac out of reach",
         std::make_exception_ptr(ParvoxError(QStringLiteral("Mac injoignable. Tailscale est-il connecté sur cet iPhone ?"))),
         QStringLiteral("Mac injoignable. Tailscale est-il connecté sur cet iPhone ?")},
        {"an answer that does not decode",
         std::make_exception_ptr(DecodingError(QStringLiteral("Réponse illisible : la clé « id » manque."))),
         QStringLiteral("Réponse illisible : la clé « id » manque.")},
        {"the relay out of reach",
         std::make_exception_ptr(TransportError(QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"))),
         QStringLiteral("Relais de push injoignable : Connection refused")},
        {"anything else", std::make_exception_ptr(std::runtime_error("bad_alloc")),
         QStringLiteral("Erreur inattendue : bad_alloc")},
        {"not even an exception", std::make_exception_ptr(42), QStringLiteral("Erreur inattendue.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorText(c.error), c.text);
    }
}
