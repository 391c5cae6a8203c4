// The floor a scanner is measured against: open each folder, list it, read each entry's metadata once with
// the same statx call (flags and mask) the scan makes for the identity it records, on a fixed number of
// threads; no tree, no sorting, no hard-link bookkeeping. Stays on the root's file system.
// With --record each thread also keeps what a scan must keep of each entry, a 40-byte record and its name,
// in memory of its own mapped in ahead as it fills: the floor of a walk that records the identities, where
// writing fresh pages is dear (on a virtual machine that shadows page tables, far dearer than listing).
//   qorv-bare-walk [-j THREADS] [--record] PATH
// prints {"entries","disk_bytes","recorded_bytes","wall_seconds","peak_rss_bytes","threads"}
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/identity.h"

namespace {

constexpr size_t DENTS_BUFFER = 64u << 10;
constexpr int DEFAULT_THREADS = 8;

struct OpenDir {
    int fd;
    explicit OpenDir(int f) : fd(f) {}
    ~OpenDir() { ::close(fd); }
};

struct Item {
    std::shared_ptr<OpenDir> parent;  // null for the root
    std::string name;
};

// What a scan keeps of an entry until its tree is built.
struct Record {
    uint64_t ino, size, disk, born_ns;
    uint32_t mode;
    uint16_t name_len;
    uint16_t flags;
};
static_assert(sizeof(Record) == 40);

// Room that grows by appending, mapped in MAP_AHEAD bytes at a time; never moves, goes with the process.
class Arena {
public:
    static constexpr size_t RESERVE = 16ull << 30, MAP_AHEAD = 64u << 10;
    Arena() {
        void* p = ::mmap(nullptr, RESERVE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) std::abort();
        base_ = cur_ = mapped_ = static_cast<char*>(p);
    }
    void append(const void* data, size_t n) {
        if (cur_ + n > mapped_) {
            const size_t more = (static_cast<size_t>(cur_ + n - mapped_) + MAP_AHEAD - 1) / MAP_AHEAD * MAP_AHEAD;
            ::madvise(mapped_, more, MADV_POPULATE_WRITE);
            mapped_ += more;
        }
        std::memcpy(cur_, data, n);
        cur_ += n;
    }
    size_t size() const { return static_cast<size_t>(cur_ - base_); }

private:
    char* base_;
    char* cur_;
    char* mapped_;
};

struct Walk {
    bool record = false;
    std::atomic<unsigned long long> recorded{0};
    dev_t dev = 0;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Item> stack;
    int busy = 0;
    std::atomic<unsigned long long> entries{0}, bytes{0};

    void push(std::vector<Item>& items) {
        if (items.empty()) return;
        {
            std::lock_guard lk(mu);
            for (auto& it : items) stack.push_back(std::move(it));
        }
        cv.notify_all();
        items.clear();
    }

    void worker() {
        std::unique_ptr<char[]> buf(new char[DENTS_BUFFER]);
        std::vector<Item> found;
        std::unique_ptr<Arena> records, names;
        if (record) {
            records = std::make_unique<Arena>();
            names = std::make_unique<Arena>();
        }
        for (;;) {
            Item it;
            {
                std::unique_lock lk(mu);
                cv.wait(lk, [&] { return !stack.empty() || busy == 0; });
                if (stack.empty()) {
                    if (record) recorded += records->size() + names->size();
                    return;
                }
                it = std::move(stack.back());
                stack.pop_back();
                ++busy;
            }
            int fd = it.parent ? ::openat(it.parent->fd, it.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                               : ::open(it.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            it.parent.reset();
            if (fd >= 0) {
                auto self = std::make_shared<OpenDir>(fd);
                unsigned long long n = 0, b = 0;
                for (;;) {
                    ssize_t got = ::getdents64(fd, buf.get(), DENTS_BUFFER);
                    if (got <= 0) break;
                    for (ssize_t off = 0; off < got;) {
                        auto* de = reinterpret_cast<struct dirent64*>(buf.get() + off);
                        off += de->d_reclen;
                        const char* nm = de->d_name;
                        if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
                        struct statx sx;
                        ++n;
                        if (::statx(fd, nm, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, qorv::IDENTITY_MASK, &sx) != 0)
                            continue;
                        b += static_cast<unsigned long long>(sx.stx_blocks) * 512;
                        if (record) {
                            const size_t len = std::strlen(nm);
                            const Record r{sx.stx_ino, sx.stx_size, sx.stx_blocks * 512,
                                           static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000ull + sx.stx_btime.tv_nsec,
                                           sx.stx_mode, static_cast<uint16_t>(len), 0};
                            records->append(&r, sizeof r);
                            names->append(nm, len);
                        }
                        if (S_ISDIR(sx.stx_mode) && qorv::statx_dev(sx) == dev) found.push_back(Item{self, nm});
                    }
                }
                entries += n;
                bytes += b;
                push(found);
            }
            {
                std::lock_guard lk(mu);
                --busy;
            }
            cv.notify_all();
        }
    }
};

// VmHWM, not ru_maxrss: Linux carries ru_maxrss over exec, so a walk started from a large parent (the
// script that times it) would report the parent's resident set as its own.
unsigned long long peak_rss() {
    unsigned long long kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) && std::sscanf(line, "VmHWM: %llu kB", &kb) != 1) {
        }
        std::fclose(f);
    }
    return kb * 1024ull;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = DEFAULT_THREADS;
    int i = 1;
    if (argc > 2 && std::strcmp(argv[1], "-j") == 0) {
        threads = std::max(1, std::atoi(argv[2]));
        i = 3;
    }
    const bool record = argc > i + 1 && std::strcmp(argv[i], "--record") == 0;
    if (record) ++i;
    if (argc != i + 1) {
        std::fprintf(stderr, "usage: qorv-bare-walk [-j THREADS] [--record] PATH\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    Walk w;
    w.record = record;
    struct stat st;
    if (::stat(argv[i], &st) != 0) {
        std::perror(argv[i]);
        return 1;
    }
    w.dev = st.st_dev;
    w.bytes = static_cast<unsigned long long>(st.st_blocks) * 512;
    w.stack.push_back(Item{nullptr, argv[i]});
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k) pool.emplace_back([&w] { w.worker(); });
    for (auto& t : pool) t.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"entries\": %llu, \"disk_bytes\": %llu, \"recorded_bytes\": %llu, \"wall_seconds\": %.6f, "
                "\"peak_rss_bytes\": %llu, \"threads\": %d}\n",
                w.entries.load(), w.bytes.load(), w.recorded.load(), wall, peak_rss(), threads);
    return 0;
}
