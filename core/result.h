// A value or an error, for engine operations that can fail in an expected way.
//
// Error types: a failed system call is a SysError (core/fs.h: the errno and what failed), and so is a
// refusal of our own that is only words (a bad pattern, a rule without a part: code 0); a domain type
// only where it adds cases of its own (ConfigError for what is wrong with a configuration). Never a bare
// text, number, flag or ErrorKind (core/tools/check_error_types.py refuses them). The text an error type
// gives people is its member `text()`, the same name on every type; a plain enum of errors has a free
// `to_string(e)` instead, and `debug_name` / `debug_string` are for logs and tests, never for people.
#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace qorv {

template <class E>
struct Err {
    E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    template <class F>
    Result(Err<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}  // NOLINT

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    // The value, or `fallback` after an error.
    T value_or(T fallback) && { return ok() ? std::get<0>(std::move(v_)) : std::move(fallback); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & { assert(!ok()); return std::get<1>(v_); }
    const E& error() const& { assert(!ok()); return std::get<1>(v_); }
    E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

// Success without a value.
struct Ok {};

}  // namespace qorv
