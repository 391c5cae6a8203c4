#include "core/actions.h"

#include "core/fs.h"
#include "core/text.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qorv {

ActionError ActionError::from_errno(std::string path, int err) {
    return ActionError{std::move(path), error_kind_from_errno(err), os_error_text(err)};
}

std::string debug_string(const ActionError& e) {
    return "ActionError { path: " + debug_quoted(e.path, InvalidUtf8::Escape) + ", kind: " + debug_name(e.kind) +
           ", detail: " + debug_quoted(e.detail, InvalidUtf8::Escape) + " }";
}

std::string debug_string(const Result<Ok, ActionError>& r) {
    return r.ok() ? std::string("Ok(())") : "Err(" + debug_string(r.error()) + ")";
}

TrashItem trash_item(const Tree& tree, NodeId id) {
    TrashItem item;
    item.path = tree.path(id);
    std::vector<NodeId> chain;
    for (NodeId cur = id; cur != 0 && cur != NO_NODE; cur = tree.node(cur).parent) chain.push_back(cur);
    item.root = std::string(tree.name(chain.back()));
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) item.names.emplace_back(tree.name(*it));
    const Node& n = tree.node(id);
    item.kind = n.node_kind();
    // A second link of a counted file, or an entry whose metadata could not be read, carries no size.
    if (item.kind == Kind::File && !(n.flags & (HARDLINK_COUNTED | UNREADABLE))) item.size = n.apparent_bytes;
    return item;
}

namespace {

Kind kind_of_mode(mode_t mode) {
    if (S_ISDIR(mode)) return Kind::Dir;
    if (S_ISREG(mode)) return Kind::File;
    if (S_ISLNK(mode)) return Kind::Symlink;
    return Kind::Other;
}

ActionError changed(const std::string& path) { return ActionError{path, ErrorKind::Changed, {}}; }

// Whether the item is still the one the scan saw. Every folder on the way is opened without following
// links and must lie on the root's file system, so a folder swapped for a link cannot redirect the move.
std::optional<ActionError> recheck(const TrashItem& item) {
    // The root itself was given by the user and followed once by the scan: so it is here.
    if (item.names.empty()) {
        UniqueFd root(::open(item.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root) return item.kind == Kind::Dir ? std::nullopt : std::optional(changed(item.path));
        const int err = errno;
        struct stat st;
        if (err == ENOTDIR && ::stat(item.root.c_str(), &st) == 0 && kind_of_mode(st.st_mode) == item.kind)
            return std::nullopt;
        return ActionError::from_errno(item.path, err);
    }
    DirBelow dir = open_dir_below(item.root, {item.names.begin(), item.names.end() - 1});
    if (!dir.fd) {
        if (!dir.base_failed && (dir.err == ELOOP || dir.err == ENOTDIR || dir.err == EXDEV)) return changed(item.path);
        return ActionError::from_errno(item.path, dir.err);
    }
    const UniqueFd cur = std::move(dir.fd);
    struct stat st;
    if (::fstatat(cur.get(), item.names.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return ActionError::from_errno(item.path, errno);
    if (kind_of_mode(st.st_mode) != item.kind || st.st_dev != dir.dev) return changed(item.path);
    if (item.kind == Kind::File && item.size && static_cast<uint64_t>(st.st_size) != *item.size)
        return changed(item.path);
    return std::nullopt;
}

// GIO is opened on the first move instead of being linked: its start-up (the GObject type system, the
// mount and SELinux libraries) would otherwise cost every process several milliseconds before main.
struct Gio {
    decltype(&g_file_new_for_path) new_for_path = nullptr;
    decltype(&g_file_trash) trash = nullptr;
    decltype(&g_object_unref) unref = nullptr;
    decltype(&g_error_free) error_free = nullptr;
    decltype(&g_io_error_quark) io_error_quark = nullptr;
    std::string problem;
};

template <typename F>
void bind(void* lib, const char* name, F& f) {
    f = reinterpret_cast<F>(::dlsym(lib, name));
}

const Gio& gio() {
    static const Gio loaded = [] {
        Gio g;
        void* lib = ::dlopen(GIO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            const char* e = ::dlerror();
            g.problem = e != nullptr ? e : "cannot open " GIO_LIBRARY;
            return g;
        }
        // The handle's search covers the libraries it depends on, where GObject's and GLib's parts live.
        bind(lib, "g_file_new_for_path", g.new_for_path);
        bind(lib, "g_file_trash", g.trash);
        bind(lib, "g_object_unref", g.unref);
        bind(lib, "g_error_free", g.error_free);
        bind(lib, "g_io_error_quark", g.io_error_quark);
        if (!g.new_for_path || !g.trash || !g.unref || !g.error_free || !g.io_error_quark)
            g.problem = GIO_LIBRARY " lacks g_file_trash";
        return g;
    }();
    return loaded;
}

}  // namespace

Result<Ok, ActionError> move_to_trash(const std::vector<TrashItem>& items) {
    for (const TrashItem& item : items) {
        const std::string& path = item.path;
        // A C string would silently name a shorter path: refuse instead of trashing something else.
        auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
        if (has_nul(path) || has_nul(item.root) || std::any_of(item.names.begin(), item.names.end(), has_nul))
            return Err{ActionError{path, ErrorKind::Other, "file name contained an unexpected NUL byte"}};

        if (auto e = recheck(item)) return Err{std::move(*e)};
        // The move follows at once: the check and the move share the smallest window the path interface allows.
        const Gio& g = gio();
        if (!g.problem.empty())
            return Err{ActionError{path, ErrorKind::Other, "Error during a `trash` operation: " + g.problem}};
        GFile* file = g.new_for_path(path.c_str());
        GError* error = nullptr;
        const gboolean moved = g.trash(file, nullptr, &error);
        g.unref(file);
        if (!moved) {
            std::string detail = "Error during a `trash` operation: ";
            detail += error != nullptr && error->message != nullptr ? error->message : "unknown error";
            // A refusal for lack of rights reads like the re-check's own (EACCES and EPERM give this code).
            const bool denied = error != nullptr && error->domain == g.io_error_quark() &&
                                error->code == G_IO_ERROR_PERMISSION_DENIED;
            if (error != nullptr) g.error_free(error);
            return Err{ActionError{path, denied ? ErrorKind::PermissionDenied : ErrorKind::Other, std::move(detail)}};
        }
    }
    return Ok{};
}

}  // namespace qorv
