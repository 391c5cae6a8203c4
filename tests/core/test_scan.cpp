#include "core/scan.h"
#include "core/identity.h"
#include "core/scan/crew.h"
#include "core/scan/parts.h"
#include "core/scan/walk.h"
#include "core/tree_links.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/deep_tree.h"
#include "support/rerun.h"

extern char** environ;

namespace qorv {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// ---------------------------------------------------------------------------------------------
// Fixture helpers

void check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Removes a tree built by a test, whatever modes it was left with and however deep it is.
void remove_below(int dfd) {
    int fd = ::dup(dfd);
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    std::vector<std::pair<std::string, bool>> names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        names.emplace_back(n, e->d_type == DT_DIR);
    }
    ::closedir(d);
    for (auto& [n, is_dir] : names) {
        if (is_dir) {
            ::fchmodat(dfd, n.c_str(), 0700, 0);
            int sub = ::openat(dfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                remove_below(sub);
                ::close(sub);
            }
            ::unlinkat(dfd, n.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dfd, n.c_str(), 0);
        }
    }
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/qorv-scan-test-XXXXXX";
        check(::mkdtemp(tmpl) != nullptr, "mkdtemp");
        path_ = tmpl;
        ::chmod(path_.c_str(), 0755);  // other users (the permission cases) must reach the fixture
    }
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

int run(const std::vector<std::string>& argv, const std::string& fixture = "", bool quiet = false);

// rm copes with any depth; what it cannot enter without root (mode 000 folders) is opened up here.
TempDir::~TempDir() {
    {
        if (run({"rm", "-rf", path_}, "", true) == 0) return;
        int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            remove_below(fd);
            ::close(fd);
        }
        ::rmdir(path_.c_str());
    }
}

void make_dir(const std::string& p, mode_t mode = 0755) {
    check(::mkdir(p.c_str(), 0755) == 0, "mkdir " + p);
    if (mode != 0755) ::chmod(p.c_str(), mode);
}

// Writes real bytes so the file has blocks.
void make_file(const std::string& p, size_t size, mode_t mode = 0644) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    check(fd >= 0, "create " + p);
    std::string chunk(std::min<size_t>(size, 1 << 16), 'x');
    for (size_t done = 0; done < size;) {
        size_t n = std::min(chunk.size(), size - done);
        check(::write(fd, chunk.data(), n) == static_cast<ssize_t>(n), "write " + p);
        done += n;
    }
    ::close(fd);
    if (mode != 0644) ::chmod(p.c_str(), mode);
}

struct stat lstat_of(const std::string& p) {
    struct stat st;
    check(::lstat(p.c_str(), &st) == 0, "lstat " + p);
    return st;
}
uint64_t disk_of(const std::string& p) { return static_cast<uint64_t>(lstat_of(p).st_blocks) * 512; }

// Allocated bytes as du sees them: the independent oracle for totals.
uint64_t du_bytes(const std::string& p) {
    std::string cmd = "du -sx -B1 '" + p + "'";
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) return 0;
    unsigned long long v = 0;
    if (std::fscanf(f, "%llu", &v) != 1) v = 0;
    ::pclose(f);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Tree helpers

Tree scan(std::vector<std::string> roots, std::vector<std::string> excludes = {}, ScanLimits limits = {}) {
    ScanOptions o;
    o.roots = std::move(roots);
    o.excludes = std::move(excludes);
    o.limits = limits;
    auto r = scan_blocking(o);
    if (!r) throw std::runtime_error("scan failed: " + r.error().text());
    return std::move(r).value();
}

// Limits under which every folder is listed first and its entries' metadata read after, by as many
// threads as are free: the path a large folder takes.
ScanLimits shared_listing() {
    ScanLimits l;
    l.shared_listing_bytes = 0;
    return l;
}

// The node reached from node 0 by names; NO_NODE when absent.
NodeId find(const Tree& t, const std::vector<std::string>& names) {
    NodeId cur = 0;
    for (const std::string& n : names) {
        NodeId next = NO_NODE;
        t.for_each_child(cur, [&](NodeId c) {
            if (next == NO_NODE && t.name(c) == n) next = c;
        });
        if (next == NO_NODE) return NO_NODE;
        cur = next;
    }
    return cur;
}

// The node at root/rel ("a/b"); NO_NODE when absent.
NodeId find_path(const Tree& t, const std::string& root, const std::string& rel) {
    std::vector<std::string> names{root};
    for (size_t pos = 0; pos <= rel.size();) {
        const size_t slash = std::min(rel.find('/', pos), rel.size());
        names.push_back(rel.substr(pos, slash - pos));
        pos = slash + 1;
    }
    const NodeId id = find(t, names);
    if (id == NO_NODE) throw std::runtime_error("no node " + rel);
    return id;
}

std::vector<std::string> child_names(const Tree& t, NodeId id) {
    std::vector<std::string> out;
    t.for_each_child(id, [&](NodeId c) { out.emplace_back(t.name(c)); });
    return out;
}

// Everything the scanner promises about the shape of what it builds.
void expect_well_formed(const Tree& t) {
    ASSERT_GE(t.size(), 1u);
    const Node& zero = t.node(0);
    EXPECT_EQ(zero.parent, NO_NODE);
    EXPECT_EQ(zero.flags, 0);
    EXPECT_EQ(zero.node_kind(), Kind::Dir);
    EXPECT_EQ(zero.name_len, 0);

    // Breadth-first ids, contiguous children, names stored in id order.
    std::deque<NodeId> queue{0};
    uint64_t next = 1, name_end = 0;
    KindCounts kinds;
    size_t flagged = 0;
    while (!queue.empty()) {
        NodeId id = queue.front();
        queue.pop_front();
        const Node& n = t.node(id);
        if (n.child_count == 0) {
            EXPECT_EQ(n.descendants, 0u) << id;
            if (id != 0 && n.is_dir()) {
                EXPECT_EQ(n.apparent_bytes, 0u) << id;
            }
            continue;
        }
        ASSERT_TRUE(n.is_dir()) << id;
        ASSERT_EQ(n.first_child, next) << "children of " << id << " not breadth-first";
        next += n.child_count;
        ASSERT_LE(next, t.size());
        uint64_t disk = 0, apparent = 0, desc = 0;
        for (NodeId c = n.first_child; c < n.first_child + n.child_count; ++c) {
            const Node& k = t.node(c);
            EXPECT_EQ(k.parent, id);
            // The walk's own marks stay out of the tree, and nothing is removed yet; each file carries the
            // category of its name.
            EXPECT_EQ(k.flags & ~(UNREADABLE | HARDLINK_COUNTED | OTHER_DEVICE | ALREADY_SEEN | CATEGORY_BITS), 0) << c;
            EXPECT_EQ(k.flags & CATEGORY_BITS, k.is_dir() ? 0 : category_flags(category_of(t.name(c)))) << c;
            EXPECT_EQ(k.name_offset, name_end) << "names out of id order at " << c;
            name_end = k.name_offset + k.name_len;
            disk += k.disk_bytes;
            apparent += k.apparent_bytes;
            desc += k.descendants + 1;
            if (c > n.first_child) {
                const Node& prev = t.node(c - 1);
                bool ordered = prev.disk_bytes > k.disk_bytes ||
                               (prev.disk_bytes == k.disk_bytes && t.name(c - 1) <= t.name(c));
                EXPECT_TRUE(ordered) << "children of " << id << " out of order at " << c;
            }
            if (id != 0) {
                EXPECT_EQ(t.name(c).find('/'), std::string_view::npos);
            }
            if (k.has(OTHER_DEVICE) || k.has(ALREADY_SEEN)) {
                EXPECT_EQ(k.disk_bytes, 0u);
                EXPECT_EQ(k.child_count, 0u);
            }
            if (k.has(HARDLINK_COUNTED)) {
                EXPECT_EQ(k.disk_bytes + k.apparent_bytes, 0u);
            }
            queue.push_back(c);
        }
        EXPECT_GE(n.disk_bytes, disk) << id;
        if (id == 0) {
            EXPECT_EQ(n.disk_bytes, disk);
        }
        EXPECT_EQ(n.apparent_bytes, apparent) << id;
        EXPECT_EQ(n.descendants, desc) << id;
    }
    EXPECT_EQ(next, t.size()) << "unreachable nodes";
    EXPECT_EQ(name_end, t.names.size());
    for (NodeId id = 1; id < t.size(); ++id) {
        switch (t.node(id).node_kind()) {
            case Kind::Dir: ++kinds.dirs; break;
            case Kind::File: ++kinds.files; break;
            case Kind::Symlink: ++kinds.symlinks; break;
            case Kind::Other: ++kinds.others; break;
        }
        if (t.node(id).has(UNREADABLE)) ++flagged;
    }
    EXPECT_EQ(kinds, (KindCounts{t.files, t.dirs, t.symlinks, t.others}));
    EXPECT_EQ(t.error_count, t.errors.size());
    EXPECT_EQ(flagged, t.errors.size());
    for (size_t i = 0; i < t.errors.size(); ++i) {
        EXPECT_TRUE(t.node(t.errors[i].node).has(UNREADABLE));
        if (i > 0) {
            EXPECT_LT(t.errors[i - 1].node, t.errors[i].node);
        }
    }
}

ErrorKind error_of(const Tree& t, NodeId id) {
    for (const NodeError& e : t.errors)
        if (e.node == id) return e.kind;
    ADD_FAILURE() << "no error recorded for node " << id;
    return ErrorKind::Changed;
}

// ---------------------------------------------------------------------------------------------
// Running parts of a test in another process: as an unprivileged user, or in a mount namespace.

constexpr const char* CHILD_FIXTURE = "QORV_SCAN_TEST_FIXTURE";
constexpr const char* NOBODY[] = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
constexpr const char* PRIVATE_MOUNTS[] = {"unshare", "-m", "--propagation", "private"};

