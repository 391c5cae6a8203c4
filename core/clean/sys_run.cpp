#include "core/clean/sys_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/actions.h"
#include "core/clean/remove.h"
#include "core/fs.h"
#include "core/paths.h"

namespace qorv {
namespace {

dev_t dev_of(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? st.st_dev : 0;
}

const SysTarget* target_of(const SysItem& item, const std::vector<SysTarget>& targets) {
    std::string_view id = item.id;
    id = id.substr(0, id.find('/'));
    for (const SysTarget& t : targets)
        if (t.id == id) return &t;
    return nullptr;
}

bool same_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

// The last component of a path whose parent is `parent`; empty when it lies elsewhere.
std::string name_below(const std::string& path, const std::string& parent) {
    auto parts = path_components(path);
    if (parts.size() < 2 || parts.back() == "/" || parts.back() == "." || parts.back() == "..") return {};
    std::string_view last = parts.back();
    parts.pop_back();
    if (parts != path_components(parent)) return {};
    return std::string(last);
}

// The folder an item's folders are reached from (target_base); without a target, a folder to empty
// must lie on the mount of the folder above it, and listed entries are reached from their own folder.
std::string item_base(const SysItem& item, const SysTarget* target) {
    if (target) return target_base(*target);
    return item.kind == SysItemKind::ClearContents ? parent_folder(item.path) : item.path;
}

// What the run takes once and hands to every item.
struct RunContext {
    const SysEnv& env;
    const InUse& use;
    int64_t now;
};

// Whether a program may use something on the file system `dev`: none holds anything there and none hides.
bool may_be_used_on(const InUse& use, dev_t dev) {
    if (!use.hidden.empty()) return true;
    const DirId first{static_cast<uint64_t>(dev), 0};
    auto it = std::lower_bound(use.ids.begin(), use.ids.end(), first, id_less);
    return it != use.ids.end() && it->dev == first.dev;
}

// A program may have started using the folder since it was measured: the whole item stays then. Skipped
// outright when nothing on the folder's file system is used by anyone.
std::optional<std::string> folder_user(int fd, const RunContext& c) {
    if (!may_be_used_on(c.use, dev_of(fd))) return std::nullopt;
    auto size = dir_size(fd, nullptr, &c.use.ids);
    if (!size) return std::nullopt;
    return c.use.user(*size, c.now);
}

void clear_contents(const SysItem& item, const SysTarget* target, const RunContext& c, SysCleanResult& r) {
    const std::string root = item_base(item, target);
    std::vector<std::string> folders = item.paths.empty() ? std::vector<std::string>{item.path} : item.paths;
    const size_t counted = folders.size();
    folders.insert(folders.end(), item.extra.begin(), item.extra.end());
    const bool known = item.folder_ids.size() == counted;
    std::vector<UniqueFd> dirs;
    std::vector<int> errors;
    for (size_t i = 0; i < folders.size(); ++i) {
        // Only the folder that was measured, reached without a link swapped in on the way.
        dirs.emplace_back(open_dir_measured(folders[i], root, known && i < counted ? &item.folder_ids[i] : nullptr));
        errors.push_back(dirs.back() ? 0 : errno);
    }
    for (size_t i = 0; i < counted; ++i)
        if (dirs[i])
            if (auto name = folder_user(dirs[i].get(), c)) {
                r.running.push_back(*name);
                return;
            }
    for (size_t i = 0; i < folders.size(); ++i) {
        const std::string& f = folders[i];
        bool counts = i < counted && std::none_of(item.extra.begin(), item.extra.end(),
                                                   [&](const std::string& e) { return same_path(e, f); });
        const UniqueFd& dir = dirs[i];
        if (!dir) {
            if (counts && errors[i] != ENOENT) ++r.failed;  // refused or unreadable: told, not hidden
            continue;
        }
        RemoveLimits limits{dev_of(dir.get()), c.env.user};
        for (const std::string& name : entry_names(dir.get())) {
            Removal out = remove_entry(dir.get(), name.c_str(), limits);
            if (out.gone || !counts) continue;
            if (out.ok) {
                r.freed += out.freed;
                ++r.removed;
            } else {
                ++r.failed;
            }
        }
    }
}

// Old temporary entries and trash entries: only what measuring listed, checked again.
void remove_listed(const SysItem& item, const SysTarget* target, const RunContext& c, SysCleanResult& r) {
    const SysEnv& env = c.env;
    const std::string base = item_base(item, target);
    UniqueFd dir(open_dir_measured(item.path, base, item.folder_ids.empty() ? nullptr : &item.folder_ids.front()));
    const int open_error = dir ? 0 : errno;
    const SysMode::OlderThan* temp = target ? target->mode.get<SysMode::OlderThan>() : nullptr;
    const int64_t now = c.now;
    // Trash entries measured one by one: each goes only as it was, its record only as it was.
    const bool known = item.entry_ids.size() == item.paths.size() && item.record_ids.size() == item.paths.size();
    UniqueFd info;  // the trash's restore records, the folder measured
    if (item.category == SysCategory::Trash && !item.extra.empty())
        info.reset(open_dir_measured(item.extra.front(), base, item.folder_ids.size() > 1 ? &item.folder_ids[1] : nullptr));
    for (size_t i = 0; i < item.paths.size(); ++i) {
        const std::string& p = item.paths[i];
        std::string name = name_below(p, item.path);
        if (name.empty()) continue;
        struct stat st;
        if (!dir) {
            if (open_error != ENOENT) ++r.failed;
            continue;
        }
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (temp && temp->own_only) {
            EntryCheck check = check_temp_entry(dir.get(), name.c_str(), temp->days, env.user, now, temp->keep, &c.use);
            if (check.verdict == EntryVerdict::Gone) continue;
            if (check.verdict == EntryVerdict::InUse) {
                r.running.push_back(check.program);
                continue;
            }
            if (check.verdict != EntryVerdict::Goes) {
                ++r.failed;  // changed, or no longer this user's alone, since it was shown
                continue;
            }
        } else if (may_be_used_on(c.use, st.st_dev)) {
            // A trash entry a program opened since it was shown stays until it lets go.
            auto facts = tree_facts(dir.get(), name.c_str(), static_cast<uid_t>(-1), &c.use.ids);
            if (!facts && facts.error() == ErrorKind::NotFound) continue;
            if (facts)
                if (auto who = c.use.user(*facts, now)) {
                    r.running.push_back(*who);
                    continue;
                }
        }
        Removal out = remove_entry(dir.get(), name.c_str(), RemoveLimits{dev_of(dir.get()), env.user},
                                   known ? &item.entry_ids[i] : nullptr);
        if (out.gone) continue;
        if (!out.ok) {
            ++r.failed;
            continue;
        }
        r.freed += out.freed;
        ++r.removed;
        // A record goes only once its file is gone, so nothing that stays loses its way back; one written
        // since measuring belongs to another entry.
        const std::string record = name + ".trashinfo";
        if (info && (!known || (item.record_ids[i] != EntryId{} && entry_id(info.get(), record.c_str()) == item.record_ids[i])))
            ::unlinkat(info.get(), record.c_str(), 0);
    }
}

// Installers: only the very files measured, unchanged since (another file put there under the same name is
// not the one shown), and none that a program has started using.
void move_listed(const SysItem& item, const RunContext& c, SysCleanResult& r) {
    const bool known = item.stamps.size() == item.paths.size();
    for (size_t i = 0; i < item.paths.size(); ++i) {
        const std::string& p = item.paths[i];
        std::string name = name_below(p, item.path);
        if (name.empty()) continue;
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) ++r.failed;  // gone: moved by another run, or by the user
            continue;
        }
        if (!known || !S_ISREG(st.st_mode) || file_stamp(st) != item.stamps[i]) {
            ++r.failed;
            continue;
        }
        const FileStamp& was = item.stamps[i];
        if (auto who = c.use.user(was.id.id, st.st_mtime, c.now)) {
            r.running.push_back(*who);
            continue;
        }
        const uint64_t w = static_cast<uint64_t>(st.st_blocks) * 512;
        // The move re-checks that the installer is still this regular file, reached without links.
        TrashItem installer{p, item.path, {name}, Kind::File, was.size, was.id.id};
        if (move_to_trash({installer})) {
            r.freed += w;
            ++r.removed;
        } else {
            ++r.failed;
        }
    }
}

}  // namespace

