#include "core/scan/walk.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

#include "core/fs.h"
#include "core/identity.h"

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
        if (kids[i].block()) ++d->with_data;
        rec.flags |= kids[i].flags & LINKS_BELOW;
        rec.disk = sat_add(rec.disk, kids[i].disk);
        rec.apparent = sat_add(rec.apparent, kids[i].apparent_bytes());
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

// Reads one entry's metadata into its record, whose kind is the listing's guess; what it adds to the
// folder's allocated bytes, its errors and its files linked more than once are counted into `bytes`,
// `errors` and `links`. A folder kept for descent
// carries its (device, inode) in its record until it is walked; any other folder its inode at once.
void stat_entry(Ctx& ctx, int fd, const char* name, uint64_t root_dev, Tmp& t, uint64_t& bytes, uint64_t& errors,
                uint64_t& links) {
    // statx, not fstatat: it also gives the birth time the entry's identity needs, at the same cost.
    struct statx sx;
    if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, IDENTITY_MASK, &sx) != 0) {
        t.flags = UNREADABLE;
        t.error = static_cast<uint8_t>(error_kind_from_errno(errno));
        ++errors;
        return;
    }
    const uint64_t dev = statx_dev(sx), ino = sx.stx_ino;
    const uint64_t disk = sx.stx_blocks * BLOCK;
    t.set_born(born_stamp(sx));
    if (S_ISLNK(sx.stx_mode)) {
        t.kind = static_cast<uint8_t>(Kind::Symlink);
        t.ino = ino;
        t.disk = disk;
        t.apparent = sx.stx_size;
        bytes += t.disk;
    } else if (S_ISDIR(sx.stx_mode)) {
        t.kind = static_cast<uint8_t>(Kind::Dir);
        if (ino != 0 && dev != root_dev) {
            t.flags = OTHER_DEVICE;
            t.set_dir_inode(ino);
        } else if (ino != 0 && !ctx.visited.insert(dev, ino)) {
            t.flags = ALREADY_SEEN;
            t.set_dir_inode(ino);
        } else {
            t.disk = disk;
            bytes += t.disk;
            t.apparent = dev;
            t.ino = ino;
        }
    } else {
        t.kind = static_cast<uint8_t>(S_ISREG(sx.stx_mode) ? Kind::File : Kind::Other);
        t.ino = ino;
        if (ino != 0 && sx.stx_nlink >= 2) ++links;
        if (ino != 0 && sx.stx_nlink >= 2 && !ctx.hardlinks.insert(dev, ino)) {
            t.flags = HARDLINK_COUNTED;
            ctx.repeated.local().push_back(LinkKey{dev, ino});
        } else {
            t.disk = disk;
            t.apparent = sx.stx_size;
            bytes += t.disk;
        }
    }
}

// A large folder whose entries have been listed, their metadata still to read: its lister and every
// thread that runs out of folders of its own read it a range at a time. One flat folder can hold a tenth
// of a system's files; read by one thread, it would be the last thing the walk waits for.
struct Split {
    static constexpr size_t RANGE = 256;

    Split(Ctx& c, int f, uint64_t dev, Blocks::Listing& l)
        : ctx(c), fd(f), root_dev(dev), recs(l.records()), names(l.names()), count(l.count()) {}

    // Reads ranges until none is left.
    void work() {
        uint64_t b = 0, e = 0, k = 0;
        size_t n = 0;
        std::exception_ptr failure;
        std::string name;
        for (size_t at; (at = next.fetch_add(RANGE, std::memory_order_relaxed)) < count;) {
            const size_t end = std::min(count, at + RANGE);
            try {
                for (size_t i = at; i < end && !ctx.cancel->load(std::memory_order_relaxed); ++i) {
                    Tmp& t = recs[i];
                    name.assign(names + t.name_offset, t.name_len);  // the block holds no terminators
                    stat_entry(ctx, fd, name.c_str(), root_dev, t, b, e, k);
                }
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
            n += end - at;
        }
        std::lock_guard lk(mu);
        if (failure && !error) error = failure;
        bytes += b;
        errors += e;
        links += k;
        done += n;
        if (done == count) finished.notify_all();
    }

    // Once every range has been read (bytes and errors are then final); rethrows the first failure.
    void wait() {
        std::unique_lock lk(mu);
        finished.wait(lk, [this] { return done == count; });
        if (error) std::rethrow_exception(error);
    }

    Ctx& ctx;
    const int fd;
    const uint64_t root_dev;
    Tmp* const recs;
    const char* const names;
    const size_t count;
    std::atomic<size_t> next{0};
    std::mutex mu;  // guards what follows
    std::condition_variable finished;
    size_t done = 0;
    uint64_t bytes = 0, errors = 0, links = 0;
    std::exception_ptr error;
};

// A folder waiting to be listed. Its record sits in its parent's block, which no longer moves.
struct Task {
    Route route;
    Tmp* rec = nullptr;
    Ident ident;
    uint64_t root_dev = 0;
    size_t depth = 0;
    Tmp* parent = nullptr;  // the record of the folder it was listed in; none for a root
    std::string path;  // only while path excludes are in force
    std::shared_ptr<Split> split;  // instead of all the above: a share of a large folder's metadata to read
};

// The folders waiting, one lane per thread of the crew. A thread puts the subfolders it finds into its
// own lane and takes its next folder from that lane's end, so it walks depth first through a subtree of
// its own (its blocks then hold neighbouring folders, which the flatten empties together); a thread with
// an empty lane takes the oldest folder of another lane, the one nearest the root and so the largest
// piece of work. With nothing to take it waits asleep. The walk is over once every folder handed in has
// been listed. The shares of a large folder's metadata go to the thieves' end of its lister's lane.
class Queue {
public:
    explicit Queue(int lanes) : lanes_(static_cast<size_t>(std::max(lanes, 1))) {}

