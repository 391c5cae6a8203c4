#include "core/scan/walk.h"

#include <dirent.h>
#include <pthread.h>

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>

#include "core/fs.h"

namespace qorv::scan {
namespace {

// An open directory that children open themselves from. Closed once the last child holding it has opened
// its own folder, so a deep chain keeps few descriptors open.
struct Anchor {
    int fd;
    Ctx* ctx;
    Anchor(int f, Ctx* c) : fd(f), ctx(c) { ctx->anchors.fetch_add(1, std::memory_order_relaxed); }
    ~Anchor() {
        ::close(fd);
        ctx->anchors.fetch_sub(1, std::memory_order_relaxed);
    }
    Anchor(const Anchor&) = delete;
    Anchor& operator=(const Anchor&) = delete;
};
using AnchorRef = std::shared_ptr<const Anchor>;

// How a folder is reached: a path of one or more names below an open anchor, or (roots) a path as passed.
struct Route {
    AnchorRef base;
    std::string rel;
};

// Returns the descriptor, or -errno. Every level is opened without following links, so a folder swapped
// for a symbolic link is never entered, and no path longer than one name is handed to the kernel.
int open_route(const Route& route) {
    if (!route.base) {
        int fd = ::open(route.rel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd < 0 ? -errno : fd;
    }
    const int base = route.base->fd;
    if (route.rel.find('/') == std::string::npos) {
        int fd = ::openat(base, route.rel.c_str(), DIR_FLAGS);
        return fd < 0 ? -errno : fd;
    }
    int cur = base;
    size_t pos = 0;
    std::string part;
    for (;;) {
        size_t slash = route.rel.find('/', pos);
        part.assign(route.rel, pos, slash == std::string::npos ? std::string::npos : slash - pos);
        int fd = ::openat(cur, part.c_str(), DIR_FLAGS);
        int err = errno;
        if (cur != base) ::close(cur);
        if (fd < 0) return -err;
        if (slash == std::string::npos) return fd;
        cur = fd;
        pos = slash + 1;
    }
}

Kind kind_of_dtype(unsigned char t) {
    switch (t) {
        case DT_DIR: return Kind::Dir;
        case DT_REG: return Kind::File;
        case DT_LNK: return Kind::Symlink;
        default: return Kind::Other;
    }
}

uint64_t sat_add(uint64_t a, uint64_t b) {
    uint64_t r = a + b;
    return r < a ? std::numeric_limits<uint64_t>::max() : r;
}

uint32_t sat_add32(uint32_t a, uint64_t b) {
    uint64_t r = uint64_t{a} + b;
    return r > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(r);
}

std::string join_path(std::string_view dir, std::string_view name) {
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out.append(dir);
    if (!out.empty() && out.back() != '/') out += '/';
    out.append(name);
    return out;
}

void record_dir_error(Ctx& ctx, Tmp& rec, int err) {
    if (rec.error == NO_ERROR) ctx.errors.fetch_add(1, std::memory_order_relaxed);
    rec.error = static_cast<uint8_t>(error_kind_from_errno(err));
    rec.flags |= UNREADABLE;
}

}  // namespace

void finish_dir(Tmp& rec) {
    DirData* d = rec.data;
    if (!d) return;
    Tmp* kids = d->children();
    for (size_t i = 0; i < d->count; ++i) {
        if (kids[i].data) ++d->with_data;
        rec.disk = sat_add(rec.disk, kids[i].disk);
        rec.apparent = sat_add(rec.apparent, kids[i].apparent);
        rec.descendants = sat_add32(rec.descendants, uint64_t{kids[i].descendants} + 1);
    }
    const char* names = d->names();
    std::sort(kids, kids + d->count, [names](const Tmp& a, const Tmp& b) {
        if (a.disk != b.disk) return a.disk > b.disk;
        return std::string_view(names + a.name_offset, a.name_len) <
               std::string_view(names + b.name_offset, b.name_len);
    });
}

namespace {

// Whether the open folder is the one its parent listed: the name may have been given to another folder
// in between, which must not be listed in its place. The listing's own "." entry usually tells (no extra
// read); when it is absent or differs, the folder's metadata decides.
bool same_folder(int fd, const char* buf, ssize_t got, Ident ident) {
    for (ssize_t off = 0; off < got;) {
        auto* de = reinterpret_cast<const struct dirent64*>(buf + off);
        off += de->d_reclen;
        if (de->d_name[0] == '.' && de->d_name[1] == 0) {
            if (ident.ino != 0 && de->d_ino == ident.ino) return true;
            break;
        }
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    return static_cast<uint64_t>(st.st_dev) == ident.dev && (ident.ino == 0 || static_cast<uint64_t>(st.st_ino) == ident.ino);
}

// Lists the open folder `fd` straight into its block: one metadata read per entry, none for excluded ones.
// A folder kept for descent carries its (device, inode) in its record until it is walked. Returns the
// number of entries kept.
[[gnu::noinline]] uint64_t list_dir(Ctx& ctx, int fd, uint64_t root_dev, Tmp& rec, Ident ident,
                                    const std::string* path, Scratch& s, Blocks::Listing& out) {
    uint64_t count = 0, bytes = 0, errors = 0;
    char* buf = s.dents.get();
    for (bool checked = false;;) {
        ssize_t got = ::getdents64(fd, buf, DENTS_BUFFER);
        if (got < 0 && errno == EINTR) continue;
        if (!checked) {
            checked = true;
            if (!same_folder(fd, buf, std::max<ssize_t>(got, 0), ident)) {
                record_dir_error(ctx, rec, ENOENT);
                return 0;
            }
        }
        if (got == 0) break;
        if (got < 0) {
            record_dir_error(ctx, rec, errno);  // the listing ends here; what was read stays
            break;
        }
        // A huge folder takes seconds to list; a cancelled scan's tree is thrown away, so stop here.
        if (ctx.cancel->load(std::memory_order_relaxed)) break;
        for (ssize_t off = 0; off < got;) {
            auto* de = reinterpret_cast<struct dirent64*>(buf + off);
            off += de->d_reclen;
            const char* name = de->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            const std::string_view nv(name, std::strlen(name));
            if (ctx.name_set && ctx.excludes.excludes_name(nv)) continue;
            if (ctx.path_set) {
                s.path = join_path(*path, nv);
                if (ctx.excludes.excludes_path(s.path)) continue;
            }
            if (++count > std::numeric_limits<uint32_t>::max()) throw LimitError("more than 4 billion entries");
            Tmp t;
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                t.flags = UNREADABLE;
                t.error = static_cast<uint8_t>(error_kind_from_errno(errno));
                t.kind = static_cast<uint8_t>(kind_of_dtype(de->d_type));
                ++errors;
            } else if (S_ISLNK(st.st_mode)) {
                t.kind = static_cast<uint8_t>(Kind::Symlink);
                t.disk = static_cast<uint64_t>(st.st_blocks) * BLOCK;
                t.apparent = static_cast<uint64_t>(st.st_size);
                bytes += t.disk;
            } else if (S_ISDIR(st.st_mode)) {
                t.kind = static_cast<uint8_t>(Kind::Dir);
                if (st.st_ino != 0 && st.st_dev != root_dev) {
                    t.flags = OTHER_DEVICE;
                } else if (st.st_ino != 0 && !ctx.visited.insert(st.st_dev, st.st_ino)) {
                    t.flags = ALREADY_SEEN;
                } else {
                    t.disk = static_cast<uint64_t>(st.st_blocks) * BLOCK;
                    bytes += t.disk;
                    t.apparent = static_cast<uint64_t>(st.st_dev);
                    t.pending_ino = static_cast<uint64_t>(st.st_ino);
                }
            } else {
                t.kind = static_cast<uint8_t>(S_ISREG(st.st_mode) ? Kind::File : Kind::Other);
                if (st.st_ino != 0 && st.st_nlink >= 2 && !ctx.hardlinks.insert(st.st_dev, st.st_ino)) {
                    t.flags = HARDLINK_COUNTED;
                } else {
                    t.disk = static_cast<uint64_t>(st.st_blocks) * BLOCK;
                    t.apparent = static_cast<uint64_t>(st.st_size);
                    bytes += t.disk;
                }
            }
            if (out.names_len() >= ctx.limits.max_dir_names) throw LimitError("directory name buffer exceeds 4 GiB");
            if (nv.size() > ctx.limits.max_name_len) throw LimitError("file name longer than 64 KiB");
            out.add(t, nv);
        }
    }
    ctx.entries.fetch_add(count, std::memory_order_relaxed);
    ctx.bytes.fetch_add(bytes, std::memory_order_relaxed);
    if (errors) ctx.errors.fetch_add(errors, std::memory_order_relaxed);
    ctx.name_bytes.fetch_add(out.names_len(), std::memory_order_relaxed);
    return count;
}

void scan_dir(Ctx& ctx, Route route, uint64_t root_dev, Tmp& rec, Ident ident, const std::string* path,
              size_t depth);

// The walk recurses once per folder level. When less than STACK_RESERVE of a thread's stack is left,
// deeper folders continue on a fresh thread of their own, walked there without the pool, so no folder
// depth can overflow a stack. Real trees never get there (a level takes well under 2 KiB).
constexpr size_t STACK_RESERVE = 1u << 20;
thread_local uintptr_t stack_floor = 0;  // lowest address of this thread's stack plus the reserve
thread_local bool on_side_stack = false;

bool stack_nearly_full() {
    if (stack_floor == 0) {
        pthread_attr_t attr;
        void* low = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &low, &size);
            pthread_attr_destroy(&attr);
        }
        stack_floor = reinterpret_cast<uintptr_t>(low) + STACK_RESERVE;
    }
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stack_floor;
}

void run_on_fresh_stack(const std::function<void()>& fn) {
    struct Start {
        const std::function<void()>* fn;
        std::exception_ptr error;
    } start{&fn, nullptr};
    auto body = [](void* arg) -> void* {
        auto* s = static_cast<Start*>(arg);
        on_side_stack = true;
        try {
            (*s->fn)();
        } catch (...) {
            s->error = std::current_exception();
        }
        return nullptr;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, POOL_STACK_SIZE);
    pthread_t tid;
    int rc = pthread_create(&tid, &attr, body, &start);
    pthread_attr_destroy(&attr);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start a thread for a deep folder");
    pthread_setname_np(tid, "qorv-scan-deep");
    pthread_join(tid, nullptr);
    if (start.error) std::rethrow_exception(start.error);
}

// Scans the folders kept for descent, children first..first+n-1 of `data`, on the pool. Each child holds
// the anchor it opens from only until it has opened its own folder, so the parent's descriptor closes once
// every child is open, not when their subtrees are done.
[[gnu::noinline]] void descend(Ctx& ctx, DirData* data, size_t first, size_t n, AnchorRef base,
                               const std::string& prefix, uint64_t root_dev, const std::string* path, size_t depth) {
    auto route = [&](size_t k, AnchorRef b) {
        std::string rel = prefix;
        rel.append(data->name(data->children()[first + k]));
        return Route{std::move(b), std::move(rel)};
    };
    auto scan_child = [&](size_t k, Route r) {
        Tmp& t = data->children()[first + k];
        const Ident ident{t.apparent, t.pending_ino};
        t.apparent = 0;
        t.data = nullptr;
        if (!path) return scan_dir(ctx, std::move(r), root_dev, t, ident, nullptr, depth);
        const std::string child_path = join_path(*path, data->name(t));
        scan_dir(ctx, std::move(r), root_dev, t, ident, &child_path, depth);
    };
    auto child = [&](size_t k, Route r) {
        if (!stack_nearly_full()) return scan_child(k, std::move(r));
        run_on_fresh_stack([&] { scan_child(k, std::move(r)); });
    };
    if (n == 1) return child(0, route(0, std::move(base)));
    std::vector<Route> routes;
    routes.reserve(n);
    for (size_t k = 0; k < n; ++k) routes.push_back(route(k, base));
    base.reset();
    if (on_side_stack) {
        for (size_t k = 0; k < n; ++k) child(k, std::move(routes[k]));
        return;
    }
    // Ranges split only when another thread is idle, so few tasks exist at any time.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t k = r.begin(); k < r.end(); ++k) child(k, std::move(routes[k]));
    });
}

