#pragma once
// What ParvoxKit Speech exports. The library is built with hidden visibility: a class or function
// is part of its ABI only when it carries PARVOXKITSPEECH_EXPORT.

#define PARVOXKITSPEECH_EXPORT __attribute__((visibility("default")))
