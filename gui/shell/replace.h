// How a view announces only what changed: each group of its properties is one value with ==, taken in
// on every refresh, and its signal is sent only when the new value differs.
#pragma once

#include <utility>

namespace qorv {

// Takes `next` into `field`; true when it differed.
template <class T>
bool replace(T& field, T next) {
    if (field == next) return false;
    field = std::move(next);
    return true;
}

}  // namespace qorv