std::string self_exe() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Exit status of the command, -1 when it could not be run.
int run(const std::vector<std::string>& argv, const std::string& fixture, bool quiet) {
    return qorv::testing::run_with_env(argv, fixture.empty() ? "" : CHILD_FIXTURE, fixture, quiet);
}

template <size_t N>
std::vector<std::string> with_prefix(const char* const (&prefix)[N], std::vector<std::string> rest) {
    std::vector<std::string> out(prefix, prefix + N);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Whether this test binary can be run under the prefix at all (tool present, permitted, binary reachable).
template <size_t N>
bool prefix_works(const char* const (&prefix)[N]) {
    return run(with_prefix(prefix, {self_exe(), "--gtest_list_tests"}), "", true) == 0;
}

// Runs the current test again in a child process under the prefix; the child finds the fixture in the
// environment and does the checking part. Returns the child's exit status.
template <size_t N>
int rerun_current_test(const char* const (&prefix)[N], const std::string& fixture) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    return run(with_prefix(prefix, {self_exe(), filter}), fixture);
}

// ---------------------------------------------------------------------------------------------
// Starting

TEST(ScanStart, RefusalsComeInOrderWithTheirTexts) {
    TempDir dir;
    make_dir(dir / "ok");
    ::symlink("loop", (dir / "loop").c_str());
    struct Case {
        std::vector<std::string> roots;
        std::vector<std::string> excludes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{}, {"[bad"}, "no scan roots given"},
        {{dir / "missing"}, {"ok", "[bad"},
         "invalid exclude pattern \"[bad\": error parsing glob '[bad': unclosed character class; missing ']'"},
        {{dir / "ok"}, {"a/[bad"}, "invalid exclude pattern \"a/[bad\": "},
        {{dir / "ok"}, {"{a,b"}, "invalid exclude pattern \"{a,b\": "},
        {{dir / "ok"}, {"x\\"}, "invalid exclude pattern \"x\\\\\": "},
        {{dir / "ok", dir / "missing", dir / "loop"}, {}, "cannot read " + (dir / "missing") + ": NotFound"},
        {{dir / "loop"}, {}, "cannot read " + (dir / "loop") + ": Other"},
        {{std::string("ok\0x", 4)}, {}, std::string("cannot read ok\0x", 16) + ": Other"},
    };
    for (const Case& c : cases) {
        ScanOptions o{c.roots, c.excludes, {}};
        auto started = start_scan(o);
        ASSERT_FALSE(started) << c.text;
        EXPECT_THAT(started.error().text(), StartsWith(c.text));
        auto blocking = scan_blocking(o);
        ASSERT_FALSE(blocking);
        EXPECT_EQ(blocking.error().text(), started.error().text());
    }
}

// ---------------------------------------------------------------------------------------------
// What the tree holds

TEST(ScanTree, SizesKindsAndOrder) {
    for (const ScanLimits& limits : {ScanLimits{}, shared_listing()}) {
        SCOPED_TRACE(limits.shared_listing_bytes);
        TempDir dir;
        const std::string r = dir / "root";
        make_dir(r);
        make_file(r + "/B", 3000);
        make_file(r + "/a", 3000);  // same size as B: "B" sorts first (bytewise)
        make_file(r + "/big", 100000);
        make_file(r + "/empty", 0);
        make_dir(r + "/sub");
        make_file(r + "/sub/inner", 20000);
        make_dir(r + "/sub/deeper");
        ::symlink("big", (r + "/link").c_str());
        ::mkfifo((r + "/fifo").c_str(), 0644);

        Tree t = scan({r}, {}, limits);
        expect_well_formed(t);
        ASSERT_EQ(t.size(), 11u);
        EXPECT_EQ(t.node(0).child_count, 1u);
        EXPECT_EQ(t.name(1), r);
        EXPECT_EQ((KindCounts{t.files, t.dirs, t.symlinks, t.others}), (KindCounts{5, 3, 1, 1}));
        EXPECT_EQ(t.error_count, 0u);
        EXPECT_EQ(t.node(1).disk_bytes, du_bytes(r));
        EXPECT_EQ(t.node(0).disk_bytes, t.node(1).disk_bytes);
        EXPECT_EQ(t.node(1).apparent_bytes, 3000u + 3000 + 100000 + 0 + 20000 + 3);  // the link's length is 3

        NodeId big = find(t, {r, "big"}), sub = find(t, {r, "sub"}), link = find(t, {r, "link"});
        NodeId fifo = find(t, {r, "fifo"}), deeper = find(t, {r, "sub", "deeper"});
        EXPECT_EQ(t.node(big).node_kind(), Kind::File);
        EXPECT_EQ(t.node(big).disk_bytes, disk_of(r + "/big"));
        EXPECT_EQ(t.node(big).apparent_bytes, 100000u);
        EXPECT_EQ(t.node(link).node_kind(), Kind::Symlink);
        EXPECT_EQ(t.node(link).apparent_bytes, 3u);
        EXPECT_EQ(t.node(fifo).node_kind(), Kind::Other);
        EXPECT_EQ(t.node(sub).disk_bytes, disk_of(r + "/sub") + disk_of(r + "/sub/inner") + disk_of(r + "/sub/deeper"));
        EXPECT_EQ(t.node(deeper).child_count, 0u);
        EXPECT_EQ(t.node(deeper).disk_bytes, disk_of(r + "/sub/deeper"));

        std::vector<std::string> names = child_names(t, 1);
        auto pos = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
        EXPECT_EQ(pos("big"), 0);
        EXPECT_LT(pos("B"), pos("a"));
        EXPECT_EQ(t.path(find(t, {r, "sub", "inner"})), r + "/sub/inner");
    }
}

TEST(ScanTree, HardLinksCountOnce) {
    // Two links as well as three: a dedupe that only starts at three would count a two-link file twice.
    for (int links : {2, 3}) {
        for (const ScanLimits& limits : {ScanLimits{}, shared_listing()}) {
            SCOPED_TRACE(::testing::Message() << links << " links, shared listing from " << limits.shared_listing_bytes);
            TempDir dir;
            const std::string r = dir / "root";
            make_dir(r);
            make_dir(r + "/x");
            make_dir(r + "/y");
            make_file(r + "/x/orig", 50000);
            std::vector<std::vector<std::string>> paths{{r, "x", "orig"}, {r, "y", "second"}, {r, "third"}};
            paths.resize(static_cast<size_t>(links));
            ::link((r + "/x/orig").c_str(), (r + "/y/second").c_str());
            if (links == 3) ::link((r + "/x/orig").c_str(), (r + "/third").c_str());
            make_file(r + "/single", 50000);

            Tree t = scan({r}, {}, limits);
            expect_well_formed(t);
            int counted = 0, skipped = 0;
            for (const auto& path : paths) {
                NodeId id = find(t, path);
                ASSERT_NE(id, NO_NODE);
                if (t.node(id).has(HARDLINK_COUNTED)) {
                    ++skipped;
                    EXPECT_EQ(t.node(id).disk_bytes, 0u);
                    EXPECT_EQ(t.node(id).apparent_bytes, 0u);
                } else {
                    ++counted;
                    EXPECT_EQ(t.node(id).apparent_bytes, 50000u);
                }
            }
            EXPECT_EQ(counted, 1);
            EXPECT_EQ(skipped, links - 1);
            EXPECT_FALSE(t.node(find(t, {r, "single"})).has(HARDLINK_COUNTED));
            EXPECT_EQ(t.node(1).disk_bytes, du_bytes(r));
            EXPECT_EQ(t.node(1).apparent_bytes, 100000u);
        }
    }
}

void expect_identities_of_disk(const Tree& t, const std::string& real_root);

// A file linked from two folders is credited by name order, not to the link a thread reached first: the
// deep link below "a" comes first by name, while the walk reaches the one in "b" sooner. Every scan of the
// unchanged tree then gives the same sizes, and the folders stay in size order.
TEST(ScanTree, HardLinksGoToTheFirstPathInNameOrder) {
    TempDir dir;
    const std::string r = dir / "root";
    for (const char* d : {"", "/a", "/a/x", "/a/x/y", "/a/x/y/z", "/b", "/c"}) make_dir(r + d);
    make_file(r + "/b/shallow", 60000);
    ::link((r + "/b/shallow").c_str(), (r + "/a/x/y/z/deep").c_str());
    make_file(r + "/c/m1", 20000);
    ::link((r + "/c/m1").c_str(), (r + "/c/m0").c_str());
    make_file(r + "/a/own", 5000);
    make_file(r + "/b/own", 30000);
    for (const ScanLimits& limits : {ScanLimits{}, shared_listing()}) {
        std::vector<uint64_t> first;
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", shared listing from " << limits.shared_listing_bytes);
            Tree t = scan({r}, {}, limits);
            expect_well_formed(t);
            for (const auto& [credited, counted] : {std::pair{"a/x/y/z/deep", "b/shallow"}, std::pair{"c/m0", "c/m1"}}) {
                const Node& c = t.node(find_path(t, r, credited));
                const Node& k = t.node(find_path(t, r, counted));
                EXPECT_FALSE(c.has(HARDLINK_COUNTED)) << credited;
                EXPECT_GT(c.apparent_bytes, 0u) << credited;
                EXPECT_TRUE(k.has(HARDLINK_COUNTED)) << counted;
            }
            EXPECT_EQ(child_names(t, 1), (std::vector<std::string>{"a", "b", "c"}));
            std::vector<uint64_t> sizes;
            for (const char* d : {"a", "b", "c"}) {
                sizes.push_back(t.node(find_path(t, r, d)).disk_bytes);
                sizes.push_back(t.node(find_path(t, r, d)).apparent_bytes);
            }
            if (round == 0) first = sizes;
            EXPECT_EQ(sizes, first);
            expect_identities_of_disk(t, r);
        }
    }
}

