#pragma once
// The entry point of the window module (libparvox-lead-window.so), which main() loads by name.

extern "C" int parvoxLeadRunWindowed(int argc, char** argv);

// The name main() looks the entry point up by.
#define PARVOX_WINDOW_ENTRY "parvoxLeadRunWindowed"
