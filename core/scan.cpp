#include "core/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <malloc.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <tbb/task_scheduler_observer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <random>
#include <system_error>

#include "core/fs.h"
#include "core/glob.h"
#include "core/text.h"

namespace qorv {

// ============================================================================================
// Excludes

struct Excludes::Sets {
    GlobSet names;  // empty: absent
    GlobSet paths;
};

Result<Excludes, StartError> Excludes::create(const std::vector<std::string>& patterns) {
    std::vector<std::string> names, paths;
    for (const std::string& p : patterns) {
        if (auto bad = GlobSet::check(p)) return Err{StartError{StartError::InvalidExclude{p, bad->message()}}};
        (p.find('/') != std::string::npos ? paths : names).push_back(p);
    }
    auto sets = std::make_shared<Sets>();
    auto build = [&](const std::vector<std::string>& list, GlobMode mode, GlobSet& out) -> std::optional<StartError> {
        if (list.empty()) return std::nullopt;
        auto set = GlobSet::compile(list, mode);
        if (set) {
            out = std::move(set).value();
            return std::nullopt;
        }
        const GlobError& e = set.error();
        if (e.kind != GlobError::Kind::SetFailed) return StartError{StartError::InvalidExclude{e.pattern, e.message()}};
        std::string all;
        for (const std::string& p : patterns) all += (all.empty() ? "" : ", ") + p;
        return StartError{StartError::InvalidExclude{all, e.message()}};
    };
    if (auto e = build(names, GlobMode::Name, sets->names)) return Err{std::move(*e)};
    if (auto e = build(paths, GlobMode::Path, sets->paths)) return Err{std::move(*e)};
    Excludes ex;
    ex.sets_ = std::move(sets);
    return ex;
}

bool Excludes::has_name_set() const { return sets_ && !sets_->names.empty(); }
bool Excludes::has_path_set() const { return sets_ && !sets_->paths.empty(); }
bool Excludes::excludes_name(std::string_view name) const { return has_name_set() && sets_->names.matches(name); }
bool Excludes::excludes_path(std::string_view path) const { return has_path_set() && sets_->paths.matches(path); }

// ============================================================================================
// Errors

std::string StartError::to_string() const {
    struct Text {
        std::string operator()(const NoRoots&) const { return "no scan roots given"; }
        std::string operator()(const InvalidExclude& e) const {
            return "invalid exclude pattern " + debug_quoted(e.pattern) + ": " + e.message;
        }
        std::string operator()(const Root& e) const {
            return "cannot read " + e.path + ": " + qorv::debug_name(e.kind);
        }
        std::string operator()(const ThreadPool& e) const { return "cannot start thread pool: " + e.message; }
    };
    return std::visit(Text{}, value);
}

const char* StartError::debug_name() const {
    static constexpr const char* NAMES[] = {"NoRoots", "InvalidExclude", "Root", "ThreadPool"};
    return NAMES[value.index()];
}

std::string ScanError::to_string() const {
    if (auto* s = std::get_if<StartError>(&value)) return s->to_string();
    return qorv::to_string(std::get<JobError>(value));
}

// ============================================================================================
// ShardedSet

namespace {
size_t mapped_bytes(size_t bytes) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}
}  // namespace