TEST(ScanTree, RootsOfEveryKind) {
    TempDir dir;
    make_dir(dir / "folder");
    make_file(dir / "folder/f", 10000);
    make_file(dir / "file", 7000);
    ::symlink("folder", (dir / "to-folder").c_str());
    ::symlink("file", (dir / "to-file").c_str());
    ::mkfifo((dir / "pipe").c_str(), 0644);

    // The same folder twice, a file, links to a folder and to a file, a pipe.
    Tree t = scan({dir / "folder", dir / "folder", dir / "file", dir / "to-file", dir / "pipe"});
    expect_well_formed(t);
    ASSERT_EQ(t.node(0).child_count, 5u);
    std::vector<NodeId> folders, seen;
    for (NodeId c : t.children(0))
        if (t.name(c) == dir / "folder") (t.node(c).has(ALREADY_SEEN) ? seen : folders).push_back(c);
    ASSERT_EQ(folders.size(), 1u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(t.node(seen[0]).disk_bytes, 0u);
    EXPECT_EQ(t.node(seen[0]).child_count, 0u);
    EXPECT_EQ(t.node(folders[0]).child_count, 1u);
    NodeId file = find(t, {dir / "file"}), via_link = find(t, {dir / "to-file"}), pipe = find(t, {dir / "pipe"});
    EXPECT_EQ(t.node(file).node_kind(), Kind::File);
    EXPECT_EQ(t.node(file).apparent_bytes, 7000u);
    EXPECT_EQ(t.node(via_link).node_kind(), Kind::File);  // the target's sizes, under the link's name
    EXPECT_EQ(t.node(via_link).apparent_bytes, 7000u);
    EXPECT_EQ(t.node(pipe).node_kind(), Kind::File);

    Tree linked = scan({dir / "to-folder"});
    expect_well_formed(linked);
    EXPECT_EQ(linked.name(1), dir / "to-folder");
    EXPECT_EQ(linked.node(1).node_kind(), Kind::Dir);
    EXPECT_EQ(child_names(linked, 1), std::vector<std::string>{"f"});

    // Taken as entries of their folder (the rescan of one folder), a link stays a link and a pipe is no file.
    const uint64_t dev = lstat_of(dir.path()).st_dev;
    auto entries = scan_blocking(ScanOptions{{dir / "to-folder", dir / "to-file", dir / "pipe"}, {}, {}}, dev);
    ASSERT_TRUE(entries.ok());
    const Tree& e = entries.value();
    for (const std::string name : {"to-folder", "to-file"}) {
        const NodeId link = find(e, {dir / name});
        EXPECT_EQ(e.node(link).node_kind(), Kind::Symlink) << name;
        EXPECT_EQ(e.node(link).apparent_bytes, lstat_of(dir / name).st_size) << name;
        EXPECT_EQ(e.node(link).child_count, 0u) << name;
    }
    EXPECT_EQ(e.node(find(e, {dir / "pipe"})).node_kind(), Kind::Other);
    EXPECT_EQ(e.symlinks, 2u);
}

// Each file carries the category of its name from the scan (expect_well_formed checks it; roots given as a
// file path included, whose name is that path), and the totals by category read it: the same figures as the
// names give.
TEST(ScanTree, FilesKeepTheCategoryOfTheirName) {
    TempDir dir;
    const std::string r = dir / "root";
    make_dir(r);
    make_dir(r + "/sub.mp4");  // a folder has none, whatever its name
    const struct {
        const char* name;
        Category category;
        uint64_t bytes;
    } cases[] = {
        {"clip.MP4", Category::Video, 8192},  {"sub.mp4/song.flac", Category::Audio, 4096},
        {"x.tar.gz", Category::Archive, 12288}, {"noext", Category::Other, 4096},
        {".jpg", Category::Other, 4096},       {"report.pdf", Category::Document, 4096},
    };
    for (const auto& c : cases) make_file(r + "/" + c.name, c.bytes);
    ::symlink("clip.MP4", (r + "/link.png").c_str());
    make_file(dir / "alone.jpeg", 4096);
    const Tree t = scan({r, dir / "alone.jpeg"});
    expect_well_formed(t);
    CategoryTotals by_name{};
    for (NodeId id = 1; id < t.size(); ++id)
        if (!t.node(id).is_dir()) by_name[static_cast<size_t>(category_of(t.name(id)))] += t.node(id).disk_bytes;
    for (const auto& c : cases)
        EXPECT_EQ(t.category(find_path(t, r, c.name)), c.category) << c.name;
    EXPECT_EQ(t.category(find(t, {dir / "alone.jpeg"})), Category::Image);
    EXPECT_EQ(t.category(find_path(t, r, "link.png")), Category::Image);
    EXPECT_EQ(t.category_totals(0), by_name);
}

// Roots are named as the kernel resolves them: a ".." after a link is the target's parent, not the
// text's, and relative roots become absolute; a root that is a link keeps its own name.
TEST(ScanTree, RootsAreNamedAsTheKernelResolvesThem) {
    TempDir dir;
    for (const char* d : {"data", "data/projects", "data/projects/work", "data/projects/Downloads", "home",
                          "home/Downloads", "a", "a/b"})
        make_dir(dir / d);
    ::symlink((dir / "data/projects/work").c_str(), (dir / "home/work").c_str());
    char before[PATH_MAX];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(::chdir((dir / "home/work").c_str()), 0);
    struct Row {
        std::string given, named;
    };
    const Row rows[] = {
        {"..", dir / "data/projects"},
        {dir / "home/work/..", dir / "data/projects"},
        {".", dir / "data/projects/work"},
        {"../Downloads/", dir / "data/projects/Downloads"},
        {dir / "a/./b/../b", dir / "a/b"},
        {dir / "home/work", dir / "home/work"},
    };
    for (const Row& row : rows) {
        Tree t = scan({row.given});
        EXPECT_EQ(t.name(1), row.named) << row.given;
        EXPECT_EQ(scan_root_name(row.given), row.named) << row.given;
    }
    ASSERT_EQ(::chdir(before), 0);
}

// The identity a move compares later: every node's, read as the scan read it (a root given as a link
// as its target), and the root's path resolved at the start.
void expect_identities_of_disk(const Tree& t, const std::string& real_root) {
    ASSERT_EQ(t.idents.size(), t.size());
    for (NodeId id = 1; id < t.size(); ++id) {
        if (!t.is_live(id)) continue;
        const ScanRoot* root = t.scan_root(id);
        ASSERT_NE(root, nullptr);
        const std::string path = t.path(id);
        const bool is_root = id == root->node;
        const std::string on_disk = is_root ? path : real_root + path.substr(t.path(root->node).size());
        struct stat st;
        Identity disk;
        ASSERT_TRUE(stat_identity(AT_FDCWD, on_disk.c_str(), is_root ? 0 : AT_SYMLINK_NOFOLLOW, st, disk)) << path;
        EXPECT_EQ(t.identity(id), disk) << path;
    }
}

TEST(ScanTree, EveryEntryKeepsItsIdentity) {
    TempDir dir;
    const std::string r = dir / "root";
    make_dir(r);
    make_dir(r + "/sub");
    make_dir(r + "/sub/deep");
    make_file(r + "/sub/deep/f", 3000);
    make_file(r + "/a", 10);
    ::link((r + "/a").c_str(), (r + "/sub/a-link").c_str());
    ::symlink("a", (r + "/to-a").c_str());
    ::mkfifo((r + "/pipe").c_str(), 0644);
    ::symlink(r.c_str(), (dir / "via").c_str());
    for (const ScanLimits& limits : {ScanLimits{}, shared_listing()}) {
        for (const std::string& given : {r, dir / "via"}) {
            SCOPED_TRACE(given);
            Tree t = scan({given}, {}, limits);
            ASSERT_EQ(t.scan_roots.size(), 1u);
            EXPECT_EQ(t.scan_roots[0], (ScanRoot{1, static_cast<uint64_t>(lstat_of(r).st_dev), r}));
            EXPECT_EQ(t.name(1), given);
            expect_identities_of_disk(t, r);
            // Two entries never share one: a new file in an old one's place is told apart.
            std::set<std::pair<uint64_t, uint32_t>> seen;
            for (NodeId id = 1; id < t.size(); ++id) {
                if (t.node(id).has(HARDLINK_COUNTED)) continue;
                EXPECT_TRUE(seen.emplace(t.idents[id].ino(), t.idents[id].born).second);
            }
        }
    }
}

// A rescan's graft brings the identities of what it read; its root's become the folder's.
TEST(ScanTree, GraftKeepsIdentitiesBesideTheNodes) {
    TempDir dir;
    const std::string r = dir / "root";
    make_dir(r);
    make_dir(r + "/sub");
    make_file(r + "/sub/old", 100);
    make_file(r + "/top", 100);
    Tree t = scan({r});
    ::rename((r + "/sub").c_str(), (r + "/sub.away").c_str());
    make_dir(r + "/sub");
    make_file(r + "/sub/new", 100);
    make_dir(r + "/sub/more");
    Tree fresh = scan({r + "/sub"});
    const NodeId sub = find(t, {r, "sub"});
    Tree grafted = t.copy_for_graft(fresh);
    ASSERT_FALSE(grafted.replace_subtree(sub, fresh).has_value());
    expect_identities_of_disk(grafted, r);
    EXPECT_EQ(grafted.identity(sub)->ino, lstat_of(r + "/sub").st_ino);

    // A fresh tree without identities leaves its nodes unknown, not someone else's.
    Tree bare = fresh;
    bare.idents.clear();
    Tree unknown = t.copy_for_graft(bare);
    ASSERT_FALSE(unknown.replace_subtree(sub, bare).has_value());
    ASSERT_EQ(unknown.idents.size(), unknown.size());
    for (NodeId id : unknown.children(sub)) EXPECT_EQ(unknown.idents[id], NodeIdent{});
    EXPECT_EQ(unknown.idents[sub], NodeIdent{});
}

// Every live node by path: its sizes, descendants and whether it is a counted link.
std::map<std::string, std::tuple<uint64_t, uint64_t, uint32_t, bool>> live_sizes(const Tree& t) {
    std::map<std::string, std::tuple<uint64_t, uint64_t, uint32_t, bool>> out;
    std::vector<NodeId> stack{0};
    while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        const Node& n = t.node(id);
        out[t.path(id)] = {n.disk_bytes, n.apparent_bytes, n.descendants, n.has(HARDLINK_COUNTED)};
        t.for_each_child(id, [&](NodeId c) { stack.push_back(c); });
    }
    return out;
}

