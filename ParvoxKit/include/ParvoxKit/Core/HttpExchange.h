#pragma once
// One HTTP exchange that holds against a hostile server. The kit's clients all go through it:
// - the whole call, redirects included, ends by its deadline however slowly the answer comes
//   (a transfer time-out alone restarts with every byte);
// - a redirect is followed only within the origin (scheme, host, port) of the first request,
//   so its headers, the bearer token among them, never reach another; a redirect elsewhere
//   comes back as the 3xx answer it is;
// - an answer announced or grown past maxAnswerBytes is cut off.
// A call cut off by the deadline or the size limit comes back without a status, as if no
// answer had come. Calls may be made from any thread with an event loop: each thread gets a
// network manager of its own, since a manager may only be used from its own thread.

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace ParvoxKit {

struct PARVOXKITCORE_EXPORT HttpCall {
    QNetworkRequest request;   // URL and headers; the redirect policy and time-out are set here
    QByteArray method = "GET"; // GET sends no body
    QByteArray body;
    std::chrono::milliseconds deadline{30'000};
    qint64 maxAnswerBytes = 16 * 1024 * 1024;
};

struct PARVOXKITCORE_EXPORT HttpAnswer {
    enum class Cut { none, deadline, tooLarge };

    std::optional<int> status; // none when no whole HTTP answer came back
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;       // Qt's description, or what cut the call off
    QByteArray body;
    Cut cut = Cut::none;
};

// The kit's one rule for "the peer could not be reached": no whole HTTP answer came back, or
// Qt reports a connection, TLS, time-out, cancellation, proxy or protocol failure beside the
// status of an answer cut short after its head. Qt's content and server errors are plain HTTP
// statuses: the caller reads those as the server's refusal.
PARVOXKITCORE_EXPORT bool isTransportFailure(const HttpAnswer& answer);

// Same-origin redirects followed at most this many times; past them the call fails.
inline constexpr int maxRedirects = 5;

// network: the manager to use, which must live in the calling thread; none for the thread's own.
PARVOXKITCORE_EXPORT QCoro::Task<HttpAnswer> sendHttp(HttpCall call, QNetworkAccessManager* network = nullptr);

// The calling thread's network manager, made on first use; it goes with its thread.
PARVOXKITCORE_EXPORT QNetworkAccessManager& threadNetwork();

PARVOXKITCORE_EXPORT bool sameOrigin(const QUrl& a, const QUrl& b);

} // namespace ParvoxKit
