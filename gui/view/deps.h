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

#if __has_include("gui/i18n.h")
#include "gui/i18n.h"
#else
#include <cstdio>
#include <initializer_list>
namespace qorv {
// The name goes in without its marks: {"count", "3"} fills "%{count}". Both members are views, so
// the caller's strings must live until the call that fills the text returns.
struct Arg {
    std::string_view name;
    std::string_view value;
};
namespace i18n {
using Map = std::unordered_map<std::string_view, std::string_view>;
// Ignores the language and hands out one English map, built on the first call. Its views point to
// string literals, so they stay valid.
inline const Map* table(std::string_view) {
    static const Map m{
        {"app.title", "Qorvane"}, {"menu.settings", "Settings …"}, {"menu.quit", "Quit Qorvane"},
        {"mode.storage", "Storage"}, {"mode.dupes", "Duplicates"}, {"mode.clean", "Clean up"},
        {"scan.cancel", "Cancel"}, {"scan.failed", "Cannot scan: %{error}"},
        {"scan.progress", "%{entries} entries · %{bytes}"}, {"scan.scanning", "Scanning %{path} …"},
        {"start.choose", "Choose folder …"}, {"start.dialog", "Scan"},
        {"start.headline", "Where did the disk space go?"},
        {"start.text", "Choose a folder or drive. Qorvane shows its usage as a sunburst chart."},
        {"status.errors", "%{count} unreadable"},
        {"status.summary", "%{bytes} used · %{entries} entries · scanned in %{seconds} s"},
        {"toolbar.choose_tip", "Open another folder …"}, {"toolbar.rescan_tip", "Scan again"},
        {"toolbar.settings", "Settings"},
        {"error.config", "Settings are invalid, keeping the previous ones: %{error}"},
    };
    return &m;
}
// Arguments are applied in order, each over the whole text so far. A value that itself contains
// "%{b}" is therefore filled in again when b comes later in the list.
inline std::string fill(std::string_view text, std::initializer_list<Arg> args) {
    std::string out(text);
    for (const Arg& a : args) {
        std::string ph = "%{" + std::string(a.name) + "}";
        // The search resumes behind the inserted value; otherwise a value holding its own
        // placeholder would be replaced forever.
        for (size_t p = out.find(ph); p != std::string::npos; p = out.find(ph, p + a.value.size()))
            out.replace(p, ph.size(), a.value);
    }
    return out;
}
inline void init(std::optional<std::string_view>) {}
// The first division happens before the loop, so u = 0 already means KiB: 1536 gives v = 1.5 and
// "1.5 KiB". Units end at PiB, where the number just keeps growing: 2^60 gives "1024.0 PiB".
inline std::string bytes(uint64_t n) {
    if (n < 1024) return std::to_string(n) + " B";
    const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    double v = double(n) / 1024;
    int u = 0;
    while (v >= 1024 && u < 4) v /= 1024, ++u;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}
inline std::string count(uint64_t n) {
    std::string d = std::to_string(n), out;
    for (size_t i = 0; i < d.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: 1234567 gets one at i = 1
        // (6 left) and i = 4 (3 left), giving "1,234,567". The test for i > 0 keeps 123456 from
        // starting with one.
        if (i > 0 && (d.size() - i) % 3 == 0) out += ',';
        out += d[i];
    }
    return out;
}
inline std::string decimal(double x, unsigned decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", int(decimals), x);
    return buf;
}
}  // namespace i18n
inline std::string translate(std::string_view key, std::initializer_list<Arg> args = {}) {
    auto* t = i18n::table("en");
    auto it = t->find(key);
    // A key without an entry becomes the text itself, so a missing translation shows up as its key
    // instead of failing.
    return i18n::fill(it == t->end() ? key : it->second, args);
}
}  // namespace qorv
#endif

#if __has_include("gui/prefs.h")
#include "gui/prefs.h"
#else
namespace qorv {
enum class Appearance : uint8_t { System = 0, Light = 1, Dark = 2 };
struct Prefs {
    std::optional<std::string> language;
    bool developer = false;
    Appearance appearance = Appearance::System;
    // Reads no storage: each call returns the member defaults, with no language set.
    static Prefs load() { return {}; }
};
}  // namespace qorv
#endif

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
// Walks depth first and counts in entries what lstat could read. Since lstat does not follow
// links, a link is a leaf and cannot lead the recursion into a cycle.
inline testing::Entry walk(const std::string& path, const std::string& name, const CancelFlag& cancel,
                           uint64_t& entries) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) return testing::file(name, 0);
    ++entries;
    // st_blocks counts units of 512 bytes, so 8 blocks give 4096 bytes on disk, whatever the
    // file's length. After a cancel, directories also end here as leaves, which unwinds the
    // recursion quickly; start_scan drops that partial tree.
    if (!S_ISDIR(st.st_mode) || cancel->load()) return testing::file(name, uint64_t(st.st_blocks) * 512);
    std::vector<testing::Entry> kids;
    std::error_code ec;
    for (auto& de : std::filesystem::directory_iterator(path, ec))
        kids.push_back(walk(de.path().string(), de.path().filename().string(), cancel, entries));
    return testing::dir(name, std::move(kids), uint64_t(st.st_blocks) * 512);
}
}  // namespace standin
// Roots are checked on the calling thread, so a missing one is reported as a StartError before any
// job exists.
inline Result<Job<Tree>, StartError> start_scan(const ScanOptions& o) {
    if (o.roots.empty()) return Err{StartError{"no scan roots given"}};
    for (auto& r : o.roots) {
        struct stat st{};
        if (stat(r.c_str(), &st) != 0)
            return Err{StartError{"cannot read " + r + ": " + debug_name(error_kind_from_errno(errno))}};
    }
    // The options are captured by copy because the job may outlive the caller's reference.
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