template <class T>
T* MappedAllocator<T>::allocate(size_t n) {
    void* p = ::mmap(nullptr, mapped_bytes(n * sizeof(T)), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
}

template <class T>
void MappedAllocator<T>::deallocate(T* p, size_t n) {
    ::munmap(p, mapped_bytes(n * sizeof(T)));
}

ShardedSet::ShardedSet()
    : key_((uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()),
      shards_(std::make_unique<std::array<Shard, SHARDS>>()) {}

uint64_t ShardedSet::hash(uint64_t dev, uint64_t ino) const {
    // Keyed mix (splitmix64 finaliser), so colliding inputs cannot be planted from outside.
    uint64_t x = dev * 0x9E3779B97F4A7C15ull ^ ino ^ key_;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

bool ShardedSet::insert(uint64_t dev, uint64_t ino) {
    constexpr size_t FIRST_SLOTS = 64;
    const uint64_t h = hash(dev, ino);
    Shard& s = (*shards_)[h & (SHARDS - 1)];
    std::lock_guard lk(s.mu);
    if (ino == 0) return s.zero_ino_devs.insert(dev).second;
    // Linear probing on the bits the shard choice did not use; grown at three quarters full.
    if ((s.used + 1) * 4 > s.slots.size() * 3) {
        std::vector<Key, MappedAllocator<Key>> old = std::move(s.slots);
        s.slots.assign(old.empty() ? FIRST_SLOTS : old.size() * 2, Key{0, 0});
        const size_t mask = s.slots.size() - 1;
        for (const Key& k : old) {
            if (k.ino == 0) continue;
            size_t i = (hash(k.dev, k.ino) >> 6) & mask;
            while (s.slots[i].ino != 0) i = (i + 1) & mask;
            s.slots[i] = k;
        }
    }
    const size_t mask = s.slots.size() - 1;
    for (size_t i = (h >> 6) & mask;; i = (i + 1) & mask) {
        Key& k = s.slots[i];
        if (k.ino == 0) {
            k = Key{dev, ino};
            ++s.used;
            return true;
        }
        if (k.dev == dev && k.ino == ino) return false;
    }
}

// ============================================================================================
// Worker pool

namespace {

constexpr size_t POOL_STACK_SIZE = 8u << 20;
constexpr int FALLBACK_THREADS = 4;
constexpr size_t THREAD_NAME_MAX = 16;  // with the terminator

// TBB gives a worker its stack size when it creates it, so this must be in force before the first worker
// of the process exists; a namespace-scope object is set up before main runs.
const tbb::global_control pool_stack_size(tbb::global_control::thread_stack_size, POOL_STACK_SIZE);

thread_local char name_before_pool[THREAD_NAME_MAX];

class PoolNamer : public tbb::task_scheduler_observer {
public:
    explicit PoolNamer(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) { observe(true); }
    ~PoolNamer() override { observe(false); }

    void on_scheduler_entry(bool is_worker) override {
        if (!is_worker) return;
        pthread_getname_np(pthread_self(), name_before_pool, sizeof name_before_pool);
        char name[THREAD_NAME_MAX];
        std::snprintf(name, sizeof name, "qorv-scan-%d", tbb::this_task_arena::current_thread_index());
        pthread_setname_np(pthread_self(), name);
    }
    void on_scheduler_exit(bool is_worker) override {
        if (is_worker) pthread_setname_np(pthread_self(), name_before_pool);
    }
};

}  // namespace

struct ScanPool::Impl {
    // The market hands out at most (limit - 1) workers; the caller only waits, so it needs one more.
    tbb::global_control parallelism;
    tbb::task_arena arena;  // no slot kept for the caller: it only waits
    std::unique_ptr<PoolNamer> namer;

    explicit Impl(int threads)
        : parallelism(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads) + 1),
          arena(threads, 0) {
        arena.initialize();
        namer = std::make_unique<PoolNamer>(arena);
    }
};

ScanPool::ScanPool(int threads) : threads_(std::max(threads, 1)), impl_(std::make_unique<Impl>(threads_)) {}

ScanPool::~ScanPool() = default;

void ScanPool::run(const std::function<void()>& fn) {
    // The promise is shared with the task, which may still be returning from set_value() after get() woke.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> result = done->get_future();
    // Enqueued, not executed: the caller's thread must not run the walk on its own (smaller) stack.
    impl_->arena.enqueue([&fn, done] {
        try {
            fn();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    result.get();
}

int ScanPool::available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return FALLBACK_THREADS;
    int n = CPU_COUNT(&set);
    return n > 0 ? n : FALLBACK_THREADS;
}

// ============================================================================================
// The walk

namespace scan {
namespace {

constexpr uint8_t NO_ERROR = 0xFF;
constexpr size_t DENTS_BUFFER = 64u << 10;
constexpr size_t SCRATCH_KEEP = 4096;  // entries; scratch grown past this for a large folder is released
constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr uint64_t BLOCK = 512;

struct DirData;

// The record of one entry while the scan runs.
struct Tmp {
    uint64_t disk = 0;
    uint64_t apparent = 0;
    DirData* data = nullptr;  // the children of a directory that has any (in the scan's Blocks)
    uint32_t name_offset = 0;
    uint32_t descendants = 0;
    uint16_t name_len = 0;
    uint8_t flags = 0;
    uint8_t error = NO_ERROR;
    uint8_t kind = static_cast<uint8_t>(Kind::Dir);
};
static_assert(sizeof(Tmp) == 40, "the temporary record must stay as small as a Node");
static_assert(std::is_trivially_copyable_v<Tmp>);

// One directory's children and their names, in a single block: header, records, name bytes.
struct DirData {
    uint32_t count;
    uint32_t with_data;  // children that have DirData of their own, set by finish_dir
    uint64_t names_len;

    Tmp* children() { return reinterpret_cast<Tmp*>(this + 1); }
    char* names() { return reinterpret_cast<char*>(children() + count); }
    std::string_view name(const Tmp& t) { return {names() + t.name_offset, t.name_len}; }
    static size_t bytes(size_t count, size_t names_len) { return sizeof(DirData) + count * sizeof(Tmp) + names_len; }
};
static_assert(alignof(DirData) >= alignof(Tmp));

struct Ident {
    uint64_t dev = 0;
    uint64_t ino = 0;
};

// Where the DirData blocks of one scan live. Freed heap blocks would stay in the process and double the
// peak while the tree is built, so blocks sit in mapped 32 KiB chunks that go back to the system as soon
// as the flatten has copied their last block. Each thread fills chunks of its own, one per folder depth:
// what one thread lists at one depth lies in a few neighbouring subtrees, which the breadth-first flatten
// reaches close together, so a chunk empties soon after the flatten first touches it.
class Blocks {
public:
    Blocks() = default;
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    ~Blocks() {
        for (auto [base, size] : maps_) ::munmap(base, size);
    }

    // Thread-safe. Throws std::bad_alloc when nothing can be mapped.
    DirData* make(size_t depth, size_t count, size_t names_len) {
        const size_t size = (DirData::bytes(count, names_len) + ALIGN - 1) & ~(ALIGN - 1);
        char* at;
        if (size >= OWN_CHUNK_FROM) {
            at = new_chunk(sizeof(Header) + size) + sizeof(Header);  // a large folder gets its own
        } else {
            Cursor& c = locals_.local().by_depth[std::min(depth, DEPTH_CLASSES - 1)];
            if (static_cast<size_t>(c.end - c.cur) < size) {
                c.cur = new_chunk(CHUNK) + sizeof(Header);
                c.end = c.cur - sizeof(Header) + CHUNK;
            }
            at = c.cur;
            c.cur += size;
        }
        header_of(at)->live.fetch_add(1, std::memory_order_relaxed);
        return new (at) DirData{static_cast<uint32_t>(count), 0, names_len};
    }

    // The flatten has copied the block; its chunk's pages go once nothing in it is needed any more.
    // Thread-safe once the walk has ended. Only the pages are dropped, not the mapping: that changes no
    // address space, so it does not stall the other threads' page faults.
    void consumed(DirData* d) {
        Header* h = header_of(d);
        if (h->live.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
        ::madvise(h, h->bytes, MADV_DONTNEED);
    }

private:
    static constexpr size_t ALIGN = alignof(Tmp);
    static constexpr size_t CHUNK = 32u << 10;   // size and alignment of a shared chunk
    static constexpr size_t SLAB = 2u << 20;     // shared chunks are cut from mappings this large
    static constexpr size_t OWN_CHUNK_FROM = CHUNK / 4;
    static constexpr size_t DEPTH_CLASSES = 64;  // deeper folders share the last class

    struct Header {  // at the start of every chunk
        std::atomic<size_t> live;
        size_t bytes;
    };
    struct Cursor {
        char* cur = nullptr;
        char* end = nullptr;
    };
    struct Local {
        std::array<Cursor, DEPTH_CLASSES> by_depth{};
    };

    static Header* header_of(const void* p) {
        return reinterpret_cast<Header*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{CHUNK} - 1));
    }

    // A mapping aligned to CHUNK, so the header of any block in it is found from the block's address.
    char* map_aligned(size_t bytes) {
        void* raw = ::mmap(nullptr, bytes + CHUNK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t aligned = (start + CHUNK - 1) & ~(uintptr_t{CHUNK} - 1);
        if (aligned > start) ::munmap(raw, aligned - start);
        if (start + CHUNK > aligned) ::munmap(reinterpret_cast<void*>(aligned + bytes), start + CHUNK - aligned);
        maps_.emplace_back(reinterpret_cast<void*>(aligned), bytes);
        return reinterpret_cast<char*>(aligned);
    }

    char* new_chunk(size_t bytes) {
        bytes = mapped_bytes(bytes);
        std::lock_guard lk(mu_);
        char* at;
        if (bytes > CHUNK) {
            at = map_aligned(bytes);
        } else {
            if (slab_cur_ == slab_end_) {
                slab_cur_ = map_aligned(SLAB);
                slab_end_ = slab_cur_ + SLAB;
            }
            at = slab_cur_;
            slab_cur_ += CHUNK;
        }
        new (at) Header{{0}, bytes};
        return at;
    }

    tbb::enumerable_thread_specific<Local> locals_;
    std::mutex mu_;
    char* slab_cur_ = nullptr;
    char* slab_end_ = nullptr;
    std::vector<std::pair<void*, size_t>> maps_;
};

// Per-thread buffers for listing one folder; reused, since a folder's listing never nests. They belong to
// the scan, so they go with it.
struct Scratch {
    std::unique_ptr<char[]> dents = std::make_unique<char[]>(DENTS_BUFFER);
    std::vector<Tmp> leaves;
    std::vector<Tmp> dirs;
    std::vector<Ident> idents;  // parallel to dirs
    std::string names;
    std::string path;

    void clear() {
        leaves.clear();
        dirs.clear();
        idents.clear();
        names.clear();
        if (leaves.capacity() > SCRATCH_KEEP) std::vector<Tmp>().swap(leaves);
        if (dirs.capacity() > SCRATCH_KEEP) std::vector<Tmp>().swap(dirs);
        if (names.capacity() > SCRATCH_KEEP * 16) std::string().swap(names);
    }
};

// Shared by all tasks of one scan.
struct Ctx {
    Blocks& blocks;  // outlives the context: the flatten still reads it
    ShardedSet hardlinks;
    ShardedSet visited;
    Excludes excludes;
    CancelFlag cancel;
    std::atomic<uint64_t> entries{0};
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> errors{0};
    // Beyond the counters the progress shows: name bytes (so Tree::names is sized once) and the
    // directory descriptors kept open for children to open from, held below a budget.
    std::atomic<uint64_t> name_bytes{0};
    std::atomic<int> anchors{0};
    int anchor_budget;
    ScanLimits limits;
    bool path_set;
    bool name_set;
    tbb::enumerable_thread_specific<Scratch> scratch;

    Ctx(Blocks& b, Excludes ex, CancelFlag flag, const ScanLimits& lim, int budget)
        : blocks(b), excludes(std::move(ex)), cancel(std::move(flag)), anchor_budget(budget), limits(lim),
          path_set(excludes.has_path_set()), name_set(excludes.has_name_set()) {}
};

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

// Lists the open folder `fd` into the scratch buffers: one metadata read per entry, none for excluded ones.
// Returns the number of entries kept.
[[gnu::noinline]] uint64_t list_dir(Ctx& ctx, int fd, uint64_t root_dev, Tmp& rec, Ident ident,
                                    const std::string* path, Scratch& s) {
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
            bool descend = false;
            Ident ident;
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
                    descend = true;
                    ident = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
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
            if (s.names.size() >= ctx.limits.max_dir_names) throw LimitError("directory name buffer exceeds 4 GiB");
            if (nv.size() > ctx.limits.max_name_len) throw LimitError("file name longer than 64 KiB");
            t.name_offset = static_cast<uint32_t>(s.names.size());
            t.name_len = static_cast<uint16_t>(nv.size());
            s.names.append(nv);
            if (descend) {
                s.dirs.push_back(t);
                s.idents.push_back(ident);
            } else {
                s.leaves.push_back(t);
            }
        }
    }
    ctx.entries.fetch_add(count, std::memory_order_relaxed);
    ctx.bytes.fetch_add(bytes, std::memory_order_relaxed);
    if (errors) ctx.errors.fetch_add(errors, std::memory_order_relaxed);
    ctx.name_bytes.fetch_add(s.names.size(), std::memory_order_relaxed);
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
[[gnu::noinline]] void descend(Ctx& ctx, DirData* data, size_t first, const std::vector<Ident>& idents,
                               AnchorRef base, const std::string& prefix, uint64_t root_dev,
                               const std::string* path, size_t depth) {
    const size_t n = idents.size();
    auto route = [&](size_t k, AnchorRef b) {
        std::string rel = prefix;
        rel.append(data->name(data->children()[first + k]));
        return Route{std::move(b), std::move(rel)};
    };
    auto scan_child = [&](size_t k, Route r) {
        Tmp& t = data->children()[first + k];
        if (!path) return scan_dir(ctx, std::move(r), root_dev, t, idents[k], nullptr, depth);
        const std::string child_path = join_path(*path, data->name(t));
        scan_dir(ctx, std::move(r), root_dev, t, idents[k], &child_path, depth);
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
    s.clear();
    uint64_t count = list_dir(ctx, fd.get(), root_dev, rec, ident, path, s);
    if (count == 0) {
        s.clear();
        return;
    }
    DirData* data = ctx.blocks.make(depth, count, s.names.size());
    rec.data = data;
    Tmp* out = std::copy(s.leaves.begin(), s.leaves.end(), data->children());
    std::copy(s.dirs.begin(), s.dirs.end(), out);
    std::memcpy(data->names(), s.names.data(), s.names.size());
    const size_t first_sub = s.leaves.size();
    if (s.dirs.empty()) {
        s.clear();
        fd.reset();
        finish_dir(rec);
        return;
    }
    std::vector<Ident> idents(s.idents);
    s.clear();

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
    descend(ctx, data, first_sub, idents, std::move(base), prefix, root_dev, path, depth + 1);
    finish_dir(rec);
}

struct RootMeta {
    std::string path;
    struct stat st;
};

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

// Faults in the pages of byte ranges ahead of use, split among the threads that call run_part().
class Prefault {
public:
    explicit Prefault(int parts) : parts_(static_cast<size_t>(std::max(parts, 1))) {}
    void clear() {
        ranges_.clear();
        next_.store(0, std::memory_order_relaxed);
    }
    // Elements [from, to) of an array at `base` whose capacity already covers them.
    void add(void* base, uint64_t from, uint64_t to, size_t element) {
        const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        const uintptr_t b = (reinterpret_cast<uintptr_t>(base) + from * element + page - 1) & ~(page - 1);
        const uintptr_t e = (reinterpret_cast<uintptr_t>(base) + to * element) & ~(page - 1);
        if (e > b) ranges_.emplace_back(b, e);
    }
    void run_part() {
        const size_t part = next_.fetch_add(1, std::memory_order_relaxed);
        if (part >= parts_) return;
        const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        for (auto [b, e] : ranges_) {
            const uintptr_t pages = (e - b) / page;
            const uintptr_t from = b + pages * part / parts_ * page, to = b + pages * (part + 1) / parts_ * page;
            // Where the kernel lacks it, the pages simply fault in when they are written.
            if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
        }
    }

private:
    size_t parts_;
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges_;
    std::atomic<size_t> next_{0};
};

// Breadth-first into the node array, one depth at a time, on the pool. Within a depth the folders are
// taken in order in small batches, so blocks are still copied, and handed back, front to back.
Tree flatten(Tmp& top, Blocks& blocks, const ScanLimits& limits, uint64_t name_bytes, int threads) {
    constexpr size_t BATCH = 64;           // folders taken at once by one thread
    constexpr uint64_t SLICE_NODES = 1u << 14;
    Tree t;
    t.nodes.reserve(std::min<uint64_t>(uint64_t{top.descendants} + 1, limits.max_nodes));
    t.names.reserve(name_bytes);
    Node zero;
    zero.disk_bytes = top.disk;
    zero.apparent_bytes = top.apparent;
    zero.descendants = top.descendants;
    zero.parent = NO_NODE;
    zero.kind = static_cast<uint8_t>(Kind::Dir);
    t.nodes.push_back(zero);

    struct Pending {
        DirData* data;
        NodeId parent;
    };
    struct Place {
        uint64_t id;    // of the first child
        uint64_t name;  // offset of the first child's name
        uint64_t next;  // index of the first child folder in the next depth's list
    };
    std::vector<Pending> level;
    if (top.data) level.push_back({top.data, 0});
    std::vector<Place> places;
    std::mutex merge;
    Prefault prefault(threads);
    while (!level.empty()) {
        places.resize(level.size());
        uint64_t id = t.nodes.size(), name = t.names.size(), next = 0;
        for (size_t i = 0; i < level.size(); ++i) {
            places[i] = {id, name, next};
            id += level[i].data->count;
            name += level[i].data->names_len;
            next += level[i].data->with_data;
        }
        if (id > limits.max_nodes) throw LimitError("more than 4 billion entries");
        std::vector<Pending> below(next);
        std::vector<NodeError> errors;
        KindCounts kinds;
        std::atomic<size_t> cursor{0};
        size_t slice_end = 0;
        auto work = [&] {
            prefault.run_part();
            KindCounts local;
            std::vector<NodeError> errs;
            for (size_t b; (b = cursor.fetch_add(BATCH, std::memory_order_relaxed)) < slice_end;) {
                for (size_t i = b; i < std::min(slice_end, b + BATCH); ++i) {
                    const Pending p = level[i];
                    const Place at = places[i];
                    Node& parent = t.nodes[p.parent];
                    parent.first_child = static_cast<NodeId>(at.id);
                    parent.child_count = p.data->count;
                    const Tmp* kids = p.data->children();
                    const char* names = p.data->names();
                    uint64_t offset = at.name, sub = at.next;
                    for (size_t k = 0; k < p.data->count; ++k) {
                        const Tmp& c = kids[k];
                        const NodeId cid = static_cast<NodeId>(at.id + k);
                        if (offset >= limits.max_tree_names) throw LimitError("name buffer exceeds 4 GiB");
                        std::memcpy(t.names.data() + offset, names + c.name_offset, c.name_len);
                        Node& n = t.nodes[cid];
                        n.disk_bytes = c.disk;
                        n.apparent_bytes = c.apparent;
                        n.parent = p.parent;
                        n.first_child = 0;
                        n.child_count = 0;
                        n.descendants = c.descendants;
                        n.name_offset = static_cast<uint32_t>(offset);
                        n.name_len = c.name_len;
                        n.flags = c.flags;
                        n.kind = c.kind;
                        offset += c.name_len;
                        switch (static_cast<Kind>(c.kind)) {
                            case Kind::Dir: ++local.dirs; break;
                            case Kind::File: ++local.files; break;
                            case Kind::Symlink: ++local.symlinks; break;
                            case Kind::Other: ++local.others; break;
                        }
                        if (c.error != NO_ERROR) errs.push_back(NodeError{cid, static_cast<ErrorKind>(c.error)});
                        if (c.data) below[sub++] = {c.data, cid};
                    }
                    blocks.consumed(p.data);
                }
            }
            std::lock_guard lk(merge);
            kinds.files += local.files;
            kinds.dirs += local.dirs;
            kinds.symlinks += local.symlinks;
            kinds.others += local.others;
            errors.insert(errors.end(), errs.begin(), errs.end());
        };
        // The arrays grow a slice at a time, so the new tree does not take its memory far ahead of the
        // blocks it is copied from; the pages of the next slice are faulted in by the threads while they
        // copy the current one, instead of one page at a time by the thread that grows the arrays.
        std::vector<size_t> slice_ends;
        for (size_t first = 0; first < level.size();) {
            size_t last = first + 1;
            while (last < level.size() && places[last].id + level[last].data->count - places[first].id <= SLICE_NODES)
                ++last;
            slice_ends.push_back(last);
            first = last;
        }
        for (size_t si = 0, first = 0; si < slice_ends.size(); ++si) {
            const size_t last = slice_ends[si];
            prefault.clear();
            if (si + 1 < slice_ends.size()) {
                const size_t end = slice_ends[si + 1] - 1;
                prefault.add(t.nodes.data(), places[last - 1].id + level[last - 1].data->count,
                             places[end].id + level[end].data->count, sizeof(Node));
                prefault.add(t.names.data(), places[last - 1].name + level[last - 1].data->names_len,
                             places[end].name + level[end].data->names_len, 1);
            }
            t.nodes.resize(places[last - 1].id + level[last - 1].data->count);
            t.names.resize(places[last - 1].name + level[last - 1].data->names_len);
            cursor.store(first, std::memory_order_relaxed);
            slice_end = last;
            if (last - first <= BATCH) {  // not worth waking the pool for
                work();
            } else {
                // All through the group: an exception thrown beside it while tasks run would end the process.
                tbb::task_group group;
                for (int k = 0; k < threads; ++k) group.run(work);
                group.wait();
            }
            first = last;
        }
        t.files += kinds.files;
        t.dirs += kinds.dirs;
        t.symlinks += kinds.symlinks;
        t.others += kinds.others;
        std::sort(errors.begin(), errors.end(), [](const NodeError& a, const NodeError& b) { return a.node < b.node; });
        t.errors.insert(t.errors.end(), errors.begin(), errors.end());
        level.swap(below);
    }
    t.error_count = t.errors.size();
    return t;
}

// Descriptors kept open as anchors; the rest of the process and the pool's transient ones need room too.
int anchor_budget() {
    constexpr int MIN_BUDGET = 8, MAX_BUDGET = 1024;
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return MAX_BUDGET;
    return static_cast<int>(std::clamp<rlim_t>(rl.rlim_cur / 4, MIN_BUDGET, MAX_BUDGET));
}

JobResult<Tree> run(ScanPool& pool, const Excludes& excludes, const std::vector<RootMeta>& roots,
                    const ScanLimits& limits, const ProgressSender& progress, const CancelFlag& cancel) {
    Blocks blocks;  // every DirData of this scan; all of it goes when the body ends, however it ends
    std::vector<Tmp> recs(roots.size());
    uint64_t name_bytes = 0;
    {
        Ctx ctx(blocks, excludes, cancel, limits, anchor_budget());
        auto counters = [&ctx] {
            return Progress{ScanProgress{ctx.entries.load(std::memory_order_relaxed),
                                         ctx.bytes.load(std::memory_order_relaxed),
                                         ctx.errors.load(std::memory_order_relaxed)}};
        };
        {
            Ticker ticker(progress, counters);
            pool.run([&] {
                tbb::task_group group;
                for (size_t i = 0; i < roots.size(); ++i)
                    group.run([&ctx, &roots, &recs, i] { scan_root(ctx, roots[i], recs[i]); });
                group.wait();
            });
        }
        progress.send(counters());
        name_bytes = ctx.name_bytes.load();
    }
    // The sets and the walk's passing allocations are gone; hand their pages back before the tree grows.
    ::malloc_trim(0);
    if (cancel->load()) return Err{JobError::Cancelled};

    uint64_t root_names = 0;
    for (const RootMeta& r : roots) {
        if (root_names >= limits.max_root_names) throw LimitError("root names exceed 4 GiB");
        root_names += r.path.size();
    }
    Tmp top;
    DirData* d = blocks.make(0, roots.size(), root_names);
    top.data = d;
    size_t offset = 0;
    for (size_t i = 0; i < roots.size(); ++i) {
        recs[i].name_offset = static_cast<uint32_t>(offset);
        recs[i].name_len = static_cast<uint16_t>(roots[i].path.size());
        std::memcpy(d->names() + offset, roots[i].path.data(), roots[i].path.size());
        offset += roots[i].path.size();
        d->children()[i] = recs[i];
    }
    finish_dir(top);
    Tree tree;
    pool.run([&] { tree = flatten(top, blocks, limits, name_bytes + root_names, pool.threads()); });
    return tree;
}

}  // namespace
}  // namespace scan

// ============================================================================================
// Starting

Result<Job<Tree>, StartError> start_scan(const ScanOptions& options) {
    if (options.roots.empty()) return Err{StartError{StartError::NoRoots{}}};
    auto excludes = Excludes::create(options.excludes);
    if (!excludes) return Err{std::move(excludes).error()};

    std::vector<scan::RootMeta> roots;
    roots.reserve(options.roots.size());
    for (const std::string& path : options.roots) {
        scan::RootMeta meta{path, {}};
        // A path with a NUL byte would name a different, shorter path to the kernel.
        if (path.find('\0') != std::string::npos) return Err{StartError{StartError::Root{path, ErrorKind::Other}}};
        if (::stat(path.c_str(), &meta.st) != 0)
            return Err{StartError{StartError::Root{path, error_kind_from_errno(errno)}}};
        roots.push_back(std::move(meta));
    }

    std::shared_ptr<ScanPool> pool;
    try {
        pool = std::make_shared<ScanPool>(ScanPool::available_processors());
    } catch (const std::exception& e) {
        return Err{StartError{StartError::ThreadPool{e.what()}}};
    }

    return Job<Tree>::spawn("qorv-scan", [pool, ex = std::move(excludes).value(), roots = std::move(roots),
                                          limits = options.limits](ProgressSender progress, CancelFlag cancel) {
        return scan::run(*pool, ex, roots, limits, progress, cancel);
    });
}

Result<Tree, ScanError> scan_blocking(const ScanOptions& options) {
    auto started = start_scan(options);
    if (!started) return Err{ScanError{std::move(started).error()}};
    JobResult<Tree> done = std::move(started).value().wait();
    if (!done) return Err{ScanError{done.error()}};
    return std::move(done).value();
}

}  // namespace qorv