// A rescan of one folder credits a file linked from inside and outside it once, to the name a scan of the
// whole tree credits, whatever the rescan itself saw; the file's other names are read again, so one
// removed outside leaves the tree too. A name added outside the rescanned folders is not in the tree, so
// the folders that would show it differ from a fresh scan; the total still equals it.
TEST(ScanTree, RescanCreditsEachLinkedFileOnce) {
    constexpr size_t BIG = 300000;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> before;  // the tree as first scanned
        std::function<void(const std::string&)> change;  // done on disk after that scan
        std::vector<const char*> rescans;                // in this order
        bool exact;                                      // else the totals only
    };
    auto link = [](const std::string& r, const char* from, const char* to) {
        check(::link((r + from).c_str(), (r + to).c_str()) == 0, std::string("link ") + to);
    };
    auto big_in_b = [&](const std::string& r) { make_file(r + "/B/big", BIG); };
    auto linked_from_a = [&](const std::string& r) {
        big_in_b(r);
        link(r, "/B/big", "/A/zz_link_to_big");
    };
    auto linked_from_c = [&](const std::string& r) {
        big_in_b(r);
        link(r, "/B/big", "/C/link");
    };
    auto none = [](const std::string&) {};
    auto unlink_at = [](const char* rel) { return [rel](const std::string& r) { check(::unlink((r + rel).c_str()) == 0, rel); }; };
    const std::vector<Case> cases = {
        {"unchanged, credited outside", linked_from_a, none, {"B"}, true},
        {"unchanged, credited inside", linked_from_c, none, {"B"}, true},
        {"unchanged, rescan of the counted name", linked_from_c, none, {"C"}, true},
        {"unchanged, both folders", linked_from_a, none, {"B", "A"}, true},
        {"link outside removed", linked_from_a, unlink_at("/A/zz_link_to_big"), {"B"}, true},
        {"link outside removed, its folder too", linked_from_a, unlink_at("/A/zz_link_to_big"), {"B", "A"}, true},
        {"credited link removed", linked_from_c, unlink_at("/B/big"), {"B"}, true},
        {"credited link removed, no other", big_in_b, unlink_at("/B/big"), {"B"}, true},
        {"both links inside", [&](const std::string& r) { big_in_b(r); make_dir(r + "/B/sub"); link(r, "/B/big", "/B/sub/link"); },
         none, {"B"}, true},
        {"link added outside", big_in_b, [&](const std::string& r) { link(r, "/B/big", "/A/new"); }, {"B"}, false},
        {"link added outside, its folder too", big_in_b, [&](const std::string& r) { link(r, "/B/big", "/A/new"); }, {"B", "A"}, true},
        {"link added inside to a file outside", [&](const std::string& r) { make_file(r + "/A/f", BIG); },
         [&](const std::string& r) { link(r, "/A/f", "/B/f_link"); }, {"B"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string r = dir / "root";
        for (const char* d : {"", "/A", "/B", "/C"}) make_dir(r + d);
        make_file(r + "/A/own", 5000);
        make_file(r + "/B/own", 7000);
        c.before(r);
        Tree t = scan({r});
        c.change(r);
        for (const char* folder : c.rescans) {
            Tree fresh = scan({r + "/" + folder});
            Tree grafted = t.copy_for_graft(fresh);
            ASSERT_FALSE(grafted.replace_subtree(find(t, {r, folder}), fresh).has_value());
            t = std::move(grafted);
        }
        const Tree whole = scan({r});
        if (c.exact) {
            EXPECT_EQ(live_sizes(t), live_sizes(whole));
        } else {
            for (const std::vector<std::string>& top : {std::vector<std::string>{}, std::vector<std::string>{r}}) {
                EXPECT_EQ(t.node(find(t, top)).disk_bytes, whole.node(find(whole, top)).disk_bytes);
                EXPECT_EQ(t.node(find(t, top)).apparent_bytes, whole.node(find(whole, top)).apparent_bytes);
            }
        }
    }
}

// What removing folders frees: a file linked from a folder that stays is freed with none of them.
TEST(ScanTree, FreedByRemovingFoldersCountsALinkedFileOnlyWithAllItsNames) {
    TempDir dir;
    const std::string r = dir / "root";
    for (const char* d : {"", "/A", "/B", "/C"}) make_dir(r + d);
    make_file(r + "/A/big", 300000);
    check(::link((r + "/A/big").c_str(), (r + "/B/link").c_str()) == 0, "link");
    make_file(r + "/A/own", 5000);
    make_file(r + "/C/own", 7000);
    check(::link((r + "/C/own").c_str(), (r + "/C/again").c_str()) == 0, "link");
    const Tree t = scan({r});
    const uint64_t a = disk_of(r + "/A"), b = disk_of(r + "/B"), c = disk_of(r + "/C");
    const uint64_t big = disk_of(r + "/A/big"), a_own = disk_of(r + "/A/own"), c_own = disk_of(r + "/C/own");
    struct Case {
        std::vector<const char*> tops;
        uint64_t freed;
    };
    const std::vector<Case> cases = {
        {{"A"}, a + a_own},  // B/link keeps the big file
        {{"B"}, b},
        {{"A", "B"}, a + a_own + big + b},
        {{"C"}, c + c_own},  // both names go
        {{}, 0},
    };
    for (const Case& k : cases) {
        std::vector<NodeId> tops;
        for (const char* name : k.tops) tops.push_back(find(t, {r, name}));
        EXPECT_EQ(freed_by_removing(t, tops), k.freed) << k.tops.size();
    }
}

TEST(ScanTree, SymbolicLinksAreNeverFollowed) {
    TempDir dir;
    const std::string r = dir / "root";
    make_dir(r);
    make_dir(r + "/d");
    make_file(r + "/d/f", 4096);
    ::symlink(".", (r + "/self-dir").c_str());
    ::symlink("..", (r + "/d/up").c_str());
    ::symlink("loop-b", (r + "/loop-a").c_str());
    ::symlink("loop-a", (r + "/loop-b").c_str());
    ::symlink("/", (r + "/to-root").c_str());
    ::symlink("missing", (r + "/dangling").c_str());

    Tree t = scan({r});
    expect_well_formed(t);
    EXPECT_EQ(t.size(), 10u);
    EXPECT_EQ(t.symlinks, 6u);
    for (const char* n : {"self-dir", "loop-a", "loop-b", "to-root", "dangling"}) {
        NodeId id = find(t, {r, n});
        ASSERT_NE(id, NO_NODE) << n;
        EXPECT_EQ(t.node(id).node_kind(), Kind::Symlink) << n;
        EXPECT_EQ(t.node(id).child_count, 0u) << n;
    }
    EXPECT_EQ(t.error_count, 0u);
}

TEST(ScanTree, RawNamesAreKept) {
    TempDir dir;
    const std::string r = dir / "root";
    make_dir(r);
    const std::vector<std::string> names = {
        std::string(255, 'n'), "bad-\xff\xfe", "latin1-caf\xe9", "new\nline", "back\\slash", " ", "star*?",
        "\xc3\xa9t\xc3\xa9"};
    for (const auto& n : names) make_file(r + "/" + n, 10);
    make_dir(r + "/dir-\x80");
    make_file(r + "/dir-\x80/" + std::string(255, 'y'), 10);

    Tree t = scan({r});
    expect_well_formed(t);
    for (const auto& n : names) EXPECT_NE(find(t, {r, n}), NO_NODE) << n;
    NodeId inner = find(t, {r, "dir-\x80", std::string(255, 'y')});
    ASSERT_NE(inner, NO_NODE);
    EXPECT_EQ(t.path(inner), r + "/dir-\x80/" + std::string(255, 'y'));
}

TEST(ScanTree, LargeFolder) {
    constexpr int COUNT = 100000;
    TempDir dir;
    const std::string r = dir / "root";
    make_dir(r);
    int dfd = ::open(r.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dfd, 0);
    char name[32];
    for (int i = 0; i < COUNT; ++i) {
        std::snprintf(name, sizeof name, "entry-%06d", i);
        int fd = ::openat(dfd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        if (i % 1000 == 0) {
            ASSERT_EQ(::write(fd, "data", 4), 4);
        }
        ::close(fd);
    }
    ::close(dfd);

    Tree t = scan({r});
    expect_well_formed(t);
    EXPECT_EQ(t.node(1).child_count, static_cast<uint32_t>(COUNT));
    EXPECT_EQ(t.files, static_cast<uint64_t>(COUNT));
    EXPECT_EQ(t.node(1).apparent_bytes, 4u * (COUNT / 1000));
    EXPECT_EQ(t.name(2), "entry-000000");  // the non-empty files first, by name
    EXPECT_EQ(t.node(1).disk_bytes, du_bytes(r));
}

// A large folder whose entries' metadata several threads read at once: two links to one file in it are
// counted once, its subfolders are walked, excluded names stay out, and it comes out as one thread
// alone reads it.
TEST(ScanTree, LargeFolderReadByManyThreads) {
    constexpr int FILES = 3000, LINKED = 200, SUBS = 50, SYMLINKS = 20;
    TempDir dir;
    const std::string r = dir / "root";
    make_dir(r);
    char name[64];
    for (int i = 0; i < FILES; ++i) {
        std::snprintf(name, sizeof name, "/f%05d", i);
        make_file(r + name, static_cast<size_t>(i % 7) * 1000);
    }
    // Links spread over the whole listing, so that they fall in ranges read by different threads.
    auto original = [](int i) { return i * 13 + 1; };  // a file of (i * 13 + 1) % 7 thousand bytes
    for (int i = 0; i < LINKED; ++i) {
        char from[64], to[64];
        std::snprintf(from, sizeof from, "/f%05d", original(i));
        std::snprintf(to, sizeof to, "/link%05d", i);
        ASSERT_EQ(::link((r + from).c_str(), (r + to).c_str()), 0);
    }
    for (int i = 0; i < SUBS; ++i) {
        std::snprintf(name, sizeof name, "/d%03d", i);
        make_dir(r + name);
        make_file(r + name + "/inner", 5000);
    }
    for (int i = 0; i < SYMLINKS; ++i) {
        std::snprintf(name, sizeof name, "/s%03d", i);
        ASSERT_EQ(::symlink("f00000", (r + name).c_str()), 0);
        std::snprintf(name, sizeof name, "/x%03d.tmp", i);
        make_file(r + name, 0);
    }

    ScanLimits alone_limits;
    alone_limits.shared_listing_bytes = std::numeric_limits<uint64_t>::max();
    const Tree shared = scan({r}, {"*.tmp"}, shared_listing());
    const Tree alone = scan({r}, {"*.tmp"}, alone_limits);
    for (const Tree* t : {&shared, &alone}) {
        expect_well_formed(*t);
        EXPECT_EQ(t->node(1).child_count, static_cast<uint32_t>(FILES + LINKED + SUBS + SYMLINKS));
        EXPECT_EQ((KindCounts{t->files, t->dirs, t->symlinks, t->others}),
                  (KindCounts{FILES + LINKED + SUBS, SUBS + 1, SYMLINKS, 0}));
        EXPECT_EQ(t->node(1).disk_bytes, du_bytes(r));
        EXPECT_EQ(find(*t, {r, "x000.tmp"}), NO_NODE);
        EXPECT_NE(find(*t, {r, "d049", "inner"}), NO_NODE);
    }
    EXPECT_EQ(shared.node(1).apparent_bytes, alone.node(1).apparent_bytes);
    for (int i = 0; i < LINKED; ++i) {
        std::snprintf(name, sizeof name, "f%05d", original(i));
        const NodeId a = find(shared, {r, name});
        std::snprintf(name, sizeof name, "link%05d", i);
        const NodeId b = find(shared, {r, name});
        ASSERT_NE(a, NO_NODE);
        ASSERT_NE(b, NO_NODE);
        EXPECT_NE(shared.node(a).has(HARDLINK_COUNTED), shared.node(b).has(HARDLINK_COUNTED)) << name;
    }
    // Beyond which link of a pair holds the bytes, each entry is read alike.
    alone.for_each_child(1, [&](NodeId c) {
        const NodeId s = find(shared, {r, std::string(alone.name(c))});
        ASSERT_NE(s, NO_NODE) << alone.name(c);
        const Node &x = alone.node(c), &y = shared.node(s);
        EXPECT_EQ(x.kind, y.kind) << alone.name(c);
        if (x.has(HARDLINK_COUNTED) || y.has(HARDLINK_COUNTED)) return;
        EXPECT_EQ(std::tie(x.disk_bytes, x.apparent_bytes, x.flags, x.child_count, x.descendants),
                  std::tie(y.disk_bytes, y.apparent_bytes, y.flags, y.child_count, y.descendants))
            << alone.name(c);
    });
}

// Runs a scan with the soft descriptor limit lowered for its duration.
// Folders `fanout` wide and three deep below r, `files` files in each of the deepest. With `sized`, the
// files' sizes vary and each top folder holds one more, so that the children's order has work to do.
void make_bushy(const std::string& r, int fanout, int files, bool sized) {
    make_dir(r);
    for (int a = 0; a < fanout; ++a) {
        const std::string da = r + "/a" + std::to_string(a);
        make_dir(da);
        if (sized) make_file(da + "/top", static_cast<size_t>(a) * 5000);
        for (int b = 0; b < fanout; ++b) {
            const std::string db = da + "/b" + std::to_string(b);
            make_dir(db);
            for (int c = 0; c < fanout; ++c) {
                const std::string dc = db + "/c" + std::to_string(c);
                make_dir(dc);
                for (int f = 0; f < files; ++f) {
                    const size_t bytes = sized ? static_cast<size_t>((a + b + c + f) % 7) * 4096 : 0;
                    make_file(dc + "/f" + std::to_string(f), bytes);
                }
            }
        }
    }
}

Tree scan_with_fd_limit(const std::string& root, rlim_t limit) {
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit low = old;
    low.rlim_cur = std::min(limit, old.rlim_cur);
    ::setrlimit(RLIMIT_NOFILE, &low);
    Tree t = scan({root});
    ::setrlimit(RLIMIT_NOFILE, &old);
    return t;
}

// Many folders listed at once under a limit that leaves only a few descriptors to keep open: the
// folders below open themselves name by name from further up, and nothing is lost.
TEST(ScanTree, BushyTreeUnderATightDescriptorLimit) {
    constexpr int FANOUT = 12;
    constexpr rlim_t FD_LIMIT = 40;
    TempDir dir;
    const std::string r = dir / "root";
    make_bushy(r, FANOUT, 1, false);
    Tree t = scan_with_fd_limit(r, FD_LIMIT);
    expect_well_formed(t);
    EXPECT_EQ(t.error_count, 0u);
    EXPECT_EQ(t.dirs, 1u + FANOUT + FANOUT * FANOUT + FANOUT * FANOUT * FANOUT);
    EXPECT_EQ(t.files, static_cast<uint64_t>(FANOUT * FANOUT * FANOUT));
}

// The tree's arrays are filled a part at a time: however they are cut (a part smaller than one folder,
// parts copied by the calling thread alone, parts shared by every thread), the tree comes out the same.
TEST(ScanTree, SameTreeHoweverTheCopyIsCut) {
    constexpr int FANOUT = 12;
    TempDir dir;
    const std::string r = dir / "root";
    make_bushy(r, FANOUT, 3, true);
    const Tree whole = scan({r});
    expect_well_formed(whole);
    ASSERT_EQ(whole.files, static_cast<uint64_t>(FANOUT + 3 * FANOUT * FANOUT * FANOUT));
    // 5: parts smaller than every folder; 600: several folders a part, the small ones copied by the
    // calling thread alone; 2100: parts copied by all threads, several to a depth.
    for (uint64_t slice : {uint64_t{5}, uint64_t{600}, uint64_t{2100}}) {
        SCOPED_TRACE(slice);
        ScanLimits limits;
        limits.flatten_slice_nodes = slice;
        const Tree t = scan({r}, {}, limits);
        ASSERT_EQ(t.size(), whole.size());
        EXPECT_EQ(t.names, whole.names);
        for (NodeId id = 0; id < t.size(); ++id) {
            const Node &x = t.node(id), &y = whole.node(id);
            ASSERT_TRUE(x.disk_bytes == y.disk_bytes && x.apparent_bytes == y.apparent_bytes && x.parent == y.parent &&
                        x.first_child == y.first_child && x.child_count == y.child_count &&
                        x.descendants == y.descendants && x.name_offset == y.name_offset &&
                        x.name_len == y.name_len && x.flags == y.flags && x.kind == y.kind)
                << "node " << id << " " << t.path(id);
        }
        EXPECT_EQ(KindCounts({t.files, t.dirs, t.symlinks, t.others}),
                  KindCounts({whole.files, whole.dirs, whole.symlinks, whole.others}));
    }
}

// The walk's blocks go back a depth at a time once the flatten has copied them: never while a block
// sharing their memory still waits to be copied, and for good once every one of them has been.
TEST(ScanBlocks, MemoryGoesBackOnlyOnceEveryBlockInItIsCopied) {
    constexpr int DEPTHS = 3, FOLDERS = 900, ENTRIES = 60;  // about 3 MiB of blocks a depth
    scan::Blocks blocks;
    struct Made {
        scan::DirData* data;
        int depth, folder;
        uintptr_t end;  // of its records, read while the block is there
    };
    std::vector<Made> made;
    auto name_of = [](int depth, int folder, int k) {
        return "d" + std::to_string(depth) + "-f" + std::to_string(folder) + "-e" + std::to_string(k);
    };
    // Listed by several threads at once, each through every depth in turn as a walk's threads do, so
    // the threads share each depth's memory.
    constexpr int THREADS = 4;
    std::vector<std::vector<Made>> by_thread(THREADS);
    std::vector<std::thread> listers;
    for (int n = 0; n < THREADS; ++n)
        listers.emplace_back([&, n] {
            for (int f = n; f < FOLDERS; f += THREADS)
                for (int depth = 1; depth <= DEPTHS; ++depth) {
                    scan::Blocks::Listing& l = blocks.begin(static_cast<size_t>(depth));
                    for (int k = 0; k < ENTRIES; ++k) {
                        scan::Tmp t;
                        t.kind = static_cast<uint8_t>(Kind::File);
                        t.disk = static_cast<uint64_t>(depth * 1'000'000 + f * 100 + k);
                        l.add(t, name_of(depth, f, k));
                    }
                    scan::DirData* d = blocks.commit(l);
                    by_thread[static_cast<size_t>(n)].push_back(
                        {d, depth, f, reinterpret_cast<uintptr_t>(d->children() + d->count)});
                }
        });
    for (std::thread& t : listers) t.join();
    for (const auto& list : by_thread) made.insert(made.end(), list.begin(), list.end());
    auto intact = [&](const Made& m) {
        const scan::Tmp* kids = m.data->children();
        if (m.data->count != ENTRIES) return false;
        for (int k = 0; k < ENTRIES; ++k) {  // records lie in no particular order
            const scan::Tmp& t = kids[k];
            const int i = static_cast<int>(t.disk % 100);
            if (t.disk != static_cast<uint64_t>(m.depth * 1'000'000 + m.folder * 100 + i) ||
                m.data->name(t) != name_of(m.depth, m.folder, i))
                return false;
        }
        return true;
    };
    auto resident_pages = [](const Made& m) {
        const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        const uintptr_t from = reinterpret_cast<uintptr_t>(m.data) & ~(page - 1);
        const uintptr_t to = m.end;
        std::vector<unsigned char> in((to - from + page - 1) / page);
        EXPECT_EQ(::mincore(reinterpret_cast<void*>(from), to - from, in.data()), 0);
        return std::count_if(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; });
    };

    std::mt19937 rng(7);
    for (int depth = 1; depth <= DEPTHS; ++depth) {
        SCOPED_TRACE(depth);
        std::vector<Made> level;
        for (const Made& m : made)
            if (m.depth == depth) level.push_back(m);
        std::shuffle(level.begin(), level.end(), rng);
        // All but one copied: whatever memory that one shares must stay.
        for (size_t i = 0; i + 1 < level.size(); ++i) blocks.consumed(level[i].data);
        blocks.release_emptied();
        blocks.wait_dropped();
        EXPECT_TRUE(intact(level.back()));
        for (const Made& m : made) {
            if (m.depth <= depth) continue;
            ASSERT_TRUE(intact(m)) << "depth " << m.depth << " folder " << m.folder;
        }
        blocks.consumed(level.back().data);
        blocks.release_emptied();
        blocks.wait_dropped();
        for (const Made& m : level) ASSERT_EQ(resident_pages(m), 0) << "folder " << m.folder;
    }
}

// The breadth-first copy takes a depth's folders in size order, not in the order they were listed: what
// it has copied goes back while the rest of the depth still waits, or a wide depth would be held twice,
// as blocks and as tree.
TEST(ScanBlocks, CopiedMemoryGoesBackBeforeItsDepthIsDone) {
    constexpr int FOLDERS = 900, ENTRIES = 60;  // about 3 MiB of blocks at one depth
    scan::Blocks blocks;
    std::vector<scan::DirData*> made;
    std::vector<std::pair<uintptr_t, uintptr_t>> spans;  // of each block, read while it is there
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (int f = 0; f < FOLDERS; ++f) {
        scan::Blocks::Listing& l = blocks.begin(1);
        for (int k = 0; k < ENTRIES; ++k) {
            scan::Tmp t;
            t.kind = static_cast<uint8_t>(Kind::File);
            t.disk = static_cast<uint64_t>(f * 100 + k);
            l.add(t, "folder-" + std::to_string(f) + "-entry-" + std::to_string(k));
        }
        scan::DirData* d = blocks.commit(l);
        made.push_back(d);
        spans.emplace_back(reinterpret_cast<uintptr_t>(d) & ~(page - 1),
                           reinterpret_cast<uintptr_t>(d->children() + d->count));
    }
    auto resident = [&](int from, int to) {  // pages of the blocks [from, to) still in memory
        long pages = 0;
        for (int f = from; f < to; ++f) {
            const auto [b, e] = spans[static_cast<size_t>(f)];
            std::vector<unsigned char> in((e - b + page - 1) / page);
            EXPECT_EQ(::mincore(reinterpret_cast<void*>(b), e - b, in.data()), 0);
            pages += std::count_if(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; });
        }
        return pages;
    };
    ASSERT_GT(resident(0, FOLDERS / 4), 0);
    for (int f = 0; f < FOLDERS / 2; ++f) blocks.consumed(made[static_cast<size_t>(f)]);
    blocks.release_emptied();
    blocks.wait_dropped();
    EXPECT_EQ(resident(0, FOLDERS / 4), 0);
    for (int f = FOLDERS / 2; f < FOLDERS; ++f) {
        const scan::DirData* d = made[static_cast<size_t>(f)];
        ASSERT_EQ(d->count, static_cast<uint32_t>(ENTRIES));
        for (int k = 0; k < ENTRIES; ++k)
            ASSERT_EQ(d->kids[k].disk / 100, static_cast<uint64_t>(f)) << "folder " << f;
    }
}

