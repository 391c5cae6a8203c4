// An enum read off a variant's alternative, with the pairing checked at compile time: a view's
// "which state" property may not follow a reordered or grown variant by accident.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <variant>

namespace qorv {

// Alternative `Alt` reads as `Value`.
template <class Alt, auto Value>
struct As {
    using type = Alt;
    static constexpr auto value = Value;
};

template <class V, class... Pairs>
inline constexpr bool kinds_pinned = false;

// True when the pairs name every alternative of the variant in its order, the i-th with the enum
// value numbered i, all of one enum type.
template <class... Ts, class... Pairs>
inline constexpr bool kinds_pinned<std::variant<Ts...>, Pairs...> = [] {
    if constexpr (sizeof...(Ts) != sizeof...(Pairs) || sizeof...(Pairs) == 0) {
        return false;
    } else {
        using E = std::remove_cv_t<decltype(std::tuple_element_t<0, std::tuple<Pairs...>>::value)>;
        size_t i = 0;
        bool ok = true;
        ((ok = ok && std::is_same_v<Ts, typename Pairs::type> &&
               std::is_same_v<E, std::remove_cv_t<decltype(Pairs::value)>> && size_t(Pairs::value) == i,
          ++i),
         ...);
        return ok;
    }
}();

// The value paired with the alternative `v` holds. The variant must not be valueless.
template <class... Pairs, class... Ts>
constexpr auto kind_of(const std::variant<Ts...>& v) {
    static_assert(kinds_pinned<std::variant<Ts...>, Pairs...>,
                  "pair every alternative, in the variant's order, with the enum value of its index");
    using E = std::remove_cv_t<decltype(std::tuple_element_t<0, std::tuple<Pairs...>>::value)>;
    return static_cast<E>(v.index());
}

}  // namespace qorv
