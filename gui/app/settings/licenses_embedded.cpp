// The accessor lives apart from the reader so that programs using only the reader need no embedded list.
#include <cstdio>

#include "gui/app/settings/licenses.h"

namespace qorv::licenses {

const Licenses& licenses() {
    // A function-local static is initialised once, other callers waiting for it.
    static const Licenses kLicenses = [] {
        ReadResult r = read(embedded_document());
        if (r.error) std::fprintf(stderr, "licenses: %s\n", r.error->c_str());
        return std::move(r.value);
    }();
    return kLicenses;
}

}  // namespace qorv::licenses
