#include "core/clean/sys_measure.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/clean/process.h"
#include "core/fs.h"
#include "core/paths.h"
#include "core/text.h"

namespace qorv {
namespace {

constexpr size_t COMM_MAX = 15;  // ps shows the kernel's command name, cut to this many bytes
constexpr uint64_t DAY = 86400;

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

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

// A folder reached from its base as the run will reach it; none (errno set) for one that is missing, a
// link or a mount point, which are no folder of the target.
UniqueFd open_measured(const std::string& path, const std::string& base) {
    UniqueFd fd(open_dir_measured(path, base));
    if (!fd && errno != EACCES) errno = ENOENT;
    return fd;
}

// Also records which folder was measured, for the run to find the same one. An unreadable folder
// sets the status.
void add_size(SysItem& item, const UniqueFd& fd, int open_error) {
    item.folder_ids.emplace_back();
    auto size = fd ? dir_size(fd.get(), &item.folder_ids.back()) : Result<DirSize, ErrorKind>(Err{error_kind_from_errno(open_error)});
    if (size) {
        item.bytes += size->bytes;
        item.files += size->files;
    } else {
        item.status = size.error();
    }
}

void whole_dir(const SysTarget& t, std::vector<SysItem>& out) {
    const std::string base = target_base(t);
    std::vector<std::pair<std::string, UniqueFd>> folders;
    std::vector<int> errors;
    for (std::string& f : expand_target(t.path)) {
        UniqueFd fd = open_measured(f, base);
        // A profile without a cache folder adds nothing, not even a path to empty.
        if (!fd && errno == ENOENT) continue;
        errors.push_back(fd ? 0 : errno);
        folders.emplace_back(std::move(f), std::move(fd));
    }
    if (folders.empty()) return;
    SysItem item = sysclean::item(t, t.id, t.label, folders.front().first,
                                  t.mode.is<SysMode::InfoOnly>() ? SysItemKind::Untouched : SysItemKind::ClearContents);
    for (size_t i = 0; i < folders.size(); ++i) add_size(item, folders[i].second, errors[i]);
    if (folders.size() > 1)
        for (const auto& f : folders) item.paths.push_back(f.first);
    out.push_back(std::move(item));
}

// The trash lists its entries, so that the run removes what was shown and nothing put there since.
// Each entry and its restore record are recorded as they were, so that one put there under the same name
// since is not taken for it.
void trash_entries(const SysTarget& t, const SysEnv& env, std::vector<SysItem>& out) {
    const std::string base = target_base(t);
    UniqueFd owned = open_measured(t.path, base);
    if (!owned && errno == ENOENT) return;
    SysItem item = sysclean::item(t, t.id, t.label, t.path, SysItemKind::RemoveListed);
    const int fd = owned.get();
    if (fd < 0) {
        item.status = error_kind_from_errno(errno);
        out.push_back(std::move(item));
        return;
    }
    item.folder_ids = {folder_id(fd)};
    UniqueFd info;
    if (!t.extra.empty()) {
        info.reset(open_dir_measured(t.extra.front(), base));
        if (info) item.folder_ids.push_back(folder_id(info.get()));
    }
    for (const Listing& e : list_fd(fd)) {
        auto facts = tree_facts(fd, e.name.c_str(), env.user);
        if (!facts || facts->crossing) continue;  // another owner's part fails visibly in the run
        item.bytes += facts->size.bytes;
        item.files += facts->size.files;
        item.paths.push_back(join_path(t.path, e.name));
        item.entry_ids.push_back(entry_id(fd, e.name.c_str()));
        item.record_ids.push_back(info ? entry_id(info.get(), (e.name + ".trashinfo").c_str()) : EntryId{});
    }
    out.push_back(std::move(item));
}

void per_entry(const SysTarget& t, const std::vector<std::string>& skip, std::vector<SysItem>& out) {
    const auto& except = t.mode.get<SysMode::PerEntry>()->except;
    const std::string base = target_base(t);
    UniqueFd owned(open_dir_measured(t.path, base));
    const int fd = owned.get();
    if (fd < 0) return;
    for (const Listing& e : list_fd(fd)) {
        if (!listed_dir(fd, e)) continue;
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
        if (!dir.fd && dir.err != EACCES) continue;
        add_size(item, dir.fd, dir.err);
        out.push_back(std::move(item));
    }
}

// Whether the entry `name` of `dirfd` is one of the folders `keep` names.
bool kept(int dirfd, const char* name, const std::vector<DirId>& keep) {
    struct stat st;
    return !keep.empty() && ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
           std::find(keep.begin(), keep.end(),
                     DirId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}) != keep.end();
}

void older_than(const SysTarget& t, const SysEnv& env, std::vector<SysItem>& out) {
    const auto& mode = *t.mode.get<SysMode::OlderThan>();
    if (!lstat_dir(t.path)) return;
    SysItem item = sysclean::item(t, t.id, t.label, t.path, SysItemKind::RemoveListed);
    UniqueFd owned(open_dir_nofollow(t.path));
    const int fd = owned.get();
    if (fd >= 0) {
        item.folder_ids = {folder_id(fd)};
        int64_t now = env.now();
        for (const Listing& e : list_fd(fd)) {
            std::optional<TreeFacts> facts;
            if (mode.own_only) {
                facts = old_temp_entry(fd, e.name.c_str(), mode.days, env.user, now, mode.keep);
            } else if (!kept(fd, e.name.c_str(), mode.keep)) {
                auto f = tree_facts(fd, e.name.c_str(), static_cast<uid_t>(-1));
                if (f && !f->crossing && f->newest_time <= now &&
                    old_enough(static_cast<uint64_t>(now - f->newest_time), mode.days))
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

void installer_files(const SysTarget& t, const SysEnv& env, std::vector<SysItem>& out) {
    const auto& mode = *t.mode.get<SysMode::InstallerFiles>();
    auto entries = read_entries(t.path);
    if (!lstat_dir(t.path)) return;
    SysItem item = sysclean::item(t, t.id, t.label, t.path, SysItemKind::RemoveListed);
    int64_t now = env.now();
    for (const std::string& p : entries) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::string_view name = path_components(p).back();
        std::string ext = extension_of(name);
        if (ext.empty() || std::find(mode.extensions.begin(), mode.extensions.end(), ext) == mode.extensions.end())
            continue;
        // Aged like a temporary entry: a download moved or copied here keeps its old modification time.
        const int64_t newest = std::max<int64_t>(st.st_mtime, st.st_ctime);
        if (newest > now || !old_enough(static_cast<uint64_t>(now - newest), mode.days)) continue;
        item.bytes += static_cast<uint64_t>(st.st_blocks) * 512;
        item.files += 1;
        item.paths.push_back(p);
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

// A program that holds the folder, or a file below it, open.
std::optional<std::string> holder_below(const std::string& folder, const OpenFiles& open) {
    std::string real = folder;
    if (char* r = ::realpath(folder.c_str(), nullptr)) {
        real = r;
        std::free(r);
    }
    auto by_path = [](const OpenFile& f, const std::string& p) { return f.path < p; };
    auto it = std::lower_bound(open.begin(), open.end(), real, by_path);
    if (it != open.end() && it->path == real) return it->program;
    const std::string below = real == "/" ? real : real + "/";
    it = std::lower_bound(it, open.end(), below, by_path);
    if (it != open.end() && it->path.starts_with(below)) return it->program;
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
    env.open_files = [](uid_t user) { return list_open_files(user); };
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

OpenFiles list_open_files(uid_t user, const std::string& proc) {
    OpenFiles out;
    UniqueFd root(::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) return out;
    const std::string self = std::to_string(::getpid());
    std::vector<std::string> held;
    char link[PATH_MAX];
    for (const std::string& pid : entry_names(root.get())) {
        if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st;
        if (::fstatat(root.get(), pid.c_str(), &st, 0) != 0 || st.st_uid != user) continue;
        UniqueFd dir(::openat(root.get(), pid.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir) continue;  // it has ended
        held.clear();
        if (UniqueFd fds{::openat(dir.get(), "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC)}) {
            for (const std::string& n : entry_names(fds.get())) {
                ssize_t len = ::readlinkat(fds.get(), n.c_str(), link, sizeof link);
                if (len > 0 && len < static_cast<ssize_t>(sizeof link) && link[0] == '/')
                    held.emplace_back(link, static_cast<size_t>(len));
            }
        }
        if (UniqueFd maps{::openat(dir.get(), "maps", O_RDONLY | O_CLOEXEC)}) {
            // "address perms offset dev inode path": only the path holds a slash.
            if (auto text = read_all(maps.get())) {
                std::string_view rest = *text;
                while (!rest.empty()) {
                    std::string_view line = rest.substr(0, rest.find('\n'));
                    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
                    size_t slash = line.find('/');
                    if (slash != std::string_view::npos) held.emplace_back(line.substr(slash));
                }
            }
        }
        if (held.empty()) continue;
        std::sort(held.begin(), held.end());
        held.erase(std::unique(held.begin(), held.end()), held.end());
        const std::string program = first_line_at(dir.get(), "comm");
        for (std::string& h : held) out.push_back({std::move(h), program});
    }
    std::sort(out.begin(), out.end(), [](const OpenFile& a, const OpenFile& b) { return a.path < b.path; });
    return out;
}

std::optional<std::string> item_running(const SysItem& item, const SysTarget* target, const RunningList& running,
                                        const OpenFiles& open) {
    if (target)
        if (auto name = running_name(*target, running)) return name;
    const bool cache = item.category == SysCategory::Browser || item.category == SysCategory::AppCache ||
                       item.category == SysCategory::DevCache;
    if (!cache) return std::nullopt;
    if (target && target->mode.is<SysMode::PerEntry>()) {
        const std::string folder(path_components(item.path).back());
        const auto& table = cache_programs();
        auto known =
            std::find_if(table.begin(), table.end(), [&](const CacheProgram& c) { return c.folder == folder; });
        std::vector<std::string> programs;
        if (known != table.end()) {
            if (!running) return known->programs.front();
            programs = known->programs;
        }
        programs.push_back(folder);
        if (running)
            if (auto name = first_running(programs, *running)) return name;
    }
    for (const std::string& f : item.paths.empty() ? std::vector<std::string>{item.path} : item.paths)
        if (auto name = holder_below(f, open)) return name;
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

std::optional<TreeFacts> old_temp_entry(int dirfd, const char* name, uint64_t days, uid_t user, int64_t now,
                                        const std::vector<DirId>& keep) {
    if (user == 0) return std::nullopt;  // root would list every user's files
    if (kept(dirfd, name, keep)) return std::nullopt;
    auto facts = tree_facts(dirfd, name, user);
    if (!facts || facts->special || facts->foreign || facts->crossing || facts->unreadable) return std::nullopt;
    if (facts->newest_time > now || !old_enough(static_cast<uint64_t>(now - facts->newest_time), days))
        return std::nullopt;
    return *facts;
}

SysReport measure(const ProgressSender& sender, const CancelFlag& cancel, const SysOptions& options,
                  const SysEnv& env) {
    RunningList running = env.running();
    const OpenFiles open = env.open_files ? env.open_files(env.user) : OpenFiles{};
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
            trash_entries(t, env, made);
        else if (t.mode.is<SysMode::WholeDir>() || t.mode.is<SysMode::InfoOnly>())
            whole_dir(t, made);
        else if (t.mode.is<SysMode::PerEntry>())
            per_entry(t, skip, made);
        else if (t.mode.is<SysMode::OlderThan>())
            older_than(t, env, made);
        else
            installer_files(t, env, made);
        for (SysItem& it : made) {
            it.running = item_running(it, &t, running, open);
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
