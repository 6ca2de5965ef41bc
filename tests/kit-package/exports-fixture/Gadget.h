#pragma once
// The public header of a library made for the export check's own test.

#define FIXTURE_EXPORT __attribute__((visibility("default")))

namespace ParvoxKit {

class FIXTURE_EXPORT Gadget {
public:
    virtual ~Gadget();
    int size() const;
};

namespace Tools {
FIXTURE_EXPORT int count();
} // namespace Tools

} // namespace ParvoxKit