JobResult<SysCleanResult> clean_system(const ProgressSender& sender, const CancelFlag& cancel,
                                       const std::vector<SysItem>& items, const std::vector<SysTarget>& targets,
                                       const SysEnv& env) {
    RunningList running = env.running();
    const InUse use = env.in_use ? env.in_use(env.user) : InUse{};
    const RunContext context{env, use, env.now()};
    SysCleanResult r;
    std::vector<const SysItem*> eligible;
    for (const SysItem& it : items)
        if (!it.info_only && !it.running && !it.status && it.bytes > 0) eligible.push_back(&it);
    const uint64_t n = eligible.size();
    for (uint64_t i = 0; i < n; ++i) {
        if (cancel && cancel->load()) return Err{JobError::Cancelled};
        sender.send(SystemProgress{i, n});
        const SysItem& item = *eligible[i];
        const SysTarget* target = target_of(item, targets);
        if (auto name = item_running(item, target, running)) {
            r.running.push_back(*name);
            continue;
        }
        switch (item.kind) {
            case SysItemKind::ClearContents: clear_contents(item, target, context, r); break;
            case SysItemKind::RemoveListed:
                if (item.permanent)
                    remove_listed(item, target, context, r);
                else
                    move_listed(item, context, r);
                break;
            case SysItemKind::Untouched: break;
        }
    }
    sender.send(SystemProgress{n, n});
    return r;
}

Job<SysCleanResult> start_system_clean(std::vector<SysItem> items, std::vector<SysTarget> targets) {
    return Job<SysCleanResult>::spawn(
        std::string(SYS_CLEAN_THREAD),
        [items = std::move(items), targets = std::move(targets)](ProgressSender sender, CancelFlag cancel) {
            return clean_system(sender, cancel, items, targets);
        });
}

}  // namespace qorv
