#pragma once
// Which of the kit's applications this process is. Each one is a device of its own: its device
// token, push key and relay registration stand in the secret store under its own names, so that
// parvox and parvox-talk paired on one machine never send as each other.
//
// Before clients had names, they shared one set of entries. The client that wrote them takes
// them over the first time it reads its secrets (see ownsSharedEntries).

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QLatin1String>
#include <QString>

namespace ParvoxKit::ClientIdentity {

inline constexpr QLatin1String parvox{"parvox"};
inline constexpr QLatin1String parvoxTalk{"parvox-talk"};

// Call once at start, before any secret is read or written. A process that names none keeps
// the shared names of earlier versions.
PARVOXKITCORE_EXPORT void name(const QString& clientId);
PARVOXKITCORE_EXPORT QString current();

// The name an entry of this client has in the secret store: "<client>/<account>", or the
// account alone for a process that named no client.
PARVOXKITCORE_EXPORT QString storedAccount(const QString& account);

// Whether the shared entries of earlier versions are this client's. Both clients kept their
// other settings apart, so those tell who paired: the entries are parvox-talk's when its settings
// hold a server while parvox's hold none or parvox keeps its token in its own file
// (--insecure-storage); otherwise they are parvox's, which paired this way first. Any other
// client owns none.
PARVOXKITCORE_EXPORT bool ownsSharedEntries();

} // namespace ParvoxKit::ClientIdentity
