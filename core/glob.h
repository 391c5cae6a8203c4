// Glob-set matcher for file names and paths: exclude patterns, ignore names, cleaner rules.
//
// Dialect (raw bytes, case-sensitive, always the whole input):
//   ?        one byte            *      any run of bytes
//   [abc]    one byte of a class; [!...] or [^...] negates, a-z is a range, ']' first and '-' first or
//            last are literal, a backslash inside a class is literal
//   {a,b}    one of the alternatives, which are globs themselves and may nest; ',' outside braces is literal
//   \c       the byte c itself
//   **       as a whole path component: "**/x" any leading folders (none included), "x/**" everything
//            below x (not x itself), "x/**/y" zero or more folders between; elsewhere it acts as '*'
// In GlobMode::Path, '?', '*' and classes never match '/'; only a ** component crosses folder levels.
// In GlobMode::Name nothing treats '/' specially.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace qorv {

enum class GlobMode : uint8_t { Name = 0, Path = 1 };

struct GlobError {
    enum class Kind : uint8_t {
        UnclosedClass = 0,
        InvalidRange = 1,
        UnclosedAlternates = 2,
        UnopenedAlternates = 3,
        DanglingEscape = 4,
        NestedTooDeep = 5,
        SetFailed = 6,  // every pattern was valid, the combined set could not be built
    };
    Kind kind = Kind::UnclosedClass;
    std::optional<size_t> index;  // position of the bad pattern in the list; none for SetFailed
    std::string pattern;          // the bad pattern; empty for SetFailed
    std::string description;      // the fault alone: "unclosed character class; missing ']'"

    // The matcher's text for users: "error parsing glob '[a': unclosed character class; missing ']'",
    // or the description alone for SetFailed.
    std::string text() const;
};

// A compiled, immutable set of globs. Copies share one compiled form; matching is thread-safe.
// A default-constructed set is empty and matches nothing.
class GlobSet {
public:
    GlobSet() = default;

    // Compiles every pattern; the first invalid one is the error. Cost: linear in the patterns' length
    // plus one regex-set build for the patterns that are not plain literals.
    static Result<GlobSet, GlobError> compile(const std::vector<std::string>& patterns, GlobMode mode);
    // Checks one pattern without building anything (its index in the error is 0).
    static std::optional<GlobError> check(std::string_view pattern);

    // Any pattern matches the whole input. Does not allocate; literal patterns cost one hash lookup,
    // the rest one pass of a shared DFA over the input.
    bool matches(std::string_view input) const;
    // Indices of the matching patterns, ascending.
    std::vector<int> which(std::string_view input) const;

    bool empty() const { return impl_ == nullptr; }
    // Number of patterns the set was compiled from.
    size_t size() const;
    GlobMode mode() const;

    struct Impl;

private:
    explicit GlobSet(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

}  // namespace qorv
