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

// One group for replace_all: where it is kept, its new value and the signal that announces it.
template <class View, class T>
struct Group {
    T& field;
    T next;
    void (View::*signal)();
};

template <class View, class T>
Group<View, T> group(T& field, T next, void (View::*signal)()) {
    return {field, std::move(next), signal};
}

// Takes every group in before announcing any, then sends the signals of those that changed, in the
// order given: a screen that one signal brings up reads the other groups as they are now.
template <class View, class... Ts>
void replace_all(View& view, Group<View, Ts>... groups) {
    const bool changed[] = {replace(groups.field, std::move(groups.next))...};
    const bool* next = changed;
    ((*next++ ? (view.*groups.signal)() : void()), ...);
}

}  // namespace qorv
