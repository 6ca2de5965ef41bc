#pragma once
// TCP_NODELAY for this process's connections to a port. Qt's HTTP client writes a request body
// in 16 KiB pieces and leaves Nagle's algorithm on; on a kept-alive connection the kernel then
// holds each piece after the first until the one before is acknowledged, and the receiving
// kernel delays that acknowledgement by 40 ms. QNetworkAccessManager gives no hold on its
// sockets, so the ones already open are found among the process's descriptors. A connection
// opened afterwards does not need it: a new connection's acknowledgements come at once.

#include "parvoxkitcore_tests_export.h"

#include <QtGlobal>

namespace ParvoxKit::TcpNoDelay {

// Every connected TCP socket of the process whose peer port is port; the number set.
PARVOXKITCORE_TESTS_EXPORT int towards(quint16 port);

} // namespace ParvoxKit::TcpNoDelay