    // A lane for each thread that takes part, in the order they ask.
    size_t join() { return joined_.fetch_add(1, std::memory_order_relaxed) % lanes_.size(); }

    void push(size_t lane, std::vector<Task>& tasks) { hand_in(lane, tasks, false); }

    // Hands out shares of a large folder's metadata: ahead of the lane's folders for the threads that steal
    // from it, one share for each other thread.
    void share(size_t lane, const std::shared_ptr<Split>& split) {
        std::vector<Task> shares(lanes_.size() - 1);
        for (Task& t : shares) t.split = split;
        hand_in(lane, shares, true);
    }

    // The next folder, which counts as open until done(); false once the walk is over or has failed.
    bool pop(size_t lane, Task& out) {
        for (;;) {
            if (failed_.load(std::memory_order_relaxed)) return false;
            if (take(lanes_[lane], out, true)) return true;
            for (size_t k = 1; k < lanes_.size(); ++k)
                if (take(lanes_[(lane + k) % lanes_.size()], out, false)) return true;
            std::unique_lock lk(sleep_mu_);
            sleepers_.fetch_add(1);
            cv_.wait(lk, [this] { return queued_.load() > 0 || open_.load() == 0 || failed_.load(); });
            sleepers_.fetch_sub(1);
            if (open_.load() == 0) return false;
        }
    }

    void done() {
        if (open_.fetch_sub(1) == 1) wake_all();
    }

    // A thread failed: what waits is dropped (with the anchors it holds), nothing more is taken, and the
    // others end after the folder they are listing.
    void fail() {
        failed_.store(true);
        for (Lane& l : lanes_) {
            std::deque<Task> dropped;
            std::lock_guard lk(l.mu);
            dropped.swap(l.tasks);
        }
        wake_all();
    }

private:
    struct alignas(64) Lane {
        std::mutex mu;
        std::deque<Task> tasks;
    };

    // Puts the tasks at the lane's end its owner takes from, or (front) at the end thieves take from.
    void hand_in(size_t lane, std::vector<Task>& tasks, bool front) {
        if (tasks.empty()) return;
        const auto n = static_cast<int64_t>(tasks.size());
        open_.fetch_add(n);
        {
            Lane& l = lanes_[lane];
            std::lock_guard lk(l.mu);
            for (Task& t : tasks) front ? l.tasks.push_front(std::move(t)) : l.tasks.push_back(std::move(t));
        }
        tasks.clear();
        queued_.fetch_add(n);
        if (sleepers_.load() > 0) wake_all();
    }

    // From another thread's lane only when its owner does not hold it: a thief waiting on the lock of an
    // owner that was preempted would wait for a whole time slice of whatever else runs.
    bool take(Lane& l, Task& out, bool newest) {
        if (queued_.load(std::memory_order_relaxed) <= 0) return false;
        std::unique_lock lk(l.mu, std::defer_lock);
        if (newest) {
            lk.lock();
        } else if (!lk.try_lock()) {
            return false;
        }
        if (l.tasks.empty()) return false;
        if (newest) {
            out = std::move(l.tasks.back());
            l.tasks.pop_back();
        } else {
            out = std::move(l.tasks.front());
            l.tasks.pop_front();
        }
        queued_.fetch_sub(1);
        return true;
    }
    void wake_all() {
        { std::lock_guard lk(sleep_mu_); }
        cv_.notify_all();
    }

