#include "core/clean/dev_recheck.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "core/clean/dev_checks.h"
#include "core/dupes/verify.h"
#include "core/fs.h"

namespace qorv::cleaner {

namespace {

using Clock = std::chrono::system_clock;
using Why = DevRefusal::Why;

constexpr const char* FOLDER_CHANGED = "folder changed since scan";

DevRefusal refusal(Why why, const std::string& path, ErrorKind kind, std::string detail) {
    return {why, ActionError{path, kind, std::move(detail)}};
}

DevRefusal changed_since_scan(const std::string& path) {
    return refusal(Why::Failed, path, ErrorKind::Changed, FOLDER_CHANGED);
}

DevRefusal look_failure(const std::string& path, int err) {
    // Gone, or no longer a folder, since the folder re-check listed it.
    if (err == ENOENT || err == ENOTDIR || err == ELOOP || err == ESTALE || err == EXDEV) return changed_since_scan(path);
    return {Why::Failed, ActionError::from_errno(path, err)};
}

bool at_or_after(const struct statx_timestamp& t, Clock::time_point since) {
    const auto at = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(at)) >= since;
}

bool has_reason(const CleanFinding& f, CleanReason r) {
    return std::find(f.reasons.begin(), f.reasons.end(), r) != f.reasons.end();
}

struct Walk {
    const Tree& tree;
    Clock::time_point since;
    const std::string& path;  // the finding's, for every refusal
};

// One entry of the open folder dirfd (an empty name: dirfd itself).
std::optional<DevRefusal> look(const Walk& w, int dirfd, const char* name, bool top) {
    const bool self = *name == '\0';
    struct statx st {};
    if (::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (self ? AT_EMPTY_PATH : 0),
                STATX_MTIME | STATX_CTIME, &st) != 0)
        return look_failure(w.path, errno);
    // Without both times nothing says the entry is as the search saw it.
    if ((st.stx_mask & (STATX_MTIME | STATX_CTIME)) != (STATX_MTIME | STATX_CTIME) || at_or_after(st.stx_mtime, w.since) ||
        at_or_after(st.stx_ctime, w.since))
        return refusal(Why::ChangedSinceSearch, w.path, ErrorKind::Changed, "changed since the search");
    if (top) return std::nullopt;  // the move itself refuses a folder that is a mount of its own
    bool mount_root = false;
    if (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
        mount_root = (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    } else if (S_ISDIR(st.stx_mode)) {
        auto facts = mount_facts(dirfd, name);
        if (!facts) return look_failure(w.path, facts.error().code);
        mount_root = facts->root;
    }
    // A mount below the folder would go to the trash with it, and emptying the trash would empty it.
    if (mount_root) return refusal(Why::OtherFileSystem, w.path, ErrorKind::Changed, "holds another file system");
    return std::nullopt;
}

// The entries below the tree's `dir`, open as `fd`. Folders the tree holds nothing in need no opening:
// an entry made in one since changes its own times. The largest child folder goes last with its parent
// already closed, so at most log2(entries) folders are open at once however deep the tree.
std::optional<DevRefusal> walk(const Walk& w, NodeId dir, UniqueFd fd) {
    std::vector<NodeId> folders;
    std::string name;
    for (;;) {
        std::optional<DevRefusal> refused;
        folders.clear();
        w.tree.for_each_child(dir, [&](NodeId c) {
            if (refused) return;
            name.assign(w.tree.name(c));
            refused = look(w, fd.get(), name.c_str(), false);
            const Node& n = w.tree.node(c);
            if (!refused && n.is_dir() && n.descendants > 0) folders.push_back(c);
        });
        if (refused) return refused;
        if (folders.empty()) return std::nullopt;
        std::stable_sort(folders.begin(), folders.end(), [&](NodeId a, NodeId b) {
            return w.tree.node(a).descendants < w.tree.node(b).descendants;
        });
        for (size_t i = 0; i < folders.size(); ++i) {
            name.assign(w.tree.name(folders[i]));
            UniqueFd sub(::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub) return look_failure(w.path, errno);
            if (i + 1 == folders.size()) {
                fd = std::move(sub);
                dir = folders[i];
                break;
            }
            if (auto r = walk(w, folders[i], std::move(sub))) return r;
        }
    }
}

}  // namespace

SearchFacts SearchFacts::of(const CleanReport& report) {
    return {report.started, report.git_checked, report.roots, report.hiding};
}

Result<Ok, DevRefusal> unchanged_since(const Tree& tree, NodeId folder, Clock::time_point since) {
    const TrashItem item = trash_item(tree, folder);
    DirBelow opened = open_dir_below(item.root, item.names, item.id ? &*item.id : nullptr);
    if (!opened.fd) return Err{look_failure(item.path, opened.error.code)};
    const Walk w{tree, since, item.path};
    if (auto r = look(w, opened.fd.get(), "", true)) return Err{std::move(*r)};
    if (auto r = walk(w, folder, std::move(opened.fd))) return Err{std::move(*r)};
    return Ok{};
}

Result<Ok, DevRefusal> git_still_agrees(const Tree& tree, const CleanFinding& finding, const SearchFacts& facts) {
    if (!facts.git_checked || finding.kind == CleanKind::GlobalCache || has_reason(finding, CleanReason::Tracked))
        return Ok{};
    // Asked afresh: the search's own verdict must not hide today's.
    CleanFinding now = finding;
    now.reasons.clear();
    now.safe = true;
    now.git_error.clear();
    std::vector<CleanFinding> one{std::move(now)};
    mark_tracked(tree, facts.roots, one, nullptr, facts.hiding.get(), /*on_disk=*/true);
    const std::string path = tree.path(finding.node);
    if (has_reason(one[0], CleanReason::Tracked))
        return Err{refusal(Why::NowTracked, path, ErrorKind::Changed, "now holds files tracked by Git")};
    if (has_reason(one[0], CleanReason::GitFailed) && !has_reason(finding, CleanReason::GitFailed))
        return Err{refusal(Why::GitFailed, path, ErrorKind::Other, one[0].git_error)};
    return Ok{};
}

Result<Ok, DevRefusal> recheck_finding(const Tree& tree, const CleanFinding& finding, const SearchFacts& facts) {
    if (auto r = verify_folder(tree, finding.node); !r.ok()) return Err{DevRefusal{Why::Failed, r.error()}};
    if (auto r = git_still_agrees(tree, finding, facts); !r.ok()) return r;
    return unchanged_since(tree, finding.node, facts.started);
}

}  // namespace qorv::cleaner
