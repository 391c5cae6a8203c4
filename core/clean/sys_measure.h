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

// What `InUse` names as the user of an entry when no program can be named; each starts with a byte no
// command name the views show starts with, and every view shows them in words of its own.
// Changed within HIDDEN_WRITER_SECONDS while a program that cannot be looked into runs.
inline constexpr std::string_view USE_CHANGED_LATELY = "\x01" "changed-lately";
// The user's programs cannot be seen from here (a sandbox with a PID namespace of its own).
inline constexpr std::string_view USE_UNSEEN = "\x01" "unseen";
// The kernel holds it: a loop device's image or a swap file.
inline constexpr std::string_view USE_KERNEL = "\x01" "kernel";
// A program that cannot be named listens on a Unix socket there (its path is bound, /proc/net/unix).
inline constexpr std::string_view USE_SOCKET = "\x01" "socket";
// A program holds it open, as the kernel tells (a lease refused), and none that can be looked into does.
inline constexpr std::string_view USE_OPEN = "\x01" "open";

// What the user's running programs use, taken once per measurement and once per run: by identity, so that
// a path through a link, one deeper than PATH_MAX or a renamed file matches all the same.
struct InUse {
    // Files held open or mapped, working folders, roots and executables of the user's processes, locked
    // files (anyone's lock) and what the kernel holds (loop images, swap files), sorted by id_less, each with
    // the program that uses it.
    WatchIds ids;
    std::vector<std::string> programs;  // beside ids
    // Command names of the user's processes that cannot be looked into (made non-dumpable, or set-user-ID):
    // while one runs, whatever was modified within HIDDEN_WRITER_SECONDS counts as in use. USE_UNSEEN
    // (see mark_unseen) stands for every program: nothing counts as unused then.
    std::vector<std::string> hidden;

    // The program that uses the entry; none when nothing does.
    std::optional<std::string> holder(const DirId& id) const;
    // Who may be using an entry last modified at `newest_write` (seconds) unseen: USE_UNSEEN when the
    // session cannot be seen, USE_CHANGED_LATELY when a hidden program runs and the entry was modified
    // lately; none otherwise. Only a modification counts: a move into the trash changes the status time alone.
    std::optional<std::string> hidden_writer(int64_t newest_write, int64_t now) const;
    // Who may be using an entry unseen whose every regular file the kernel found closed (leases granted):
    // only its folders can hide a user then (a working folder), so in a session that cannot be seen as
    // with a hidden program running, only what was modified within HIDDEN_WRITER_SECONDS counts.
    std::optional<std::string> folder_writer(int64_t newest_write, int64_t now) const;
    // Who uses what a walk saw: the program holding a part of it (`held`, none when zero), else hidden_writer.
    std::optional<std::string> user(const DirId& held, int64_t newest_write, int64_t now) const;
    std::optional<std::string> user(const DirSize& size, int64_t now) const;
    // The same for a walk that may have asked for leases: a file the kernel says is open is used (by the
    // program /proc names for it, else USE_OPEN); with every regular file leased, folder_writer judges the
    // rest, else hidden_writer.
    std::optional<std::string> user(const TreeFacts& facts, int64_t now) const;
    // Adds one identity; sort() puts them in order afterwards (the first program of an identity stays).
    void add(const DirId& id, std::string_view program);
    void sort();
    // The user's programs cannot be seen: every entry counts as used by USE_UNSEEN, unless a seen one holds it.
    void mark_unseen();
    bool unseen() const;
    bool operator==(const InUse&) const = default;
};
// A program that cannot be looked into may write a file now and then: one modified this recently is its.
inline constexpr int64_t HIDDEN_WRITER_SECONDS = 15 * 60;

