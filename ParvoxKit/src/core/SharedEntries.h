#pragma once
// The move of the entries clients shared before each had its own names: done once per process,
// on the first use of the secret store, by the client that owns them.

namespace ParvoxKit::SharedEntries {

// Moves the shared device token, push key and registration to this client's names, unless
// it already has its own, then removes the shared ones. Nothing unless this client owns them.
void adoptOnce();

// The next adoptOnce() looks again (a client was just named).
void forgetAdoption();

} // namespace ParvoxKit::SharedEntries
