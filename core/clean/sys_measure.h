// Measuring the system-cleaner targets: which folders and entries each holds, how large they are,
// whether they can be read, and which running program uses them. Reads only; changes nothing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clean/remove.h"
#include "core/clean/sys_targets.h"
#include "core/job.h"

namespace qorv {

struct SysReport {
    std::vector<SysItem> items;  // without empty items, by category, then larger first, then label
    bool operator==(const SysReport&) const = default;
};

// Lower-case names of the running programs; none when they could not be listed or none was named.
using RunningList = std::optional<std::vector<std::string>>;

// A file that a running program holds open or has mapped.
struct OpenFile {
    std::string path;     // as the kernel names it: links resolved, " (deleted)" after a removed one
    std::string program;  // the process's command name
    bool operator==(const OpenFile&) const = default;
};
using OpenFiles = std::vector<OpenFile>;  // sorted by path

// What measuring and cleaning take from the process they run in; tests replace it.
struct SysEnv {
    uid_t user = 0;                       // owner of the temporary entries that may go; never root's
    std::function<int64_t()> now;         // wall clock, seconds
    std::function<RunningList()> running;
    std::function<OpenFiles(uid_t)> open_files;  // of `user`'s programs, once per measurement and run; unset: none

    static SysEnv current();
};

// The names of `ps -eo comm=` output: lines trimmed, a leading quote taken up to the next, lower-cased.
RunningList parse_process_names(std::string_view output);
// Runs ps (through flatpak-spawn --host inside Flatpak); none when it cannot run, fails or names nothing.
RunningList running_processes();

// The target's process name that runs: none without process names, the first one when the running
// list is none, else the first whose name matches a running one. ps cuts names to 15 bytes, so only
// the first 15 bytes are compared.
std::optional<std::string> running_name(const SysTarget& target, const RunningList& running);

// The open and mapped files of every process of `user` in the process folder `proc` but this process's own:
// each process's fd and maps, read once. Sorted by path.
OpenFiles list_open_files(uid_t user, const std::string& proc = "/proc");

// The program that uses the item: its target's running program (running_name); for a browser or app cache
// also a running program named like its cache folder or known to keep its cache there (the target's rule:
// a known program counts as running when the running list is none), then a program of the user that holds
// a file below one of its folders open. Without a target only the last two count.
std::optional<std::string> item_running(const SysItem& item, const SysTarget* target, const RunningList& running,
                                        const OpenFiles& open);

// The folder a target's folders are reached from, without following a link below it and without
// leaving its mount (see open_dir_measured): a whole-folder target's folder lies in the folder above it
// (a browser's cache in the cache folder, the trash's files in the trash), so that a mount or a link
// there is no cache; the other targets start from their own folder (the cache folder, /tmp).
std::string target_base(const SysTarget& target);
// The path without its last component ("/" keeps none: empty).
std::string parent_folder(const std::string& path);

// Full paths of the entries of a folder (not of a symbolic link to one), in listing order.
std::vector<std::string> read_entries(const std::string& path);
// Full paths of the subfolders of each path in turn (a link naming the path itself is followed).
std::vector<std::string> expand(const std::vector<std::string>& paths);

// Facts of the entry `name` of the temporary folder `dirfd` when it may go as an old temporary entry:
// owned by `user` (never root) with everything in it, no socket, FIFO, device or mount point in it,
// and its newest modification or status change at least `days` days before `now` and not in the future.
// Never one of the folders in `keep` (by identity): a home inside the temporary folder is not a temporary
// entry.
std::optional<TreeFacts> old_temp_entry(int dirfd, const char* name, uint64_t days, uid_t user, int64_t now,
                                        const std::vector<DirId>& keep = {});

// The worker's body.
SysReport measure(const ProgressSender& sender, const CancelFlag& cancel, const SysOptions& options,
                  const SysEnv& env = SysEnv::current());

// Measures on the worker thread "qorv-sysclean".
Job<SysReport> start_system_measure(SysOptions options);

}  // namespace qorv
