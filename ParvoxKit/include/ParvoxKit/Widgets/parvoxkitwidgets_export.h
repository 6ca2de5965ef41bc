#pragma once
// What ParvoxKit Widgets exports. The library is built with hidden visibility: a class or function
// is part of its ABI only when it carries PARVOXKITWIDGETS_EXPORT.

#define PARVOXKITWIDGETS_EXPORT __attribute__((visibility("default")))
