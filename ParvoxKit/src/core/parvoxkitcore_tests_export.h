#pragma once
// Marks a class of the library's own that the kit's tests reach. It is exported only in a build
// with the tests (BUILD_TESTING), which defines PARVOXKIT_TESTS_EXPORTS; a user's build keeps it
// hidden.

#if defined(PARVOXKIT_TESTS_EXPORTS)
#define PARVOXKITCORE_TESTS_EXPORT __attribute__((visibility("default")))
#else
#define PARVOXKITCORE_TESTS_EXPORT
#endif