// Scans one folder whose own allocated bytes are already in `rec`; `depth` counts from node 0.
void scan_dir(Ctx& ctx, Route route, uint64_t root_dev, Tmp& rec, Ident ident, const std::string* path,
              size_t depth) {
    if (ctx.cancel->load(std::memory_order_relaxed)) return;
    int opened = open_route(route);
    if (opened < 0) {
        record_dir_error(ctx, rec, -opened);
        return;
    }
    UniqueFd fd(opened);
    Scratch& s = ctx.scratch.local();
    Blocks::Listing& listing = ctx.blocks.begin(depth);
    const uint64_t count = list_dir(ctx, fd.get(), root_dev, rec, ident, path, s, listing);
    // A cancelled scan's tree is thrown away: no sorting of what a huge folder gave so far.
    if (count == 0 || ctx.cancel->load(std::memory_order_relaxed)) {
        ctx.blocks.drop(listing);
        return;
    }
    // The folders kept for descent go last, so the pool walks one contiguous range.
    Tmp* kids = listing.records();
    const size_t first_sub =
        static_cast<size_t>(std::partition(kids, kids + count, [](const Tmp& t) { return !t.pending(); }) - kids);
    DirData* data = ctx.blocks.commit(listing);
    rec.data = data;
    if (first_sub == count) {
        fd.reset();
        finish_dir(rec);
        return;
    }

    AnchorRef base;
    std::string prefix;
    if (!route.base || ctx.anchors.load(std::memory_order_relaxed) < ctx.anchor_budget) {
        base = std::make_shared<const Anchor>(fd.release(), &ctx);
    } else {
        // Out of descriptors to keep: the children open themselves name by name from the anchor this
        // folder was opened from.
        fd.reset();
        base = route.base;
        prefix = route.rel + '/';
    }
    route = Route{};
    descend(ctx, data, first_sub, count - first_sub, std::move(base), prefix, root_dev, path, depth + 1);
    if (!ctx.cancel->load(std::memory_order_relaxed)) finish_dir(rec);
}

}  // namespace

