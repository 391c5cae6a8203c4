// The system cleaner's locations and records: where the current user's caches, temporary files,
// trash and downloads are, the built-in cleaning targets, and the options of one measurement.
// Measuring and cleaning come with the cleaner itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/fs.h"
#include "core/paths.h"
#include "core/tree.h"

namespace qorv {

// The application's reverse-domain identifier; its own cache folder is never an app-caches item.
inline constexpr std::string_view APP_ID = "org.qorvane.Qorvane";

// Views sort cards by the value and build element ids from to_string.
enum class SysCategory : uint8_t {
    Browser = 0,
    AppCache = 1,
    Temp = 2,
    Logs = 3,
    Trash = 4,
    Installers = 5,
    DevCache = 6,
    Info = 7,
};
// The variant name exactly: "Browser", "AppCache", ...
const char* to_string(SysCategory c);

// How a target is measured and which item kind its items get.
struct SysMode {
    struct WholeDir {  // one item for the whole contents (of every folder a "*" component matches)
        bool operator==(const WholeDir&) const = default;
    };
    struct PerEntry {  // one item per subfolder, except the listed names (exact)
        std::vector<std::string> except;
        bool operator==(const PerEntry&) const = default;
    };
    struct OlderThan {  // one item listing entries at least `days` old (and owned by the home's owner)
        uint64_t days = 0;
        bool own_only = false;
        // Folders never listed, however old: the guarded folders of default_system_targets.
        std::vector<DirId> keep;
        bool operator==(const OlderThan&) const = default;
    };
    struct InstallerFiles {  // one item listing regular files with these lower-case extensions, `days` old
        std::vector<std::string> extensions;
        uint64_t days = 0;
        bool operator==(const InstallerFiles&) const = default;
    };
    struct InfoOnly {  // like WholeDir, but never cleaned
        bool operator==(const InfoOnly&) const = default;
    };

    std::variant<WholeDir, PerEntry, OlderThan, InstallerFiles, InfoOnly> value;

    template <class M>
        requires(!std::is_same_v<std::decay_t<M>, SysMode>)
    SysMode(M mode) : value(std::move(mode)) {}  // NOLINT: implicit, a mode is any of its forms
    template <class M>
    bool is() const { return std::holds_alternative<M>(value); }
    template <class M>
    const M* get() const { return std::get_if<M>(&value); }
    bool operator==(const SysMode&) const = default;
};

// How the cleaning run treats an item. Value 2 is not used.
enum class SysItemKind : uint8_t { ClearContents = 0, RemoveListed = 1, Untouched = 3 };

// One cleaning location; a plain value copied into jobs and results.
struct SysTarget {
    std::string id;                      // unique among the targets; matched against [system_cleaner] disabled
    std::string label;                   // shown untranslated
    SysCategory category = SysCategory::Info;
    std::string path;                    // a component exactly "*" stands for every subfolder at that level
    std::vector<std::string> extra;      // cleared with the item, never measured (only the trash sets it)
    std::vector<std::string> processes;  // programs using it, in the order tried (compared case-insensitively)
    SysMode mode = SysMode::WholeDir{};

    bool operator==(const SysTarget&) const = default;
};

// A file as measuring saw it: which one, its size and its times (nanoseconds).
struct FileStamp {
    EntryId id;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// One measured unit.
struct SysItem {
    std::string id;                  // the target's id, or "{target}/{folder}" for per-entry items
    std::string label;
    std::string path;                // main location
    std::vector<std::string> paths;  // every folder measured when "*" matched several; listed entries
    std::vector<std::string> extra;
    std::optional<std::string> running;  // a running program that uses the item
    uint64_t bytes = 0;                  // allocated: 512-byte blocks * 512
    uint64_t files = 0;                  // entries that are not folders
    bool permanent = true;               // false: moved to the trash instead of deleted
    bool info_only = false;
    SysItemKind kind = SysItemKind::ClearContents;
    std::optional<ErrorKind> status;     // a folder of the item could not be read (never Changed)
    SysCategory category = SysCategory::Info;
    // The folders measured, as the run must find them again: one per folder of `paths` (or `path`
    // alone) for ClearContents, `path` for listed temporary and trash entries. Empty: nothing to check.
    std::vector<DirId> folder_ids;
    // Listed trash entries as measured, one per path, and their restore records (a zero identity: none was
    // there): the run removes only these very entries.
    std::vector<EntryId> entry_ids;
    std::vector<EntryId> record_ids;
    // Listed installers as measured, one per path: the run moves only these very files, unchanged.
    std::vector<FileStamp> stamps;

    bool operator==(const SysItem&) const = default;
};

// The current user's locations.
struct SysPaths {
    std::string home;                     // HOME
    std::string tmp;                      // always "/tmp"
    std::string downloads;                // user-dirs download folder, else home/Downloads
    std::vector<std::string> dev_caches;  // paths of default_global_caches, in order

    // None when HOME is not set or not an absolute path. Reads the environment and the user-dirs
    // file at each call.
    static std::optional<SysPaths> detect();

    bool operator==(const SysPaths&) const = default;
};

// Input of one measurement.
struct SysOptions {
    std::vector<SysTarget> targets;       // built-in targets in order, without the disabled ones
    std::vector<std::string> dev_caches;  // not counted again by per-entry measuring

    // Builds the built-in targets with the two ages and drops every target whose id equals a
    // disabled text exactly (case-sensitive); texts naming no target are ignored.
    static SysOptions make(const SysPaths& paths, uint64_t temp_days, uint64_t installer_days,
                           const std::vector<std::string>& disabled);

    bool operator==(const SysOptions&) const = default;
};

// The eight built-in targets, in their fixed order. Reads XDG_CACHE_HOME and XDG_DATA_HOME (or their
// HOST_ forms inside Flatpak) and the user-dirs file. The guarded folders are the home, the user folders
// (their usual places where the user-dirs file names none), the settings, data and state folders, and
// every folder above one of them. A cache folder, or a trash whose folder or files or info folder, that is
// a guarded folder (judged by identity, links followed) is refused like an unusable variable, and so is a
// cache folder that is the trash taken, one of its folders or one inside them; when the
// home's own cache folder or trash is such a folder, the targets inside it (browsers and app-caches, or the
// trash) are left out. A temporary folder that is the home or one of those folders gives no temp target.
std::vector<SysTarget> default_system_targets(const SysPaths& paths, uint64_t temp_days, uint64_t installer_days);

// The given folders and every folder above them, as (st_dev, st_ino): known by identity and walked up through
// "..", so that no spelling of a path (a "..", a link, a link inside a link) reaches one unseen. A folder that
// does not exist (yet) counts through the nearest one above it. A few system calls per folder on the way.
std::vector<DirId> guarded_dirs(const std::vector<std::string>& starts);

// The twelve subfolder names of the cache folder that are never app-caches items (exact match).
const std::vector<std::string>& app_cache_exceptions();

// A per-entry folder name of the developer-cache table (ASCII case-insensitive, equal length).
bool is_dev_cache_name(std::string_view name);

namespace sysclean {
// The engine's one reading of a base-directory variable (core/paths.h), which the trash shares.
using qorv::xdg_dir;

// A target with an empty extra list.
SysTarget target(std::string_view id, SysCategory category, std::string_view label, std::string path, SysMode mode,
                 std::vector<std::string> processes);

// An item of the target: its category and extra copied, permanent unless an installer target,
// info_only for an InfoOnly target, nothing measured yet.
SysItem item(const SysTarget& target, std::string_view id, std::string_view label, std::string path,
             SysItemKind kind);
}  // namespace sysclean

}  // namespace qorv