// Deeper than PATH_MAX allows, with a side folder at every level so the walk has siblings waiting
// all the way down, under a descriptor limit far below the depth.
TEST(ScanTree, DeepNestingUnderALowDescriptorLimit) {
    constexpr int DEPTH = 2000;
    constexpr rlim_t FD_LIMIT = 128;
    TempDir dir;
    const std::string r = dir / "root";
    make_dir(r);
    testing::build_deep_chain(r, DEPTH, {"level-directory", "side", nullptr, ""});

    Tree t = scan_with_fd_limit(r, FD_LIMIT);
    expect_well_formed(t);
    EXPECT_EQ(t.error_count, 0u);
    EXPECT_EQ(t.dirs, 1u + 2 * DEPTH);
    EXPECT_EQ(t.files, static_cast<uint64_t>(DEPTH));
    EXPECT_EQ(t.node(1).descendants, 3u * DEPTH);
    NodeId deepest = t.size() - 1;
    EXPECT_GT(t.path(deepest).size(), static_cast<size_t>(PATH_MAX));
}

// Far deeper than a thread's stack could hold with one frame per level.
TEST(ScanTree, ChainDeeperThanAStackHolds) {
    constexpr int DEPTH = 20000;
    TempDir dir;
    const std::string r = dir / "root";
    make_dir(r);
    testing::build_deep_chain(r, DEPTH, {"d", nullptr, "bottom", "x"});

    Tree t = scan({r});
    expect_well_formed(t);
    EXPECT_EQ(t.error_count, 0u);
    EXPECT_EQ(t.dirs, 1u + DEPTH);
    EXPECT_EQ(t.files, 1u);
    EXPECT_EQ(t.name(t.size() - 1), "bottom");
    EXPECT_EQ(t.node(t.size() - 1).apparent_bytes, 1u);
    EXPECT_EQ(t.node(1).apparent_bytes, 1u);
}

