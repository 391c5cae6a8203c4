/*
 * Splits exclude patterns by whether they contain a slash, compiles each group into its own set,
 * and answers name and path lookups from the matching set.
 */
#include "core/glob.h"
#include "core/scan/parts.h"

namespace qorv {

struct Excludes::Sets {
    GlobSet names;  // empty: absent
    GlobSet paths;
};

Result<Excludes, StartError> Excludes::create(const std::vector<std::string>& patterns) {
    std::vector<std::string> names, paths;
    for (const std::string& p : patterns) {
        // Checked one by one before compiling, so the error carries the first bad pattern in the
        // order given.
        if (auto bad = GlobSet::check(p)) return Err{StartError{StartError::InvalidExclude{p, bad->text()}}};
        (p.find('/') != std::string::npos ? paths : names).push_back(p);
    }
    auto sets = std::make_shared<Sets>();
    auto build = [&](const std::vector<std::string>& list, GlobMode mode, GlobSet& out) -> std::optional<StartError> {
        if (list.empty()) return std::nullopt;
        auto set = GlobSet::compile(list, mode);
        if (set) {
            out = std::move(set).value();
            return std::nullopt;
        }
        const GlobError& e = set.error();
        if (e.kind != GlobError::Kind::SetFailed) return StartError{StartError::InvalidExclude{e.pattern, e.text()}};
        // A SetFailed error is reported against the whole input, not just the failing group: "*.o"
        // and "build/x" give "*.o, build/x".
        std::string all;
        for (const std::string& p : patterns) all += (all.empty() ? "" : ", ") + p;
        return StartError{StartError::InvalidExclude{all, e.text()}};
    };
    if (auto e = build(names, GlobMode::Name, sets->names)) return Err{std::move(*e)};
    if (auto e = build(paths, GlobMode::Path, sets->paths)) return Err{std::move(*e)};
    Excludes ex;
    ex.sets_ = std::move(sets);
    return ex;
}

// The null test comes first because a default-constructed Excludes holds no sets; it then excludes
// nothing.
bool Excludes::has_name_set() const { return sets_ && !sets_->names.empty(); }
bool Excludes::has_path_set() const { return sets_ && !sets_->paths.empty(); }
bool Excludes::excludes_name(std::string_view name) const { return has_name_set() && sets_->names.matches(name); }
bool Excludes::excludes_path(std::string_view path) const { return has_path_set() && sets_->paths.matches(path); }

}  // namespace qorv