void scan_root(Ctx& ctx, const RootMeta& root, Tmp& rec) {
    const uint64_t blocks = static_cast<uint64_t>(root.st.st_blocks) * BLOCK;
    ctx.entries.fetch_add(1, std::memory_order_relaxed);
    ctx.bytes.fetch_add(blocks, std::memory_order_relaxed);
    if (root.path.size() > ctx.limits.max_name_len) throw LimitError("file name longer than 64 KiB");
    rec.name_len = static_cast<uint16_t>(root.path.size());
    const Ident ident{static_cast<uint64_t>(root.st.st_dev), static_cast<uint64_t>(root.st.st_ino)};
    if (S_ISDIR(root.st.st_mode)) {
        rec.kind = static_cast<uint8_t>(Kind::Dir);
        if (ident.ino != 0 && !ctx.visited.insert(ident.dev, ident.ino)) {
            rec.flags = ALREADY_SEEN;
            return;
        }
        rec.disk = blocks;
        scan_dir(ctx, Route{nullptr, root.path}, ident.dev, rec, ident, ctx.path_set ? &root.path : nullptr, 1);
        return;
    }
    // Root metadata followed links: this is a regular or special file, shown as a file.
    rec.kind = static_cast<uint8_t>(Kind::File);
    if (ident.ino != 0 && root.st.st_nlink >= 2 && !ctx.hardlinks.insert(ident.dev, ident.ino)) {
        rec.flags = HARDLINK_COUNTED;
        return;
    }
    rec.disk = blocks;
    rec.apparent = static_cast<uint64_t>(root.st.st_size);
}

}  // namespace qorv::scan