    std::vector<Lane> lanes_;
    std::atomic<size_t> joined_{0};
    // Each changed at every folder, on lines of their own, apart from what is mostly read.
    alignas(64) std::atomic<int64_t> open_{0};    // handed in and not yet done
    alignas(64) std::atomic<int64_t> queued_{0};  // in the lanes
    alignas(64) std::atomic<int> sleepers_{0};
    std::atomic<bool> failed_{false};
    std::mutex sleep_mu_;
    std::condition_variable cv_;
};

// Lists the open folder `fd` straight into its block: one metadata read per entry, none for excluded ones.
// A folder whose own size is that of a large one is listed first and its metadata read after, shared
// with the threads of the walk that have nothing else to do (`queue`, from the lister's `lane`). Returns
// the number of entries kept.
[[gnu::noinline]] uint64_t list_dir(Ctx& ctx, int fd, uint64_t root_dev, Tmp& rec, Ident ident,
                                    const std::string* path, Scratch& s, Blocks::Listing& out, Queue& queue,
                                    size_t lane) {
    uint64_t count = 0, bytes = 0, errors = 0, links = 0;
    const bool large = rec.disk >= ctx.limits.shared_listing_bytes;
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
            t.kind = static_cast<uint8_t>(kind_of_dtype(de->d_type));
            if (!large) stat_entry(ctx, fd, name, root_dev, t, bytes, errors, links);
            if (out.names_len() >= ctx.limits.max_dir_names) throw LimitError("directory name buffer exceeds 4 GiB");
            if (nv.size() > ctx.limits.max_name_len) throw LimitError("file name longer than 64 KiB");
            out.add(t, nv);
        }
    }
    if (large) {
        auto split = std::make_shared<Split>(ctx, fd, root_dev, out);
        if (count >= 2 * Split::RANGE) queue.share(lane, split);
        split->work();
        split->wait();
        bytes = split->bytes;
        errors = split->errors;
        links = split->links;
    }
    if (links) rec.flags |= LINKS_BELOW;
    s.entries += count;
    s.bytes += bytes;
    s.errors += errors;
    s.name_bytes += out.names_len();
    if (s.entries >= Ctx::PUBLISH_ENTRIES) ctx.publish(s);
    return count;
}