// ---------------------------------------------------------------------------------------------
// Excludes

TEST(ScanExcludes, NamesAndPaths) {
    struct Case {
        std::string pattern, text;
        bool path, excluded;
    };
    const std::vector<Case> cases = {
        {"*.tmp", "a.tmp", false, true},
        {"*.tmp", "a.tmpx", false, false},
        {"?", "x", false, true},
        {"[abc]x", "bx", false, true},
        {"[!abc]x", "bx", false, false},
        {"\\*", "*", false, true},
        {"\\*", "x", false, false},
        {"Cache", "cache", false, false},  // case-sensitive
        {"{a,b}.o", "b.o", false, true},
        {"root/*/x", "root/a/x", true, true},
        {"root/*/x", "root/a/b/x", true, false},  // '*' stops at '/'
        {"root/**/x", "root/a/b/x", true, true},
        {"root/**/x", "root/x", true, true},
        {"**/cache/**", "r/a/cache/f", true, true},
        {"**/cache/**", "r/cached/f", true, false},
        {"/abs/?", "/abs/a/b", true, false},
    };
    for (const Case& c : cases) {
        auto ex = Excludes::create({c.pattern});
        ASSERT_TRUE(ex) << c.pattern;
        EXPECT_EQ(ex->has_path_set(), c.path) << c.pattern;
        EXPECT_EQ(ex->has_name_set(), !c.path) << c.pattern;
        bool hit = c.path ? ex->excludes_path(c.text) : ex->excludes_name(c.text);
        EXPECT_EQ(hit, c.excluded) << c.pattern << " vs " << c.text;
    }
    auto none = Excludes::create({});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_name_set());
    EXPECT_FALSE(none->excludes_name("anything"));
}

TEST(ScanExcludes, SkippedEntriesLeaveNoTrace) {
    TempDir dir;
    const std::string r = dir / "target";  // a root matching a pattern is still scanned
    make_dir(r);
    make_dir(r + "/target");
    make_file(r + "/target/big", 90000);
    make_dir(r + "/keep");
    make_file(r + "/keep/target", 5000);
    make_file(r + "/keep/x.log", 5000);
    make_dir(r + "/keep/cache");
    make_file(r + "/keep/cache/c1", 5000);
    make_file(r + "/keep/file", 5000);

    ScanOptions o{{r}, {"target", "**/cache/**", "*.log"}, {}};
    auto started = start_scan(o);
    ASSERT_TRUE(started);
    Job<Tree> job = std::move(started).value();
    while (!job.is_finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto last = job.progress->drain_latest<ScanProgress>();
    auto done = std::move(job).wait();
    ASSERT_TRUE(done);
    const Tree& t = done.value();
    expect_well_formed(t);
    EXPECT_EQ(t.name(1), r);
    EXPECT_EQ(child_names(t, 1), std::vector<std::string>{"keep"});
    EXPECT_EQ(child_names(t, find(t, {r, "keep"})), (std::vector<std::string>{"file", "cache"}));
    EXPECT_EQ(t.node(find(t, {r, "keep", "cache"})).child_count, 0u);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->entries, t.size() - 1u);
    EXPECT_EQ(last->bytes, t.node(0).disk_bytes);
    EXPECT_EQ(last->errors, 0u);

    // Relative roots give relative full paths to match against, though the tree names them in full.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    Tree rel = scan({"target"}, {"target/keep/*"});
    ASSERT_EQ(::chdir("/"), 0);
    expect_well_formed(rel);
    ASSERT_NE(find(rel, {r, "keep"}), NO_NODE);
    EXPECT_EQ(rel.node(find(rel, {r, "keep"})).child_count, 0u);
    EXPECT_EQ(rel.node(find(rel, {r, "target"})).child_count, 1u);
}

// ---------------------------------------------------------------------------------------------
// Read errors

