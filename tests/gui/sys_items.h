// Test helper: measured system items built field by field, for the System tab's logic tests.
#pragma once

#include <string>
#include <utility>

#include "core/clean/sys_targets.h"

namespace qorv::testing {

// An eligible item of the category below /home/u/.cache, labelled by its id.
inline SysItem sys_item(std::string id, SysCategory c, uint64_t bytes = 4096) {
    SysItem i;
    i.id = std::move(id);
    i.label = i.id;
    i.path = "/home/u/.cache/" + i.id;
    i.category = c;
    i.bytes = bytes;
    return i;
}

// The item with f applied to it.
template <class F>
SysItem with(SysItem i, F f) {
    f(i);
    return i;
}

}  // namespace qorv::testing
