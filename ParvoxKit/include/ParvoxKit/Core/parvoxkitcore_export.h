#pragma once
// What ParvoxKit Core exports. The library is built with hidden visibility: a class or function
// is part of its ABI only when it carries PARVOXKITCORE_EXPORT.

#define PARVOXKITCORE_EXPORT __attribute__((visibility("default")))