void check_permission_tree(const std::string& base) {
    const std::string r = base + "/root";
    Tree t = scan({r});
    expect_well_formed(t);
    NodeId locked = find(t, {r, "locked"}), pass = find(t, {r, "pass-only"}), names = find(t, {r, "names-only"});
    ASSERT_NE(locked, NO_NODE);
    for (NodeId id : {locked, pass}) {
        EXPECT_TRUE(t.node(id).has(UNREADABLE));
        EXPECT_EQ(t.node(id).child_count, 0u);
        EXPECT_GT(t.node(id).disk_bytes, 0u);  // its own blocks stay
        EXPECT_EQ(error_of(t, id), ErrorKind::PermissionDenied);
    }
    // Listed but not searchable: entries are there, each unreadable, kind taken from the listing.
    ASSERT_EQ(t.node(names).child_count, 2u);
    EXPECT_FALSE(t.node(names).has(UNREADABLE));
    for (NodeId c : t.children(names)) {
        EXPECT_TRUE(t.node(c).has(UNREADABLE));
        EXPECT_EQ(t.node(c).disk_bytes + t.node(c).apparent_bytes, 0u);
        EXPECT_EQ(error_of(t, c), ErrorKind::PermissionDenied);
        EXPECT_EQ(t.node(c).node_kind(), t.name(c) == "d" ? Kind::Dir : Kind::File);
    }
    NodeId file = find(t, {r, "no-read.bin"});  // unreadable content still has metadata
    EXPECT_FALSE(t.node(file).has(UNREADABLE));
    EXPECT_EQ(t.node(file).apparent_bytes, 3000u);
    EXPECT_EQ(t.error_count, 4u);

    // A root that can be read but not listed: the scan succeeds with the root unreadable.
    Tree root_only = scan({r + "/locked"});
    EXPECT_TRUE(root_only.node(1).has(UNREADABLE));
    EXPECT_EQ(root_only.error_count, 1u);
    // A root that cannot even be read does not start.
    auto refused = start_scan(ScanOptions{{r + "/locked/inner"}, {}, {}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "cannot read " + r + "/locked/inner: PermissionDenied");
}

TEST(ScanErrors, UnreadableFoldersAndEntries) {
    if (const char* fixture = std::getenv(CHILD_FIXTURE)) return check_permission_tree(fixture);
    TempDir dir;
    const std::string r = dir / "root";
    make_dir(r);
    make_dir(r + "/locked");
    make_dir(r + "/locked/inner");
    make_file(r + "/locked/secret", 100);
    ::chmod((r + "/locked").c_str(), 0);
    make_dir(r + "/pass-only");
    make_file(r + "/pass-only/known", 100);
    ::chmod((r + "/pass-only").c_str(), 0111);
    make_dir(r + "/names-only");
    make_file(r + "/names-only/f", 100);
    make_dir(r + "/names-only/d");
    ::chmod((r + "/names-only").c_str(), 0444);
    make_file(r + "/no-read.bin", 3000, 0);

    if (::geteuid() != 0) return check_permission_tree(dir.path());
    if (!prefix_works(NOBODY)) GTEST_SKIP() << "cannot run this test binary as an unprivileged user";
    EXPECT_EQ(rerun_current_test(NOBODY, dir.path()), 0);
}

// Entries created and removed while scans run: every scan ends with a well-formed tree.
TEST(ScanErrors, EntriesVanishingDuringTheWalk) {
    constexpr int SCANS = 15;
    TempDir dir;
    const std::string r = dir / "root";
    make_dir(r);
    for (int i = 0; i < 40; ++i) {
        make_dir(r + "/stable-" + std::to_string(i));
        for (int k = 0; k < 20; ++k) make_file(r + "/stable-" + std::to_string(i) + "/f" + std::to_string(k), 10);
    }
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (unsigned n = 0; !stop.load(); ++n) {
            std::string d = r + "/churn-" + std::to_string(n % 8);
            if (::mkdir(d.c_str(), 0755) == 0) {
                for (int k = 0; k < 10; ++k) {
                    std::string f = d + "/x" + std::to_string(k);
                    int fd = ::open(f.c_str(), O_WRONLY | O_CREAT, 0644);
                    if (fd >= 0) ::close(fd);
                }
            } else {
                for (int k = 0; k < 10; ++k) ::unlink((d + "/x" + std::to_string(k)).c_str());
                ::rmdir(d.c_str());
            }
        }
    });
    for (int i = 0; i < SCANS; ++i) {
        Tree t = scan({r});
        expect_well_formed(t);
        EXPECT_GE(t.size(), 2u + 40 * 21);
        for (const NodeError& e : t.errors) EXPECT_EQ(e.kind, ErrorKind::NotFound);
    }
    stop = true;
    churn.join();
}

// ---------------------------------------------------------------------------------------------
// Other file systems and folders met twice (need a private mount namespace)

