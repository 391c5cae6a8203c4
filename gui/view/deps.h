// Engine and logic modules the window uses. Stand-ins keep the window buildable until a module lands;
// each goes as soon as its real header exists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/job.h"
#include "core/result.h"
#include "core/tree.h"

#include "gui/i18n.h"
#include "gui/prefs.h"
#include "core/config.h"

#if __has_include("core/scan.h")
#include "core/scan.h"
#else
#include <sys/stat.h>
#include <cerrno>
#include "tests/support/tree_builder.h"
namespace qorv {
struct ScanOptions {
    std::vector<std::string> roots;
    std::vector<std::string> excludes;
};
struct StartError {
    std::string text;
    std::string to_string() const { return text; }
};
namespace standin {
inline testing::Entry walk(const std::string& path, const std::string& name, const CancelFlag& cancel,
                           uint64_t& entries) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) return testing::file(name, 0);
    ++entries;
    if (!S_ISDIR(st.st_mode) || cancel->load()) return testing::file(name, uint64_t(st.st_blocks) * 512);
    std::vector<testing::Entry> kids;
    std::error_code ec;
    for (auto& de : std::filesystem::directory_iterator(path, ec))
        kids.push_back(walk(de.path().string(), de.path().filename().string(), cancel, entries));
    return testing::dir(name, std::move(kids), uint64_t(st.st_blocks) * 512);
}
}  // namespace standin
inline Result<Job<Tree>, StartError> start_scan(const ScanOptions& o) {
    if (o.roots.empty()) return Err{StartError{"no scan roots given"}};
    for (auto& r : o.roots) {
        struct stat st{};
        if (stat(r.c_str(), &st) != 0)
            return Err{StartError{"cannot read " + r + ": " + debug_name(error_kind_from_errno(errno))}};
    }
    return Job<Tree>::spawn("qorv-scan", [o](ProgressSender tx, CancelFlag cancel) -> JobResult<Tree> {
        std::vector<testing::Entry> roots;
        uint64_t entries = 0;
        for (auto& r : o.roots) roots.push_back(standin::walk(r, r, cancel, entries));
        if (cancel->load()) return Err{JobError::Cancelled};
        tx.send(ScanProgress{entries, 0, 0});
        return testing::build_tree(std::move(roots));
    });
}
}  // namespace qorv
#endif