// Whether this process cannot see the user's other programs: it runs in a PID namespace of its own (a
// Flatpak, bwrap or container sandbox), so that `proc` lists only the sandbox's processes and its locks
// omit those held outside. Told by the namespace of proc/self (not the system's first one), by more than
// one field in the NSpid line of proc/self/status, or by Flatpak's markers (FLATPAK_ID, /.flatpak-info);
// a `proc` without self (none mounted) shows no program at all, which is unseen too.
// The host's /proc cannot be read from inside (Flatpak included), and what a host command would report of it
// names devices that differ from ours wherever a portal or overlay stands between: the run then asks the
// kernel about each file (leases) and keeps whatever it cannot ask about (see InUse::user).
bool session_unseen(const std::string& proc = "/proc");

// Whether the proc mounted at /proc in the mount table `mounts` (proc/self/mounts) hides processes
// (hidepid other than 0): a program of the user that made itself non-dumpable is then not even listed, so
// one that cannot be looked into must be assumed to run.
bool proc_hides_processes(const std::string& mounts = "/proc/self/mounts");

// What measuring and cleaning take from the process they run in; tests replace it.
struct SysEnv {
    uid_t user = 0;                       // owner of the temporary entries that may go; never root's
    std::function<int64_t()> now;         // wall clock, seconds
    std::function<RunningList()> running;
    // Of `user`'s programs, once per measurement and run; unset: none. current(): take_in_use, marked
    // unseen when session_unseen, with an unnamed hidden program when proc_hides_processes.
    std::function<InUse(uid_t)> in_use;
    // Where a run writes down what it sets aside, and finds what a run cut off left; empty: aside_journal_dir().
    std::string journal_dir;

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

// What the processes of `user` in the process folder `proc` use, this process's own left out: each one's fd,
// maps, cwd, root and exe, read once, and the folder's locks and swap files (proc/locks, proc/swaps); and
// the images of the loop devices in `block` (/sys/block/loop*/loop/backing_file). A process whose folder is
// not the user's but whose real user is (set-user-ID), or whose fd folder cannot be opened (non-dumpable),
// goes to `hidden`; so does one whose fd entries, maps or cwd are refused (a user namespace sharing the PID
// namespace lists every program of the user but may read none of them). The paths of bound Unix sockets
// (proc/net/unix) count as used by the program that holds the socket, USE_SOCKET when it cannot be named.
// Cost: one pass over proc; stats what each process holds.
InUse take_in_use(uid_t user, const std::string& proc = "/proc", const std::string& block = "/sys/block");

// The program that uses the item by name: its target's running program (running_name); for a browser or app
// cache also a running program named like its cache folder or known to keep its cache there (the target's
// rule: a known program counts as running when the running list is none). What programs hold is found by
// the walks that measure and clean (InUse).
std::optional<std::string> item_running(const SysItem& item, const SysTarget* target, const RunningList& running);

// Why an entry of a listed item is not to go now.
enum class EntryVerdict : uint8_t { Goes, Stays, Gone, InUse };
struct EntryCheck {
    EntryVerdict verdict = EntryVerdict::Stays;
    std::optional<TreeFacts> facts;  // Goes: what it holds
    std::string program;             // InUse: who uses it
};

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
// nothing in it used by a program (`use`), and its newest access, modification or status change at least
// `days` days before `now` and not in the future. Never one of the folders in `keep` (by identity): a home
// inside the temporary folder is not a temporary entry.
std::optional<TreeFacts> old_temp_entry(int dirfd, const char* name, uint64_t days, uid_t user, int64_t now,
                                        const std::vector<DirId>& keep = {}, const InUse* use = nullptr);
// The same with the reason it stays; with `lease`, each regular file's lease is asked for too (tree_facts).
EntryCheck check_temp_entry(int dirfd, const char* name, uint64_t days, uid_t user, int64_t now,
                            const std::vector<DirId>& keep, const InUse* use, bool lease = false);

// The stamp measuring records of a listed file.
FileStamp file_stamp(const struct stat& st);

// The worker's body.
SysReport measure(const ProgressSender& sender, const CancelFlag& cancel, const SysOptions& options,
                  const SysEnv& env = SysEnv::current());

// Measures on the worker thread "qorv-sysclean".
Job<SysReport> start_system_measure(SysOptions options);

}  // namespace qorv
