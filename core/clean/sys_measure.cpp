#include "core/clean/sys_measure.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "core/clean/aside_journal.h"
#include "core/clean/process.h"
#include "core/fs.h"
#include "core/paths.h"
#include "core/text.h"

namespace qorv {
namespace {

constexpr size_t COMM_MAX = 15;  // ps shows the kernel's command name, cut to this many bytes
constexpr uint64_t DAY = 86400;

// Whether `age` seconds reach `days` days; day counts past 64 bits are never reached.
bool old_enough(uint64_t age, uint64_t days) {
    if (days > std::numeric_limits<uint64_t>::max() / DAY) return false;
    return age >= days * DAY;
}

struct Listing {
    std::string name;
    unsigned char type;
};

// Entries of an open folder; their type is looked up when asked for.
std::vector<Listing> list_fd(int fd) {
    std::vector<Listing> out;
    for (std::string& n : entry_names(fd)) out.push_back({std::move(n), DT_UNKNOWN});
    return out;
}

std::vector<Listing> list_path(const std::string& path) {
    UniqueFd owned(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int fd = owned.get();
    if (fd < 0) return {};
    auto out = list_fd(fd);
    return out;
}

bool listed_dir(int dirfd, const Listing& e) {
    if (e.type != DT_UNKNOWN) return e.type == DT_DIR;
    struct stat st;
    return ::fstatat(dirfd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool lstat_dir(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The target path with every "*" component replaced by the subfolders at that level.
std::vector<std::string> expand_target(const std::string& pattern) {
    std::vector<std::string> out{std::string()};
    for (std::string_view part : path_components(pattern)) {
        if (part == "*") {
            out = expand(out);
        } else {
            for (std::string& p : out) p = join_path(p, part);
        }
    }
    return out;
}

std::string cut_at_star(const std::string& pattern) {
    std::string out;
    for (std::string_view part : path_components(pattern)) {
        if (part == "*") break;
        out = join_path(out, part);
    }
    return out;
}

bool same_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }


DirId folder_id(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return {};
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// A folder reached from its base as the run will reach it; ENOENT for one that is missing, a link or a
// mount point, which are no folder of the target.
Result<UniqueFd, SysError> open_measured(const std::string& path, const std::string& base) {
    auto fd = open_dir_measured(path, base);
    if (!fd && fd.error().code != EACCES) return Err{SysError{ENOENT, {}}};
    return fd;
}

// What measuring takes once and hands to every target.
struct Seen {
    const SysEnv& env;
    const InUse& use;
    int64_t now;
    std::vector<DirId> own;  // the run journal's folder and those above it: never an entry (guarded_dirs)
};

// Whether the entry `name` of `dirfd` is one of the folders `keep` names.
bool kept(int dirfd, const char* name, const std::vector<DirId>& keep) {
    struct stat st;
    return !keep.empty() && ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
           std::find(keep.begin(), keep.end(),
                     DirId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}) != keep.end();
}


// Also records which folder was measured, for the run to find the same one. An unreadable folder
// sets the status.
void add_size(SysItem& item, const UniqueFd& fd, int open_error, const Seen& seen) {
    item.folder_ids.emplace_back();
    auto size = fd ? dir_size(fd.get(), &item.folder_ids.back(), &seen.use.ids)
                   : Result<DirSize, SysError>(Err{SysError{open_error, {}}});
    if (size) {
        item.bytes += size->bytes;
        item.files += size->files;
        if (!item.running) item.running = seen.use.user(*size, seen.now);
    } else {
        item.status = error_kind_from_errno(size.error().code);
    }
}

void whole_dir(const SysTarget& t, const Seen& seen, std::vector<SysItem>& out) {
    const std::string base = target_base(t);
    std::vector<std::pair<std::string, UniqueFd>> folders;
    std::vector<int> errors;
    for (std::string& f : expand_target(t.path)) {
        auto fd = open_measured(f, base);
        // A profile without a cache folder adds nothing, not even a path to empty.
        if (!fd && fd.error().code == ENOENT) continue;
        errors.push_back(fd ? 0 : fd.error().code);
        folders.emplace_back(std::move(f), std::move(fd).value_or({}));
    }
    if (folders.empty()) return;
    SysItem item = sysclean::item(t, t.id, t.label, folders.front().first,
                                  t.mode.is<SysMode::InfoOnly>() ? SysItemKind::Untouched : SysItemKind::ClearContents);
    for (size_t i = 0; i < folders.size(); ++i) add_size(item, folders[i].second, errors[i], seen);
    if (folders.size() > 1)
        for (const auto& f : folders) item.paths.push_back(f.first);
    out.push_back(std::move(item));
}

// The trash lists its entries, so that the run removes what was shown and nothing put there since.
// Each entry and its restore record are recorded as they were, so that one put there under the same name
// since is not taken for it.
// An entry a program still uses (a file trashed while a player has it open) stays until it lets go, and
// shows as an item of its own that says why; nothing ever cleans such an item.
SysItem trash_entry_in_use(const SysTarget& t, const std::string& name, const TreeFacts& facts, std::string who) {
    const std::string label = utf8_lossy(name);
    SysItem item = sysclean::item(t, t.id + "/" + label, label, join_path(t.path, name), SysItemKind::Untouched);
    item.bytes = facts.size.bytes;
    item.files = facts.size.files;
    item.running = std::move(who);
    return item;
}

void trash_entries(const SysTarget& t, const Seen& seen, std::vector<SysItem>& out) {
    const std::string base = target_base(t);
    auto opened = open_measured(t.path, base);
    if (!opened && opened.error().code == ENOENT) return;
    SysItem item = sysclean::item(t, t.id, t.label, t.path, SysItemKind::RemoveListed);
    if (!opened) {
        item.status = error_kind_from_errno(opened.error().code);
        out.push_back(std::move(item));
        return;
    }
    const UniqueFd owned = std::move(opened).value();
    const int fd = owned.get();
    item.folder_ids = {folder_id(fd)};
    UniqueFd info;
    if (!t.extra.empty()) {
        info = open_dir_measured(t.extra.front(), base).value_or({});
        if (info) item.folder_ids.push_back(folder_id(info.get()));
    }
    std::vector<SysItem> in_use;
    for (const Listing& e : list_fd(fd)) {
        if (kept(fd, e.name.c_str(), seen.own)) continue;
        auto facts = tree_facts(fd, e.name.c_str(), seen.env.user, &seen.use.ids);
        if (!facts || facts->crossing) continue;  // another owner's part fails visibly in the run
        if (facts->special) continue;  // a socket, FIFO or device is never deleted: the entry stays whole
        if (auto who = seen.use.user(*facts, seen.now)) {
            in_use.push_back(trash_entry_in_use(t, e.name, *facts, std::move(*who)));
            continue;
        }
        item.bytes += facts->size.bytes;
        item.files += facts->size.files;
        item.paths.push_back(join_path(t.path, e.name));
        item.entry_ids.push_back(entry_id(fd, e.name.c_str()));
        item.record_ids.push_back(info ? entry_id(info.get(), (e.name + ".trashinfo").c_str()) : EntryId{});
    }
    out.push_back(std::move(item));
    for (SysItem& i : in_use) out.push_back(std::move(i));
}

void per_entry(const SysTarget& t, const std::vector<std::string>& skip, const Seen& seen, std::vector<SysItem>& out) {
    const auto& except = t.mode.get<SysMode::PerEntry>()->except;
    const std::string base = target_base(t);
    const UniqueFd owned = open_dir_measured(t.path, base).value_or({});
    const int fd = owned.get();
    if (fd < 0) return;
    for (const Listing& e : list_fd(fd)) {
        if (!listed_dir(fd, e) || kept(fd, e.name.c_str(), seen.own)) continue;
        if (std::find(except.begin(), except.end(), e.name) != except.end()) continue;
        std::string path = join_path(t.path, e.name);
        bool skipped = std::any_of(skip.begin(), skip.end(), [&](const std::string& s) {
            return !same_path(s, t.path) && path_starts_with(s, path);
        });
        if (skipped) continue;
        std::string name = utf8_lossy(e.name);
        SysItem item = sysclean::item(t, t.id + "/" + name, name, path, SysItemKind::ClearContents);
        if (is_dev_cache_name(name)) item.category = SysCategory::DevCache;
        // A mount point here (another file system, or a folder bound here) is no cache, like a link.
        DirBelow dir = open_dir_below(UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), {e.name});
        if (!dir.fd && dir.error.code != EACCES) continue;
        add_size(item, dir.fd, dir.error.code, seen);
        out.push_back(std::move(item));
    }
}

void older_than(const SysTarget& t, const Seen& seen, std::vector<SysItem>& out) {
    const auto& mode = *t.mode.get<SysMode::OlderThan>();
    if (!lstat_dir(t.path)) return;
    SysItem item = sysclean::item(t, t.id, t.label, t.path, SysItemKind::RemoveListed);
    const UniqueFd owned = open_dir_nofollow(t.path).value_or({});
    const int fd = owned.get();
    if (fd >= 0) {
        item.folder_ids = {folder_id(fd)};
        const int64_t now = seen.now;
        for (const Listing& e : list_fd(fd)) {
            if (kept(fd, e.name.c_str(), seen.own)) continue;
            std::optional<TreeFacts> facts;
            if (mode.own_only) {
                facts = old_temp_entry(fd, e.name.c_str(), mode.days, seen.env.user, now, mode.keep, &seen.use);
            } else if (!kept(fd, e.name.c_str(), mode.keep)) {
                auto f = tree_facts(fd, e.name.c_str(), static_cast<uid_t>(-1), &seen.use.ids);
                if (f && !f->crossing && f->newest_time <= now &&
                    old_enough(static_cast<uint64_t>(now - f->newest_time), mode.days) &&
                    !seen.use.user(*f, now))
                    facts = *f;
            }
            if (!facts) continue;
            item.bytes += facts->size.bytes;
            item.files += facts->size.files;
            item.paths.push_back(join_path(t.path, e.name));
        }
    }
    out.push_back(std::move(item));
}

// Text after the last dot of the last component, lower-cased; none for ".." or a leading dot only.
std::string extension_of(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return {};
    return lower_ascii(utf8_lossy(name.substr(dot + 1)));
}

// An installer that a program runs (an AppImage started from here), holds open or maps is not listed.
void installer_files(const SysTarget& t, const Seen& seen, std::vector<SysItem>& out) {
    const auto& mode = *t.mode.get<SysMode::InstallerFiles>();
    auto entries = read_entries(t.path);
    if (!lstat_dir(t.path)) return;
    SysItem item = sysclean::item(t, t.id, t.label, t.path, SysItemKind::RemoveListed);
    const int64_t now = seen.now;
    for (const std::string& p : entries) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::string_view name = path_components(p).back();
        std::string ext = extension_of(name);
        if (ext.empty() || std::find(mode.extensions.begin(), mode.extensions.end(), ext) == mode.extensions.end())
            continue;
        // Aged like a temporary entry: a download moved or copied here keeps its old modification time, and
        // one read lately (installed, or run) is still in use.
        const int64_t newest = std::max<int64_t>({st.st_atime, st.st_mtime, st.st_ctime});
        if (newest > now || !old_enough(static_cast<uint64_t>(now - newest), mode.days)) continue;
        const DirId id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        if (seen.use.user(id, st.st_mtime, now)) continue;
        item.bytes += static_cast<uint64_t>(st.st_blocks) * 512;
        item.files += 1;
        item.paths.push_back(p);
        item.stamps.push_back(file_stamp(st));
    }
    out.push_back(std::move(item));
}

// Cache folders whose programs run under another name, in the order tried; the folder's own name is tried
// too, after them.
struct CacheProgram {
    std::string_view folder;
    std::vector<std::string> programs;
};
const std::vector<CacheProgram>& cache_programs() {
    static const std::vector<CacheProgram> table = {
        {"google-chrome-beta", {"chrome"}},
        {"google-chrome-unstable", {"chrome"}},  // the Dev channel
        {"microsoft-edge", {"msedge"}},
        {"microsoft-edge-beta", {"msedge"}},
        {"microsoft-edge-dev", {"msedge"}},
        {"vivaldi", {"vivaldi", "vivaldi-bin"}},
        {"vivaldi-snapshot", {"vivaldi-snapshot", "vivaldi-bin"}},
        {"opera", {"opera"}},
        {"opera-beta", {"opera-beta", "opera"}},
        {"opera-developer", {"opera-developer", "opera"}},
    };
    return table;
}

// The first of `programs` that runs, compared as ps names them; none when none runs.
std::optional<std::string> first_running(const std::vector<std::string>& programs,
                                         const std::vector<std::string>& running) {
    for (const std::string& p : programs) {
        std::string want = lower_ascii(p).substr(0, COMM_MAX);
        for (const std::string& r : running)
            if (std::string_view(r).substr(0, COMM_MAX) == want) return p;
    }
    return std::nullopt;
}

// The first line of a small file of `dir`, without its line feed; empty when it cannot be read.
std::string first_line_at(int dir, const char* name) {
    UniqueFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    auto text = read_all(fd.get());
    if (!text) return {};
    return text->substr(0, text->find('\n'));
}

// A small file of `dir` whole, without its final line feed (a path may hold line feeds of its own); empty
// when it cannot be read.
std::string whole_text_at(int dir, const char* name) {
    UniqueFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    auto text = read_all(fd.get());
    if (!text) return {};
    if (!text->empty() && text->back() == '\n') text->pop_back();
    return std::move(*text);
}

// The last part of a path.
std::string_view base_name(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A process's name for the user. The kernel keeps COMM_MAX bytes of it ("at-spi-bus-laun"); a name of that
// length is taken whole from the executable, or from argv[0] where exe is not readable (another user's
// program), as long as that begins with the cut name (a script's interpreter does not).
std::string program_name(int dir) {
    std::string comm = first_line_at(dir, "comm");
    if (comm.size() != COMM_MAX) return comm;
    char link[PATH_MAX];
    const ssize_t n = ::readlinkat(dir, "exe", link, sizeof link);
    std::string_view exe = n > 0 ? std::string_view(link, static_cast<size_t>(n)) : std::string_view{};
    if (exe.ends_with(" (deleted)")) exe.remove_suffix(std::string_view(" (deleted)").size());
    std::string argv0;
    if (UniqueFd fd{::openat(dir, "cmdline", O_RDONLY | O_CLOEXEC)})
        if (auto text = read_all(fd.get())) argv0 = text->substr(0, text->find('\0'));
    for (std::string_view whole : {base_name(exe), base_name(argv0)})
        if (whole.size() > comm.size() && whole.starts_with(comm)) return std::string(whole);
    return comm;
}

}  // namespace

std::string parent_folder(const std::string& path) {
    auto parts = path_components(path);
    if (!parts.empty()) parts.pop_back();
    std::string out;
    for (std::string_view part : parts) out = join_path(out, part);
    return out;
}

std::string target_base(const SysTarget& target) {
    std::string folder = cut_at_star(target.path);
    if (target.mode.is<SysMode::WholeDir>() || target.mode.is<SysMode::InfoOnly>()) return parent_folder(folder);
    return folder;
}

SysEnv SysEnv::current() {
    SysEnv env;
    env.user = ::geteuid();
    env.now = [] {
        return static_cast<int64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    env.running = running_processes;
    env.in_use = [](uid_t user) {
        InUse use = take_in_use(user);
        if (proc_hides_processes()) use.hidden.emplace_back();
        if (session_unseen()) use.mark_unseen();
        return use;
    };
    return env;
}

RunningList parse_process_names(std::string_view output) {
    std::string text = utf8_lossy(output);
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
        if (!line.empty() && line.front() == '"') {
            line.remove_prefix(1);
            line = line.substr(0, line.find('"'));
        }
        if (!line.empty()) names.push_back(lower_ascii(line));
        start = end + 1;
    }
    if (names.empty()) return std::nullopt;
    return names;
}

std::optional<std::string> running_name(const SysTarget& target, const RunningList& running) {
    if (target.processes.empty()) return std::nullopt;
    if (!running) return target.processes.front();
    return first_running(target.processes, *running);
}

std::optional<std::string> InUse::holder(const DirId& id) const {
    auto it = std::lower_bound(ids.begin(), ids.end(), id, id_less);
    if (it == ids.end() || *it != id) return std::nullopt;
    return programs[static_cast<size_t>(it - ids.begin())];
}

std::optional<std::string> InUse::hidden_writer(int64_t newest_write, int64_t now) const {
    if (unseen()) return std::string(USE_UNSEEN);
    if (hidden.empty() || newest_write < now - HIDDEN_WRITER_SECONDS) return std::nullopt;
    return std::string(USE_CHANGED_LATELY);
}

std::optional<std::string> InUse::user(const DirId& held, int64_t newest_write, int64_t now) const {
    if (held != DirId{})
        if (auto name = holder(held)) return name;
    return hidden_writer(newest_write, now);
}

std::optional<std::string> InUse::user(const DirSize& size, int64_t now) const {
    return user(size.held, size.newest_write, now);
}

std::optional<std::string> InUse::folder_writer(int64_t newest_write, int64_t now) const {
    if (hidden.empty() || newest_write < now - HIDDEN_WRITER_SECONDS) return std::nullopt;
    return std::string(unseen() ? USE_UNSEEN : USE_CHANGED_LATELY);
}

std::optional<std::string> InUse::user(const TreeFacts& facts, int64_t now) const {
    if (facts.held != DirId{})
        if (auto name = holder(facts.held)) return name;
    if (facts.open != DirId{}) return holder(facts.open).value_or(std::string(USE_OPEN));
    if (facts.leases && !facts.unleased) return folder_writer(facts.size.newest_write, now);
    return hidden_writer(facts.size.newest_write, now);
}

void InUse::mark_unseen() {
    if (!unseen()) hidden.insert(hidden.begin(), std::string(USE_UNSEEN));
}

bool InUse::unseen() const { return !hidden.empty() && hidden.front() == USE_UNSEEN; }

void InUse::add(const DirId& id, std::string_view program) {
    ids.push_back(id);
    programs.emplace_back(program);
}

void InUse::sort() {
    std::vector<size_t> order(ids.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return id_less(ids[a], ids[b]); });
    WatchIds sorted_ids;
    std::vector<std::string> sorted_programs;
    for (size_t i : order) {
        if (!sorted_ids.empty() && sorted_ids.back() == ids[i]) continue;
        sorted_ids.push_back(ids[i]);
        sorted_programs.push_back(std::move(programs[i]));
    }
    ids = std::move(sorted_ids);
    programs = std::move(sorted_programs);
}

FileStamp file_stamp(const struct stat& st) {
    return {{{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}, st.st_mode & S_IFMT},
            static_cast<uint64_t>(st.st_size),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

namespace {

// "maj:min:ino" or "maj:min" and a separate inode, as /proc writes devices: hex major and minor.
bool parse_dev(std::string_view text, uint64_t& dev) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    char* end = nullptr;
    const std::string maj(text.substr(0, colon)), min(text.substr(colon + 1));
    const unsigned long a = std::strtoul(maj.c_str(), &end, 16);
    if (maj.empty() || *end) return false;
    const unsigned long b = std::strtoul(min.c_str(), &end, 16);
    if (min.empty() || *end) return false;
    dev = static_cast<uint64_t>(makedev(a, b));
    return true;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

template <class F>
void each_line(std::string_view text, F&& f) {
    while (!text.empty()) {
        std::string_view line = text.substr(0, text.find('\n'));
        text.remove_prefix(std::min(text.size(), line.size() + 1));
        f(line);
    }
}

// The real user of a process, from its status file; none when it cannot be read.
std::optional<uid_t> real_user(int pid_dir) {
    UniqueFd fd(::openat(pid_dir, "status", O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    auto text = read_all(fd.get());
    if (!text) return std::nullopt;
    std::optional<uid_t> out;
    each_line(*text, [&](std::string_view line) {
        if (!line.starts_with("Uid:")) return;
        auto f = fields(line.substr(4));
        uint64_t uid = 0;
        if (!f.empty() && parse_decimal(f[0], uid)) out = static_cast<uid_t>(uid);
    });
    return out;
}

// False with errno set when the target cannot be looked at.
bool add_stat_at(InUse& use, int dir, const char* name, std::string_view program) {
    struct stat st;
    if (::fstatat(dir, name, &st, 0) != 0) return false;
    use.add({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}, program);
    return true;
}

// "address perms offset dev inode path": a file mapping has a device and an inode that is not 0. The device
// is the file system's own, which a stacked one (overlayfs) shows apart from what stat gives, so the path is
// looked at too.
void add_maps(InUse& use, std::string_view text, std::string_view program) {
    std::string_view last_path;
    each_line(text, [&](std::string_view line) {
        auto f = fields(line);
        uint64_t dev = 0, ino = 0;
        if (f.size() < 5 || !parse_dev(f[3], dev) || !parse_decimal(f[4], ino) || ino == 0) return;
        use.add({dev, ino}, program);
        const size_t slash = line.find('/');
        if (slash == std::string_view::npos) return;
        std::string_view path = line.substr(slash);
        if (path == last_path || path.ends_with(" (deleted)")) return;
        last_path = path;
        struct stat st;
        if (::stat(std::string(path).c_str(), &st) == 0 && static_cast<uint64_t>(st.st_ino) == ino &&
            static_cast<uint64_t>(st.st_dev) != dev)
            use.add({static_cast<uint64_t>(st.st_dev), ino}, program);
    });
}

// "1: FLOCK  ADVISORY  WRITE 1462 fe:00:10961246 0 EOF"; a waiter's line has "->" after the number. Whoever
// holds the lock, the file is in use; named after the holder when it can be told.
void add_locks(InUse& use, int proc_dir, std::string_view text) {
    each_line(text, [&](std::string_view line) {
        auto f = fields(line);
        size_t i = 1;
        if (i < f.size() && f[i] == "->") ++i;
        if (f.size() < i + 5) return;
        std::string_view kind = f[i], pid = f[i + 3], where = f[i + 4];
        size_t last = where.rfind(':');
        uint64_t dev = 0, ino = 0;
        if (last == std::string_view::npos || !parse_dev(where.substr(0, last), dev) ||
            !parse_decimal(where.substr(last + 1), ino))
            return;
        std::string program;
        uint64_t n = 0;
        if (parse_decimal(pid, n) && n > 0) {
            UniqueFd dir(::openat(proc_dir, std::string(pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dir) program = program_name(dir.get());
        }
        use.add({dev, ino}, program.empty() ? lower_ascii(kind) : program);
    });
}

void add_kernel_file(InUse& use, const std::string& path) {
    if (!path.empty()) add_stat_at(use, AT_FDCWD, path.c_str(), USE_KERNEL);
}

// "Filename Type Size Used Priority", then one line per swap area; only files have a path to match.
void add_swaps(InUse& use, std::string_view text) {
    bool header = true;
    each_line(text, [&](std::string_view line) {
        if (std::exchange(header, false)) return;
        auto f = fields(line);
        if (f.size() >= 2 && f[1] == "file") add_kernel_file(use, unescape_octal(f[0]));
    });
}

// Each attached loop device names its image. One unlinked since reads " (deleted)" at the end; the name is
// looked up as it reads all the same, so that an image really named so is never taken for a deleted one.
void add_loop_images(InUse& use, const std::string& block) {
    UniqueFd dir(::open(block.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return;
    for (const std::string& dev : entry_names(dir.get())) {
        if (!dev.starts_with("loop")) continue;
        UniqueFd loop(::openat(dir.get(), (dev + "/loop").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!loop) continue;  // not attached
        add_kernel_file(use, whole_text_at(loop.get(), "backing_file"));
    }
}

// "Num RefCount Protocol Flags Type St Inode Path": a bound socket's path is the rest of the line, as the
// server gave it (relative ones and abstract names, "@...", name no file here). The program is the one whose
// descriptor is that socket, found among what the processes hold: a socket's status gives the socket file
// system's device and the Inode column. `use` is sorted.
void add_unix_sockets(InUse& use, int proc_dir) {
    UniqueFd table(::openat(proc_dir, "net/unix", O_RDONLY | O_CLOEXEC));
    if (!table) return;
    auto text = read_all(table.get());
    if (!text) return;
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    struct stat sock_st;
    const uint64_t sockets = probe && ::fstat(probe.get(), &sock_st) == 0 ? static_cast<uint64_t>(sock_st.st_dev) : 0;
    std::vector<std::pair<DirId, std::string>> bound;
    bool header = true;
    each_line(*text, [&](std::string_view line) {
        if (std::exchange(header, false)) return;
        auto f = fields(line);
        uint64_t inode = 0;
        if (f.size() < 8 || !parse_decimal(f[6], inode)) return;
        const std::string path(line.substr(static_cast<size_t>(f[7].data() - line.data())));
        struct stat st;
        if (!path.starts_with('/') || ::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return;
        auto who = sockets ? use.holder({sockets, inode}) : std::nullopt;
        bound.emplace_back(DirId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
                           who ? *who : std::string(USE_SOCKET));
    });
    for (const auto& [id, who] : bound) use.add(id, who);
}

// The number of fields of the NSpid line of a status file; 0 without one.
size_t nspid_fields(int status_fd) {
    auto text = read_all(status_fd);
    size_t n = 0;
    if (text)
        each_line(*text, [&](std::string_view line) {
            if (line.starts_with("NSpid:")) n = fields(line.substr(6)).size();
        });
    return n;
}

// The inode number the kernel gives its first PID namespace.
constexpr uint64_t FIRST_PID_NAMESPACE = 0xEFFFFFFCu;

}  // namespace

bool session_unseen(const std::string& proc) {
    if (env_var("FLATPAK_ID") || ::access("/.flatpak-info", F_OK) == 0) return true;
    // Without /proc/self (no /proc here, or another's) no program of the user can be seen at all.
    UniqueFd self(::open((proc + "/self").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!self) return true;
    struct stat st;
    if (::fstatat(self.get(), "ns/pid", &st, 0) == 0 && static_cast<uint64_t>(st.st_ino) != FIRST_PID_NAMESPACE)
        return true;
    UniqueFd status(::openat(self.get(), "status", O_RDONLY | O_CLOEXEC));
    return status && nspid_fields(status.get()) > 1;
}

bool proc_hides_processes(const std::string& mounts) {
    UniqueFd fd(::open(mounts.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    auto text = read_all(fd.get());
    if (!text) return false;
    bool hides = false;
    each_line(*text, [&](std::string_view line) {
        auto f = fields(line);
        if (f.size() < 4 || f[1] != "/proc" || f[2] != "proc") return;
        hides = false;  // the last mount over /proc is the one seen
        std::string_view opts = f[3];
        while (!opts.empty()) {
            std::string_view o = opts.substr(0, opts.find(','));
            opts.remove_prefix(std::min(opts.size(), o.size() + 1));
            if (o.starts_with("hidepid=")) hides = o != "hidepid=0" && o != "hidepid=off";
        }
    });
    return hides;
}

InUse take_in_use(uid_t user, const std::string& proc, const std::string& block) {
    InUse use;
    UniqueFd root(::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) return use;
    const std::string self = std::to_string(::getpid());
    for (const std::string& pid : entry_names(root.get())) {
        if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        UniqueFd dir(::openat(root.get(), pid.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (!dir || ::fstat(dir.get(), &st) != 0) continue;  // it has ended
        const std::string program = program_name(dir.get());
        if (st.st_uid != user) {
            // A program the user started set-user-ID runs as another: what it uses cannot be read, which is
            // not "nothing".
            if (user != 0 && real_user(dir.get()) == user) use.hidden.push_back(program);
            continue;
        }
        UniqueFd fds(::openat(dir.get(), "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fds) {
            // A process that made itself non-dumpable keeps its own folder, but its fd, maps and links are
            // root's (root reads them all the same).
            if (errno == EACCES && user != 0) use.hidden.push_back(program);
            continue;
        }
        // In a user namespace that shares the PID namespace the folder may open while what it names is
        // refused: such a process cannot be looked into either.
        bool refused = false;
        for (const std::string& n : entry_names(fds.get()))
            if (!add_stat_at(use, fds.get(), n.c_str(), program) && errno == EACCES) refused = true;
        if (UniqueFd maps{::openat(dir.get(), "maps", O_RDONLY | O_CLOEXEC)}) {
            if (auto text = read_all(maps.get())) add_maps(use, *text, program);
        } else if (errno == EACCES) {
            refused = true;
        }
        for (const char* link : {"cwd", "root", "exe"})
            if (!add_stat_at(use, dir.get(), link, program) && errno == EACCES) refused = true;
        if (refused && user != 0) use.hidden.push_back(program);
    }
    if (UniqueFd locks{::openat(root.get(), "locks", O_RDONLY | O_CLOEXEC)})
        if (auto text = read_all(locks.get())) add_locks(use, root.get(), *text);
    if (UniqueFd swaps{::openat(root.get(), "swaps", O_RDONLY | O_CLOEXEC)})
        if (auto text = read_all(swaps.get())) add_swaps(use, *text);
    add_loop_images(use, block);
    use.sort();
    add_unix_sockets(use, root.get());
    use.sort();
    return use;
}

std::optional<std::string> item_running(const SysItem& item, const SysTarget* target, const RunningList& running) {
    if (target)
        if (auto name = running_name(*target, running)) return name;
    const bool cache = item.category == SysCategory::Browser || item.category == SysCategory::AppCache ||
                       item.category == SysCategory::DevCache;
    if (!cache || !target || !target->mode.is<SysMode::PerEntry>()) return std::nullopt;
    const std::string folder(path_components(item.path).back());
    const auto& table = cache_programs();
    auto known = std::find_if(table.begin(), table.end(), [&](const CacheProgram& c) { return c.folder == folder; });
    std::vector<std::string> programs;
    if (known != table.end()) {
        if (!running) return known->programs.front();
        programs = known->programs;
    }
    programs.push_back(folder);
    if (running) return first_running(programs, *running);
    return std::nullopt;
}

std::vector<std::string> read_entries(const std::string& path) {
    std::vector<std::string> out;
    if (!lstat_dir(path)) return out;
    for (const Listing& e : list_path(path)) out.push_back(join_path(path, e.name));
    return out;
}

std::vector<std::string> expand(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const std::string& p : paths) {
        UniqueFd owned(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const int fd = owned.get();
        if (fd < 0) continue;
        for (const Listing& e : list_fd(fd))
            if (listed_dir(fd, e)) out.push_back(join_path(p, e.name));
    }
    return out;
}

EntryCheck check_temp_entry(int dirfd, const char* name, uint64_t days, uid_t user, int64_t now,
                            const std::vector<DirId>& keep, const InUse* use, bool lease) {
    EntryCheck out;
    if (user == 0) return out;  // root would list every user's files
    if (kept(dirfd, name, keep)) return out;
    auto facts = tree_facts(dirfd, name, user, use ? &use->ids : nullptr, lease);
    if (!facts) {
        if (facts.error().code == ENOENT) out.verdict = EntryVerdict::Gone;
        return out;
    }
    if (use)
        if (auto program = use->user(*facts, now)) {
            out.verdict = EntryVerdict::InUse;
            out.program = std::move(*program);
            return out;
        }
    if (facts->special || facts->foreign || facts->crossing || facts->unreadable) return out;
    if (facts->newest_time > now || !old_enough(static_cast<uint64_t>(now - facts->newest_time), days)) return out;
    out.verdict = EntryVerdict::Goes;
    out.facts = std::move(*facts);
    return out;
}

std::optional<TreeFacts> old_temp_entry(int dirfd, const char* name, uint64_t days, uid_t user, int64_t now,
                                        const std::vector<DirId>& keep, const InUse* use) {
    EntryCheck c = check_temp_entry(dirfd, name, days, user, now, keep, use);
    return c.verdict == EntryVerdict::Goes ? std::move(c.facts) : std::nullopt;
}

SysReport measure(const ProgressSender& sender, const CancelFlag& cancel, const SysOptions& options,
                  const SysEnv& env) {
    // What a run cut off left under private names shows under its own names again.
    const std::string journal = env.journal_dir.empty() ? aside_journal_dir() : env.journal_dir;
    recover_cut_off(journal, env.user);
    RunningList running = env.running();
    // Unseen, the targets are measured by what can be seen, with what was written lately counted as an unnamed
    // hidden program's; the run then asks the kernel file by file (leases) and keeps what it cannot ask about.
    InUse use = env.in_use ? env.in_use(env.user) : InUse{};
    if (use.unseen()) use.hidden.front().clear();
    const Seen seen{env, use, env.now(), journal.empty() ? std::vector<DirId>{} : guarded_dirs({journal})};
    std::vector<std::string> skip;
    for (const SysTarget& t : options.targets) skip.push_back(cut_at_star(t.path));
    skip.insert(skip.end(), options.dev_caches.begin(), options.dev_caches.end());

    const uint64_t n = options.targets.size();
    std::vector<SysItem> items;
    for (uint64_t i = 0; i < n; ++i) {
        if (cancel && cancel->load()) break;
        sender.send(SystemProgress{i, n});
        const SysTarget& t = options.targets[i];
        std::vector<SysItem> made;
        if (t.mode.is<SysMode::WholeDir>() && t.category == SysCategory::Trash)
            trash_entries(t, seen, made);
        else if (t.mode.is<SysMode::WholeDir>() || t.mode.is<SysMode::InfoOnly>())
            whole_dir(t, seen, made);
        else if (t.mode.is<SysMode::PerEntry>())
            per_entry(t, skip, seen, made);
        else if (t.mode.is<SysMode::OlderThan>())
            older_than(t, seen, made);
        else
            installer_files(t, seen, made);
        for (SysItem& it : made) {
            if (auto name = item_running(it, &t, running)) it.running = std::move(name);
            items.push_back(std::move(it));
        }
    }
    sender.send(SystemProgress{n, n});
    std::erase_if(items, [](const SysItem& it) { return it.bytes == 0 && !it.status; });
    std::stable_sort(items.begin(), items.end(), [](const SysItem& a, const SysItem& b) {
        if (a.category != b.category) return a.category < b.category;
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.label < b.label;
    });
    return SysReport{std::move(items)};
}

Job<SysReport> start_system_measure(SysOptions options) {
    return Job<SysReport>::spawn("qorv-sysclean",
                                 [options = std::move(options)](ProgressSender sender, CancelFlag cancel) {
                                     return JobResult<SysReport>(measure(sender, cancel, options));
                                 });
}

RunningList running_processes() {
    process::Command cmd;
    if (env_var("FLATPAK_ID")) cmd.argv = {"flatpak-spawn", "--host"};
    for (const char* a : {"ps", "-eo", "comm="}) cmd.argv.emplace_back(a);
    cmd.mode = process::Mode::Capture;
    cmd.timeout = std::chrono::milliseconds(3000);  // a hanging ps counts as failed: browsers stay untouched
    process::RunResult r = process::run(cmd);
    if (!r.succeeded()) return std::nullopt;
    return parse_process_names(r.output);
}

}  // namespace qorv
