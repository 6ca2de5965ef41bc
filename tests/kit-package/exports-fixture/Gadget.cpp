// Built with hidden visibility; with LEAK, it also exports what no public header names: an
// internal class, a free function of the kit's namespace and one outside it.
#include "Gadget.h"

namespace ParvoxKit {

Gadget::~Gadget() = default;
int Gadget::size() const { return 1; }
int Tools::count() { return 2; }

#ifdef LEAK
class FIXTURE_EXPORT GadgetCache {
public:
    int hits() const;
};
int GadgetCache::hits() const { return 3; }
FIXTURE_EXPORT int helper() { return 4; }
} // namespace ParvoxKit
FIXTURE_EXPORT int loose() { return 5; }
namespace ParvoxKit {
#endif

} // namespace ParvoxKit