// One folder is done, and with it each folder above whose last unfinished subfolder it was. The
// count of those lives in the folder's block, so the walk keeps nothing on the heap per folder.
void complete(Ctx& ctx, Tmp* parent) {
    while (parent) {
        DirData* d = parent->data;
        if (std::atomic_ref<uint32_t>(d->with_data).fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        if (!ctx.cancel->load(std::memory_order_relaxed)) finish_dir(*parent);
        parent = d->up;
    }
}

// Lists the task's folder. Its subfolders become tasks in `found`; without any the folder is done here.
void walk_folder(Ctx& ctx, Task& task, std::vector<Task>& found, Queue& queue, size_t lane) {
    Tmp& rec = *task.rec;
    // Released when this folder is listed, here and not where the next task is taken under the lock.
    const Route route = std::move(task.route);
    auto done = [&] { complete(ctx, task.parent); };
    rec.set_dir_inode(task.ident.ino);  // no children yet
    if (ctx.cancel->load(std::memory_order_relaxed)) return done();
    const int opened = open_route(route);
    if (opened < 0) {
        record_dir_error(ctx, rec, -opened);
        return done();
    }
    UniqueFd fd(opened);
    Scratch& s = ctx.scratch.local();
    Blocks::Listing& listing = ctx.blocks.begin(task.depth);
    const std::string* path = ctx.path_set ? &task.path : nullptr;
    const uint64_t count = list_dir(ctx, fd.get(), task.root_dev, rec, task.ident, path, s, listing, queue, lane);
    // A cancelled scan's tree is thrown away: no sorting of what a huge folder gave so far.
    if (count == 0 || ctx.cancel->load(std::memory_order_relaxed)) {
        ctx.blocks.drop(listing);
        return done();
    }
    // The folders kept for descent go last, so their tasks are made from one contiguous range.
    Tmp* kids = listing.records();
    const size_t first_sub =
        static_cast<size_t>(std::partition(kids, kids + count, [](const Tmp& t) { return !t.pending(); }) - kids);
    DirData* data = ctx.blocks.commit(listing);
    rec.apparent = 0;  // the inode moves to the block; the children's sum starts
    rec.data = data;
    rec.set_dir_inode(task.ident.ino);
    if (first_sub == count) {
        fd.reset();
        finish_dir(rec);
        return done();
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
    data->up = task.parent;
    std::atomic_ref<uint32_t>(data->with_data).store(static_cast<uint32_t>(count - first_sub), std::memory_order_relaxed);
    for (size_t k = first_sub; k < count; ++k) {
        Tmp& t = data->children()[k];
        Task& child = found.emplace_back();
        child.ident = Ident{t.apparent, t.ino};
        t.apparent = 0;
        t.data = nullptr;
        const std::string_view name = data->name(t);
        child.route.base = base;
        child.route.rel.reserve(prefix.size() + name.size());
        child.route.rel.append(prefix).append(name);
        child.rec = &t;
        child.root_dev = task.root_dev;
        child.depth = task.depth + 1;
        child.parent = &rec;
        if (path) child.path = join_path(*path, name);
    }
}

// One thread of the walk: takes folders until none are left.
void walk_worker(Ctx& ctx, Queue& queue) {
    const size_t lane = queue.join();
    std::vector<Task> found;
    Task task;
    while (queue.pop(lane, task)) {
        try {
            if (task.split) {
                task.split->work();
            } else {
                walk_folder(ctx, task, found, queue, lane);
            }
            task = Task{};
            queue.push(lane, found);
        } catch (...) {
            found.clear();
            queue.fail();
            queue.done();
            throw;
        }
        queue.done();
    }
    ctx.publish(ctx.scratch.local());
}

// Turns one root into its record, and into the task that walks it when it is a folder to walk.
std::optional<Task> start_root(Ctx& ctx, const RootMeta& root, Tmp& rec) {
    const uint64_t blocks = static_cast<uint64_t>(root.st.st_blocks) * BLOCK;
    ctx.entries.fetch_add(1, std::memory_order_relaxed);
    ctx.bytes.fetch_add(blocks, std::memory_order_relaxed);
    if (root.path.size() > ctx.limits.max_name_len) throw LimitError("file name longer than 64 KiB");
    rec.name_len = static_cast<uint16_t>(root.path.size());
    const Ident ident{static_cast<uint64_t>(root.st.st_dev), static_cast<uint64_t>(root.st.st_ino)};
    rec.set_born(root.born);
    if (root.within_dev && S_ISLNK(root.st.st_mode)) {
        rec.kind = static_cast<uint8_t>(Kind::Symlink);
        rec.ino = ident.ino;
        rec.disk = blocks;
        rec.apparent = static_cast<uint64_t>(root.st.st_size);
        return std::nullopt;
    }
    if (S_ISDIR(root.st.st_mode)) {
        rec.kind = static_cast<uint8_t>(Kind::Dir);
        if (root.within_dev && ident.ino != 0 && ident.dev != *root.within_dev) {
            rec.flags = OTHER_DEVICE;
            rec.set_dir_inode(ident.ino);
            return std::nullopt;
        }
        if (ident.ino != 0 && !ctx.visited.insert(ident.dev, ident.ino)) {
            rec.flags = ALREADY_SEEN;
            rec.set_dir_inode(ident.ino);
            return std::nullopt;
        }
        rec.disk = blocks;
        Task task;
        task.route = Route{nullptr, root.path};
        task.rec = &rec;
        task.ident = ident;
        task.root_dev = ident.dev;
        task.depth = 1;
        if (ctx.path_set) task.path = root.given.empty() ? root.path : root.given;
        return task;
    }
    // Root metadata followed links: this is a regular or special file, shown as a file; taken as an
    // entry, a special file is what the walk makes of it.
    rec.kind = static_cast<uint8_t>(root.within_dev && !S_ISREG(root.st.st_mode) ? Kind::Other : Kind::File);
    rec.ino = ident.ino;
    if (ident.ino != 0 && root.st.st_nlink >= 2 && !ctx.hardlinks.insert(ident.dev, ident.ino)) {
        rec.flags = HARDLINK_COUNTED;
        ctx.repeated.local().push_back(LinkKey{ident.dev, ident.ino});
        return std::nullopt;
    }
    rec.disk = blocks;
    rec.apparent = static_cast<uint64_t>(root.st.st_size);
    return std::nullopt;
}

}  // namespace

void walk(Ctx& ctx, const std::vector<RootMeta>& roots, std::vector<Tmp>& recs, Crew& crew) {
    Queue queue(crew.threads());
    std::vector<Task> tasks;
    for (size_t i = 0; i < roots.size(); ++i)
        if (std::optional<Task> t = start_root(ctx, roots[i], recs[i])) tasks.push_back(std::move(*t));
    queue.push(0, tasks);
    crew.share([&] { walk_worker(ctx, queue); });
}

}  // namespace qorv::scan