void check_mount_tree(const std::string& base) {
    const std::string r = base + "/root";
    if (::mount("tmpfs", (r + "/mnt").c_str(), "tmpfs", 0, "size=1m") != 0 ||
        ::mount(r.c_str(), (r + "/again").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "mount refused: " << std::strerror(errno);
    make_file(r + "/mnt/on-tmpfs", 5000);
    Tree t = scan({r});
    expect_well_formed(t);
    NodeId mnt = find(t, {r, "mnt"}), again = find(t, {r, "again"});
    ASSERT_NE(mnt, NO_NODE);
    EXPECT_TRUE(t.node(mnt).has(OTHER_DEVICE));
    EXPECT_EQ(t.node(mnt).node_kind(), Kind::Dir);
    EXPECT_EQ(t.node(mnt).disk_bytes, 0u);
    EXPECT_EQ(t.node(mnt).child_count, 0u);
    // The root bound onto its own subfolder is the same (device, inode): not entered again.
    EXPECT_TRUE(t.node(again).has(ALREADY_SEEN));
    EXPECT_EQ(t.node(again).child_count, 0u);
    EXPECT_EQ(t.error_count, 0u);
    EXPECT_EQ(t.node(1).disk_bytes, disk_of(r) + disk_of(r + "/plain"));

    // The mounted file system scanned as a root of its own is entered.
    Tree m = scan({r + "/mnt"});
    EXPECT_EQ(child_names(m, 1), std::vector<std::string>{"on-tmpfs"});
    // Taken as an entry of its folder, as the rescan of that folder takes it, it is not.
    auto entry = scan_blocking(ScanOptions{{r + "/mnt"}, {}, {}}, t.scan_roots.at(0).dev);
    ASSERT_TRUE(entry.ok());
    EXPECT_TRUE(entry.value().node(1).has(OTHER_DEVICE));
    EXPECT_EQ(entry.value().node(1).child_count, 0u);
    EXPECT_EQ(entry.value().node(1).disk_bytes, 0u);
    EXPECT_EQ(entry.value().scan_roots.at(0).dev, t.scan_roots.at(0).dev);
}

TEST(ScanMounts, OtherFileSystemsAndRepeatsAreNotEntered) {
    if (const char* fixture = std::getenv(CHILD_FIXTURE)) return check_mount_tree(fixture);
    TempDir dir;
    const std::string r = dir / "root";
    make_dir(r);
    make_dir(r + "/mnt");
    make_dir(r + "/again");
    make_file(r + "/plain", 8000);
    if (::geteuid() != 0 || !prefix_works(PRIVATE_MOUNTS)) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(rerun_current_test(PRIVATE_MOUNTS, dir.path()), 0);
}

// ---------------------------------------------------------------------------------------------
// The job: progress, cancellation, failures

void make_wide_tree(const std::string& r, int dirs, int files) {
    make_dir(r);
    for (int i = 0; i < dirs; ++i) {
        std::string d = r + "/d" + std::to_string(i);
        make_dir(d);
        for (int k = 0; k < files; ++k) make_file(d + "/f" + std::to_string(k), 0);
    }
}

TEST(ScanJob, CancelledScanSendsItsLastProgress) {
    TempDir dir;
    make_wide_tree(dir / "root", 1500, 4);
    auto started = start_scan(ScanOptions{{dir / "root"}, {}, {}});
    ASSERT_TRUE(started);
    Job<Tree> job = std::move(started).value();
    job.request_cancel();
    while (!job.is_finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(job.progress->drain_latest<ScanProgress>().has_value());
    auto done = std::move(job).wait();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), JobError::Cancelled);
}

TEST(ScanJob, CancelAfterTheEndChangesNothing) {
    TempDir dir;
    make_wide_tree(dir / "root", 3, 3);
    Job<Tree> job = std::move(start_scan(ScanOptions{{dir / "root"}, {}, {}})).value();
    while (!job.is_finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    job.request_cancel();
    auto done = std::move(job).wait();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->size(), 1u + 1 + 3 + 9);
}

// Limits of the data model, lowered so a few entries reach them: the scan stops, the message goes to
// standard error, and the job ends as panicked, from a pool thread or from the job thread alike.
TEST(ScanJob, DataModelLimitsStopTheScan) {
    TempDir dir;
    const std::string r = dir / "root";
    const std::string long_name(r.size() + 5, 'n');  // longer than the root's path
    make_dir(r);
    for (const std::string& n : {std::string("aa"), std::string("bbb"), long_name}) make_file(r + "/" + n, 10);
    make_dir(r + "/sub");
    make_file(r + "/sub/x", 10);
    struct Case {
        ScanLimits limits;
        std::string message;
    };
    auto with = [](auto field, uint64_t value) {
        ScanLimits l;
        l.*field = value;
        return l;
    };
    const std::vector<Case> cases = {
        {with(&ScanLimits::max_name_len, r.size()), "file name longer than 64 KiB"},      // an entry's name
        {with(&ScanLimits::max_name_len, r.size() - 1), "file name longer than 64 KiB"},  // the root's name
        {with(&ScanLimits::max_dir_names, 5), "directory name buffer exceeds 4 GiB"},
        {with(&ScanLimits::max_root_names, r.size()), "root names exceed 4 GiB"},
        {with(&ScanLimits::max_tree_names, r.size() + 6), "name buffer exceeds 4 GiB"},
        {with(&ScanLimits::max_nodes, 5), "more than 4 billion entries"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        auto done = scan_blocking(ScanOptions{{r, r}, {}, c.limits});
        std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(done) << c.message;
        EXPECT_EQ(done.error().text(), "job thread panicked");
        EXPECT_THAT(err, HasSubstr(c.message));
    }
    // Just inside every limit, the same scan succeeds.
    ScanLimits roomy;
    roomy.max_name_len = long_name.size();
    roomy.max_dir_names = 2 + 3 + 3 + 1;  // the last name may start at the limit's edge minus one
    roomy.max_nodes = 1 + 1 + 4 + 1;
    ::testing::internal::CaptureStderr();
    auto fine = scan_blocking(ScanOptions{{r}, {}, roomy});
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fine);
}

// ---------------------------------------------------------------------------------------------
// The pool

// The calling thread's name and stack size.
struct ThisThread {
    std::string name;
    size_t stack = 0;
};
ThisThread this_thread() {
    char name[16];
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return {name, size};
}

// The scan's own threads join the caller in a round, named by their slot, with large stacks; the first
// exception of a round comes back to the caller and the crew goes on working.
TEST(ScanCrew, ThreadsJoinTheCallerInARound) {
    constexpr int THREADS = 3;
    scan::Crew crew(THREADS, "qorv-scan");
    ASSERT_EQ(crew.threads(), THREADS);
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mu;
    std::condition_variable all_in;
    std::multiset<std::string> names;
    std::set<size_t> stacks;
    int arrived = 0;
    bool timed_out = false;
    // Every thread waits for the others, so each crew thread must have joined the round.
    crew.share([&] {
        const ThisThread t = this_thread();
        std::unique_lock lk(mu);
        if (std::this_thread::get_id() != caller) {
            names.insert(t.name);
            stacks.insert(t.stack);
        }
        if (++arrived == THREADS) all_in.notify_all();
        if (!all_in.wait_for(lk, std::chrono::seconds(20), [&] { return arrived == THREADS; })) timed_out = true;
    });
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(names, (std::multiset<std::string>{"qorv-scan-0", "qorv-scan-1"}));
    for (size_t s : stacks) EXPECT_GE(s, size_t{8} << 20);

    // An exception on a crew thread, while the caller's part ends normally.
    std::atomic<bool> thrown{false};
    EXPECT_THROW(crew.share([&] {
        if (std::this_thread::get_id() == caller) {
            for (int i = 0; i < 20000 && !thrown.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        if (!thrown.exchange(true)) throw LimitError("boom");
    }), LimitError);
    std::atomic<int> ran{0};
    crew.share([&] { ran.fetch_add(1); });
    EXPECT_GE(ran.load(), 1);
}

// Crew threads started while a round is open join it, each under a name of its own: the scan's first
// round starts before most of its crew exists.
TEST(ScanCrew, ThreadsStartedLaterJoinTheOpenRound) {
    constexpr int THREADS = 4;
    scan::Crew crew(THREADS, "qorv-scan", 1);
    ASSERT_EQ(crew.threads(), THREADS);
    std::mutex mu;
    std::condition_variable joined;
    std::multiset<std::string> names;
    std::atomic<bool> round_open{false};
    bool all_joined = false;
    std::thread caller([&] {
        const std::thread::id me = std::this_thread::get_id();
        crew.share([&] {
            std::unique_lock lk(mu);
            if (std::this_thread::get_id() == me) {
                round_open.store(true);
                all_joined = joined.wait_for(lk, std::chrono::seconds(20), [&] { return names.size() == 3; });
                return;
            }
            names.insert(this_thread().name);
            joined.notify_all();
        });
    });
    while (!round_open.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    crew.start_rest();
    caller.join();
    EXPECT_TRUE(all_joined);
    EXPECT_EQ(names, (std::multiset<std::string>{"qorv-scan-0", "qorv-scan-1", "qorv-scan-2"}));
}

// The kernel's view of the calling thread: policy, nice value and the turn it gives (0 before 6.12).
struct Turns {
    uint32_t policy = 0;
    int nice = 0;
    uint64_t turn_ns = 0;
};
Turns this_thread_turns() {
    struct {
        uint32_t size, policy;
        uint64_t flags;
        int32_t nice;
        uint32_t priority;
        uint64_t runtime, deadline, period;
        uint32_t util_min, util_max;
    } attr{};
    EXPECT_EQ(::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0), 0) << std::strerror(errno);
    return {attr.policy, attr.nice, attr.runtime};
}

// The crew's threads ask for short turns; a thread keeps its nice value, and one under another policy
// than the normal one is left as it is.
TEST(ScanCrew, ThreadsAskForShortTurnsKeepingPolicyAndNice) {
    const bool kernel_reports_turns = this_thread_turns().turn_ns != 0;
    struct Case {
        const char* what;
        int policy;
        int nice;
        bool asked;
    };
    const Case cases[] = {
        {"normal", SCHED_OTHER, 0, true},
        {"normal, niced", SCHED_OTHER, 7, true},
        {"batch", SCHED_BATCH, 3, false},
        {"idle", SCHED_IDLE, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Turns before, after;
        bool asked = false;
        std::thread([&] {
            const sched_param none{};
            ASSERT_EQ(sched_setscheduler(0, c.policy, &none), 0) << std::strerror(errno);
            ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), c.nice), 0) << std::strerror(errno);
            before = this_thread_turns();
            asked = scan::ask_short_turns();
            after = this_thread_turns();
        }).join();
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(after.policy, static_cast<uint32_t>(c.policy));
        EXPECT_EQ(after.nice, c.nice);
        if (!kernel_reports_turns) continue;
        EXPECT_EQ(after.turn_ns, c.asked ? scan::SHORT_TURN_NS : before.turn_ns);
    }

    scan::Crew crew(3, "qorv-scan");
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mu;
    std::condition_variable reported;
    std::vector<uint64_t> turns;
    // The caller's part lasts until both crew threads have joined the round and reported.
    crew.share([&] {
        std::unique_lock lk(mu);
        if (std::this_thread::get_id() == caller) {
            reported.wait_for(lk, std::chrono::seconds(20), [&] { return turns.size() == 2; });
            return;
        }
        turns.push_back(this_thread_turns().turn_ns);
        reported.notify_all();
    });
    ASSERT_EQ(turns.size(), 2u);
    if (!kernel_reports_turns) GTEST_SKIP() << "the kernel reports no turn length";
    EXPECT_THAT(turns, Each(scan::SHORT_TURN_NS));
}

// The scan's threads make way for the window's: they take a lower priority, never a higher one than the
// thread had, and the thread that made the crew keeps its own.
TEST(ScanCrew, ThreadsTakeTheNiceAskedForAndNeverAHigherPriority) {
    struct Case {
        int had, asked, has;
    } cases[] = {{0, 10, 10}, {0, 0, 0}, {15, 10, 15}, {3, 19, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.had << " asked " << c.asked);
        int has = -100;
        bool took = false;
        std::thread([&] {
            ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), c.had), 0) << std::strerror(errno);
            took = scan::take_nice(c.asked);
            has = this_thread_turns().nice;
        }).join();
        EXPECT_TRUE(took);
        EXPECT_EQ(has, c.has);
    }

    const int caller_nice = this_thread_turns().nice;
    scan::Crew crew(3, "qorv-scan", SIZE_MAX, 10);
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mu;
    std::condition_variable reported;
    std::vector<int> nices;
    crew.share([&] {
        std::unique_lock lk(mu);
        if (std::this_thread::get_id() == caller) {
            reported.wait_for(lk, std::chrono::seconds(20), [&] { return nices.size() == 2; });
            return;
        }
        nices.push_back(this_thread_turns().nice);
        reported.notify_all();
    });
    EXPECT_THAT(nices, ElementsAre(10, 10));
    EXPECT_EQ(this_thread_turns().nice, caller_nice);
}

// A crew thread that wakes once the caller's part of a round has ended leaves that round alone: its work
// (here on the caller's stack) is gone by then.
TEST(ScanCrew, LateThreadsSkipAnEndedRound) {
    scan::Crew crew(4, "qorv-scan");
    std::atomic<int> open{-1};
    std::atomic<int> stale{0};
    for (int round = 0; round < 500; ++round) {
        open.store(round);
        crew.share([&open, &stale, round] {
            if (open.load() != round) stale.fetch_add(1);
        });
        open.store(-1);
    }
    EXPECT_EQ(stale.load(), 0);
}

TEST(ScanPoolTest, NamedThreadsWithLargeStacks) {
    constexpr int THREADS = 4;
    ScanPool pool(THREADS);
    std::mutex mu;
    std::set<std::string> names;
    std::set<size_t> stacks;
    std::atomic<int> busy{0};
    pool.run([&] {
        tbb::task_group g;
        for (int i = 0; i < 64; ++i)
            g.run([&] {
                ++busy;
                // Keep the task alive until several threads have joined in.
                for (int spin = 0; spin < 2000 && busy.load() < THREADS; ++spin) std::this_thread::sleep_for(std::chrono::microseconds(50));
                const ThisThread t = this_thread();
                std::lock_guard lk(mu);
                names.insert(t.name);
                stacks.insert(t.stack);
            });
        g.wait();
    });
    ASSERT_FALSE(names.empty());
    for (const std::string& n : names) {
        ASSERT_THAT(n, StartsWith("qorv-scan-"));
        int slot = std::stoi(n.substr(10));
        EXPECT_GE(slot, 0);
        EXPECT_LT(slot, THREADS);
    }
    EXPECT_GT(names.size(), 1u);
    for (size_t s : stacks) EXPECT_GE(s, size_t{8} << 20);

    EXPECT_THROW(pool.run([] { throw LimitError("boom"); }), LimitError);

    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(ScanPool::available_processors(), CPU_COUNT(&set));
}

}  // namespace
}  // namespace qorv
