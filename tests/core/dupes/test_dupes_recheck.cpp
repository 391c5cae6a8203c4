#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "core/dupes/diff.h"
#include "core/dupes/files.h"
#include "core/dupes/search.h"
#include "core/dupes/seen.h"
#include "core/dupes/verify.h"
#include "core/scan.h"
#include "support/change_time.h"
#include "support/deep_tree.h"
#include "support/env.h"
#include "support/rerun.h"
#include "support/scanned.h"
#include "support/tree_builder.h"

using namespace qorv;
using namespace qorv::testing;
namespace fs = std::filesystem;

namespace {

void overwrite_at(const std::string& path, uint64_t off, char c) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(off));
    f.put(c);
}

// The re-checks' seam as a callable for the test that holds it; cleared again when the holder goes.
class SeamHook {
public:
    using Fn = std::function<void(VerifySeam, const std::string&)>;
    explicit SeamHook(Fn f) {
        fn() = std::move(f);
        verify_seam = [](VerifySeam at, const std::string& path) { fn()(at, path); };
    }
    ~SeamHook() {
        verify_seam = nullptr;
        fn() = nullptr;
    }
    SeamHook(const SeamHook&) = delete;
    SeamHook& operator=(const SeamHook&) = delete;

private:
    static Fn& fn() {
        static Fn f;
        return f;
    }
};

// A write as a writer leaves it: other bytes where the read has been, and a modification time the
// read did not see (moved by hand, as the clock may not have ticked since the file was written).
void rewrite_read_part(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::pwrite(fd.get(), "Z", 1, 0), 1);
    struct stat st;
    ASSERT_EQ(::fstat(fd.get(), &st), 0);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec - 100, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::futimens(fd.get(), times), 0);
}

// New bytes with the old modification time put back, as `cp -p` or `rsync -t` leave a copy: only the
// change time tells. Waits until that time can differ from the one the file was read with.
void rewrite_keeping_mtime(const TempDir& d, const std::string& path) {
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const auto since_epoch = std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec);
    wait_past_change_time(d.str(), std::chrono::system_clock::time_point(
                                       std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch)));
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::pwrite(fd.get(), "Z", 1, 0), 1);
    const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ASSERT_EQ(::futimens(fd.get(), times), 0);
}

}  // namespace

TEST(VerifyDuplicate, Failures) {
    struct Case {
        const char* name;
        size_t size;
        void (*change)(const TempDir& d);
        std::string failing;  // "kept", "victim" or "" for success
        ErrorKind kind;
        const char* detail;
    };
    const Case cases[] = {
        {"unchanged small", 5000, [](const TempDir&) {}, "", ErrorKind::Other, ""},
        {"unchanged large", 200000, [](const TempDir&) {}, "", ErrorKind::Other, ""},
        // Past the first 1 MiB read of the full hash.
        {"unchanged 3 MiB", 3 << 20, [](const TempDir&) {}, "", ErrorKind::Other, ""},
        {"3 MiB edited at 2 MiB", 3 << 20, [](const TempDir& d) { overwrite_at(d.str("victim"), 2 << 20, 'Z'); },
         "victim", ErrorKind::Changed, "content differs from the kept copy"},
        {"kept deleted", 5000, [](const TempDir& d) { fs::remove(d.str("kept")); }, "kept", ErrorKind::NotFound, nullptr},
        {"victim grew", 5000, [](const TempDir& d) { std::ofstream(d.str("victim"), std::ios::app) << "x"; },
         "victim", ErrorKind::Changed, "size changed since scan"},
        {"small content changed", 5000, [](const TempDir& d) { overwrite_at(d.str("victim"), 2500, 'Z'); },
         "victim", ErrorKind::Changed, "content differs from the kept copy"},
        // A large kept copy edited in place between its edges no longer passes.
        {"large middle edited", 200000, [](const TempDir& d) { overwrite_at(d.str("kept"), 100000, 'Z'); },
         "victim", ErrorKind::Changed, "content differs from the kept copy"},
        // The kept path now reaches the victim itself.
        {"kept is a link to the victim", 200000,
         [](const TempDir& d) { fs::remove(d.str("kept")), fs::create_symlink(d.str("victim"), d.str("kept")); },
         "victim", ErrorKind::Changed, "the kept copy is the same file"},
        {"kept is a hard link of the victim", 200000,
         [](const TempDir& d) { fs::remove(d.str("kept")), fs::create_hard_link(d.str("victim"), d.str("kept")); },
         "victim", ErrorKind::Changed, "the kept copy is the same file"},
        {"victim became a fifo", 0,
         [](const TempDir& d) { fs::remove(d.str("victim")), ::mkfifo(d.str("victim").c_str(), 0600); },
         "victim", ErrorKind::Other, "not a regular file"},
    };
    for (const Case& c : cases) {
        TempDir d;
        d.write("kept", content(c.size, 1));
        d.write("victim", content(c.size, 1));
        c.change(d);
        auto r = verify_duplicate(d.str("kept"), d.str("victim"), c.size);
        if (c.failing.empty()) {
            EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().detail;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().path, d.str(c.failing)) << c.name;
        EXPECT_EQ(r.error().kind, c.kind) << c.name;
        if (c.detail) {
            EXPECT_EQ(r.error().detail, c.detail) << c.name;
        }
    }
}

// The disk changed at a seam of the check itself: between the first look at both copies and their
// opening, or after a copy was read and before its move. Each copy is looked at again after its read,
// the victim first and the kept copy last.
TEST(VerifyDuplicate, ChangedDuringTheCheck) {
    struct Case {
        const char* name;
        VerifySeam at;
        const char* copy;  // the copy the seam changes
        void (*change)(const TempDir& d, const std::string& path);
        const char* failing;  // nullptr: the check passes
        const char* detail;
    };
    const Case cases[] = {
        {"untouched", VerifySeam::AfterRead, "kept", nullptr, nullptr, nullptr},
        {"kept becomes a hard link of the victim before the open", VerifySeam::BeforeOpen, "kept",
         [](const TempDir& d, const std::string& p) { fs::remove(p), fs::create_hard_link(d.str("victim"), p); },
         "victim", "the kept copy is the same file"},
        {"kept rewritten after its read", VerifySeam::AfterRead, "kept",
         [](const TempDir&, const std::string& p) { rewrite_read_part(p); }, "kept", "changed while it was checked"},
        {"kept grown after its read", VerifySeam::AfterRead, "kept",
         [](const TempDir&, const std::string& p) { std::ofstream(p, std::ios::app) << "x"; }, "kept",
         "changed while it was checked"},
        // The open descriptor keeps the old file's inode in use: the new one cannot get it.
        {"another file renamed over the kept copy after its read", VerifySeam::AfterRead, "kept",
         [](const TempDir& d, const std::string& p) {
             d.write("other", content(200000, 9));
             fs::rename(d.str("other"), p);
         },
         "kept", "changed while it was checked"},
        {"victim rewritten after its read", VerifySeam::AfterRead, "victim",
         [](const TempDir&, const std::string& p) { rewrite_read_part(p); }, "victim", "changed while it was checked"},
        {"kept rewritten after its read, its modification time put back", VerifySeam::AfterRead, "kept",
         rewrite_keeping_mtime, "kept", "changed while it was checked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        d.write("kept", content(200000, 1));
        d.write("victim", content(200000, 1));
        std::vector<std::string> reads;
        SeamHook hook([&](VerifySeam at, const std::string& path) {
            if (at == VerifySeam::AfterRead) reads.push_back(path);
            const bool here = at == VerifySeam::BeforeOpen || path == d.str(c.copy);
            if (at == c.at && c.change && here) c.change(d, d.str(c.copy));
        });
        auto r = verify_duplicate(d.str("kept"), d.str("victim"), 200000);
        if (!c.failing) {
            EXPECT_TRUE(r.ok()) << r.error().detail;
            EXPECT_EQ(reads, (std::vector<std::string>{d.str("victim"), d.str("kept")}));
            continue;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().path, d.str(c.failing));
        EXPECT_EQ(r.error().kind, ErrorKind::Changed);
        EXPECT_EQ(r.error().detail, c.detail);
    }
}

TEST(VerifyDuplicate, BothCopiesMustMatchTheGroupHash) {
    TempDir d;
    d.write("kept", content(200000, 1));
    d.write("victim", content(200000, 1));
    auto h = full_hash(d.str("kept"));
    ASSERT_TRUE(h.ok());
    EXPECT_TRUE(verify_duplicate(d.str("kept"), d.str("victim"), 200000, h->hash).ok());
    Hash32 other = h->hash;
    other[0] ^= 1;
    auto r = verify_duplicate(d.str("kept"), d.str("victim"), 200000, other);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().detail, "content differs from the kept copy");
}

TEST(VerifyFolder, Failures) {
    struct Case {
        const char* name;
        void (*change)(const TempDir& d);
        bool passes;
        ErrorKind kind;
        const char* detail;
    };
    const Case cases[] = {
        {"unchanged", [](const TempDir&) {}, true, ErrorKind::Other, ""},
        {"rewritten in place", [](const TempDir& d) { overwrite_at(d.str("f/a"), 10, 'Q'); }, true, ErrorKind::Other, ""},
        {"empty file added", [](const TempDir& d) { d.write("f/new", ""); }, false, ErrorKind::Changed,
         "folder changed since scan"},
        // Same totals, other names: the entry comparison sees it.
        {"file renamed", [](const TempDir& d) { fs::rename(d.str("f/a"), d.str("f/c")); }, false, ErrorKind::Changed,
         "folder changed since scan"},
        {"sizes swapped", [](const TempDir& d) {
             fs::rename(d.str("f/a"), d.str("f/tmp")), fs::rename(d.str("f/b"), d.str("f/a")),
                 fs::rename(d.str("f/tmp"), d.str("f/b"));
         }, false, ErrorKind::Changed, "folder changed since scan"},
        {"replaced by a link", [](const TempDir& d) {
             fs::rename(d.str("f"), d.str("g")), fs::create_directory_symlink(d.str("g"), d.str("f"));
         }, false, ErrorKind::Changed, "no longer a directory"},
        {"vanished", [](const TempDir& d) { fs::remove_all(d.str("f")); }, false, ErrorKind::NotFound, nullptr},
    };
    for (const Case& c : cases) {
        TempDir d;
        d.write("f/a", content(100, 1));
        d.write("f/b", content(300, 2));
        Tree t = scan_folder(d.str());
        c.change(d);
        auto r = verify_folder(t, node_at(t, d.str("f")));
        if (c.passes) {
            EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().detail;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().path, d.str("f")) << c.name;
        EXPECT_EQ(r.error().kind, c.kind) << c.name;
        if (c.detail) {
            EXPECT_EQ(r.error().detail, c.detail) << c.name;
        }
    }
}

// A file with links in the folder itself and in two subfolders: the scan counts its bytes at the link
// it met first, which varies between scans of sibling folders (the rescan here always meets "x" first,
// listed before the subfolders). Unchanged, the folder passes whichever link the tree counted; counted
// at a link outside the folder, the rescan counts the bytes inside, so the folder reads as changed.
TEST(VerifyFolder, HardLinkedFileCountedAtAnyLink) {
    TempDir d;
    d.write("f/x", content(8192, 3));
    for (const char* link : {"f/s1/x", "f/s2/x", "out"}) {
        fs::create_directories(fs::path(d.str(link)).parent_path());
        fs::create_hard_link(d.str("f/x"), d.str(link));
    }
    struct Case {
        const char* counted;  // the link the tree gives the bytes to
        bool passes;
    };
    for (const Case& c : {Case{"x", true}, Case{"s1", true}, Case{"s2", true}, Case{"out", false}}) {
        auto link = [&](const char* name, const char* at) {
            return std::string(at) == c.counted ? file(name, 8192) : with_flags(file(name, 0), HARDLINK_COUNTED);
        };
        Tree t = build_tree({dir(d.str(), {dir("f", {link("x", "x"), dir("s1", {link("x", "s1")}),
                                                      dir("s2", {link("x", "s2")})}),
                                            link("out", "out")})});
        auto r = verify_folder(t, node_at(t, d.str("f")));
        EXPECT_EQ(r.ok(), c.passes) << c.counted << ": " << (r.ok() ? "" : r.error().detail);
        if (!r.ok()) {
            EXPECT_EQ(r.error().kind, ErrorKind::Changed);
        }
    }
}

constexpr const char* BIND_FIXTURE = "QORV_DUPES_BIND_FIXTURE";

// b_orig/f2 bound onto a_copy/f2: the search sees one file, not two copies, and the folder re-check
// refuses either folder while the other stays, for a small file (which the folders compare by content)
// as for a large one.
void check_bind_mount(const std::string& base) {
    const std::string a = base + "/ab/a_copy", b = base + "/ab/b_orig";
    for (const char* f : {"/f2", "/small"})
        ASSERT_EQ(::mount((b + f).c_str(), (a + f).c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    const Tree t = scan_folder(base + "/ab");
    DupeCounters c;
    std::atomic<bool> cancel{false};
    auto stage = find_duplicates(t, DupeOptions{}, std::nullopt, cancel, c);
    ASSERT_TRUE(stage.ok());
    ASSERT_EQ(stage->groups.size(), 1u);  // f1 only
    EXPECT_EQ(t.path(stage->groups[0].members[0].node), a + "/f1");
    const NodeId na = node_at(t, a), nb = node_at(t, b);
    for (auto [folder, partner] : {std::pair{nb, na}, std::pair{na, nb}}) {
        auto r = verify_distinct(t, folder, partner);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, ErrorKind::Changed);
        EXPECT_EQ(r.error().detail, "the kept folder holds the same files");
    }
    ::umount2((a + "/f2").c_str(), MNT_DETACH);
    ::umount2((a + "/small").c_str(), MNT_DETACH);
}

TEST(VerifyDistinct, OneFileAtTwoPathsIsNoCopy) {
    if (const char* fixture = std::getenv(BIND_FIXTURE)) return check_bind_mount(fixture);
    TempDir d;
    d.write("ab/a_copy/f1", content(9000, 1));
    d.write("ab/b_orig/f1", content(9000, 1));
    d.write("ab/b_orig/f2", content(9000, 2));
    d.write("ab/a_copy/f2", "");
    d.write("ab/b_orig/small", content(100, 3));
    d.write("ab/a_copy/small", "");
    // Hard links are one file too; copies are not.
    d.write("h/x", content(5000, 4));
    d.write("c/x", content(5000, 4));
    fs::create_directories(d.str("g"));
    fs::create_hard_link(d.str("h/x"), d.str("g/x"));
    const Tree t = scan_folder(d.str());
    EXPECT_FALSE(verify_distinct(t, node_at(t, d.str("g")), node_at(t, d.str("h"))).ok());
    EXPECT_TRUE(verify_distinct(t, node_at(t, d.str("c")), node_at(t, d.str("h"))).ok());
    EXPECT_FALSE(verify_distinct(t, node_at(t, d.str("h")), node_at(t, d.str())).ok());  // inside the partner
    if (::geteuid() != 0) GTEST_SKIP() << "no private mount namespace here";
    const int status = rerun_current_test(PRIVATE_MOUNTS, d.str(), BIND_FIXTURE, d.str());
    if (status < 0) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

// Two copies found by a search, then one byte in the middle of a file rewritten with its length kept:
// names and sizes all still match, only the change time tells. The folder holding the edit is refused,
// as the folder that goes or as the one that stays; without a time (the development-data flow) the
// edit passes as before.
TEST(VerifyFolder, EntryChangedAfterTheSearchStarted) {
    for (const char* edited : {"", "a/x.bin", "b/x.bin", "b/sub/y.bin"}) {
        SCOPED_TRACE(edited);
        TempDir d;
        write_all(d, {{"a/x.bin", 100000, 1}, {"a/sub/y.bin", 5000, 2}, {"b/x.bin", 100000, 1},
                      {"b/sub/y.bin", 5000, 2}});
        auto tree = std::make_shared<const Tree>(scan_folder(d.str()));
        auto job = start_dupe_search(tree, DupeOptions{});
        ASSERT_TRUE(job.ok());
        auto report = std::move(*job).wait();
        ASSERT_TRUE(report.ok());
        if (*edited) {
            wait_past_change_time(d.str(), report->started);
            overwrite_at(d.str(edited), fs::file_size(d.str(edited)) / 2, 'Z');
        }
        for (const char* side : {"a", "b"}) {
            const bool holds_edit = std::string(edited).rfind(std::string(side) + "/", 0) == 0;
            auto r = verify_folder(*tree, node_at(*tree, d.str(side)), report->started);
            EXPECT_EQ(r.ok(), !holds_edit) << side;
            if (!r.ok()) {
                EXPECT_EQ(r.error().path, d.str(side));
                EXPECT_EQ(r.error().kind, ErrorKind::Changed);
                EXPECT_EQ(r.error().detail, "folder changed since scan");
            }
            EXPECT_TRUE(verify_folder(*tree, node_at(*tree, d.str(side))).ok()) << side;
        }
    }
}

namespace {

// Two identical folders a and b, each with a file and a subfolder holding another, found by a real
// search; and an older folder "old" with the same names and sizes but other content, written before it.
// The same without a subfolder: "flat-a", "flat-b" and "flat-old".
struct FoundPair {
    TempDir d;
    std::shared_ptr<const Tree> tree;
    DupeReport report;

    FoundPair() {
        write_all(d, {{"a/x.bin", 100000, 1}, {"a/sub/y.bin", 5000, 2}, {"b/x.bin", 100000, 1},
                      {"b/sub/y.bin", 5000, 2}, {"old/x.bin", 100000, 3}, {"old/sub/y.bin", 5000, 4},
                      {"flat-a/z.bin", 70000, 5}, {"flat-b/z.bin", 70000, 5}, {"flat-old/z.bin", 70000, 6}});
        tree = std::make_shared<const Tree>(scan_folder(d.str()));
        DupeOptions options;
        options.min_folder_size = 0;
        auto job = start_dupe_search(tree, options);
        EXPECT_TRUE(job.ok());
        auto found = std::move(*job).wait();
        EXPECT_TRUE(found.ok());
        report = std::move(found).value();
        EXPECT_NE(report.seen->folder(id("b")), nullptr);
    }
    NodeId id(const char* rel) const { return node_at(*tree, d.str(rel)); }
    Result<Ok, ActionError> verify(const char* rel, bool with_record = true) const {
        return verify_folder(*tree, id(rel), report.started, with_record ? report.seen.get() : nullptr);
    }
};

}  // namespace

// After the search the folder, or a folder inside it, is replaced by renaming in the older one: names,
// sizes and the files' change times (a rename leaves them alone) all match, only the identities differ.
TEST(VerifyFolder, FolderRenamedInAfterTheSearch) {
    struct Case {
        const char* folder;  // verified
        const char* replaced;
        const char* by;
    };
    // A flat folder has no folder below it to give the swap away: only its own identity does.
    for (const Case& c : {Case{"b", "b", "old"}, Case{"b", "b/sub", "old/sub"}, Case{"flat-b", "flat-b", "flat-old"}}) {
        SCOPED_TRACE(c.replaced);
        FoundPair p;
        fs::rename(p.d.str(c.replaced), p.d.str("away"));  // kept, so that no inode is handed out again
        fs::rename(p.d.str(c.by), p.d.str(c.replaced));
        EXPECT_TRUE(p.verify(c.folder, false).ok());
        auto r = p.verify(c.folder);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().path, p.d.str(c.folder));
        EXPECT_EQ(r.error().kind, ErrorKind::Changed);
        EXPECT_EQ(r.error().detail, "folder changed since scan");
        EXPECT_TRUE(p.verify("a").ok());
    }
}

// Between the rescan and the look at the entries, a subfolder is moved away and a link to it put in its
// place: the link is not entered, whether the record or only the time is compared.
TEST(VerifyFolder, SubfolderSwappedForALinkAfterTheRescan) {
    for (bool with_record : {true, false}) {
        SCOPED_TRACE(with_record);
        FoundPair p;
        SeamHook hook([&](VerifySeam at, const std::string& path) {
            if (at != VerifySeam::AfterRescan || path != p.d.str("b")) return;
            fs::rename(p.d.str("b/sub"), p.d.str("moved"));
            fs::create_directory_symlink(p.d.str("moved"), p.d.str("b/sub"));
        });
        auto r = p.verify("b", with_record);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, ErrorKind::Changed);
        EXPECT_EQ(r.error().detail, "folder changed since scan");
    }
}

constexpr const char* MOUNT_FIXTURE = "QORV_DUPES_MOUNT_FIXTURE";

// b/sub bound onto itself after the search: the same folder with the same files, but on another mount.
void check_rebound_subfolder() {
    FoundPair p;
    const std::string sub = p.d.str("b/sub");
    ASSERT_EQ(::mount(sub.c_str(), sub.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    auto r = p.verify("b");
    ::umount2(sub.c_str(), MNT_DETACH);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Changed);
    EXPECT_EQ(r.error().detail, "folder changed since scan");
}

TEST(VerifyFolder, SubfolderOnAnotherMountAfterTheSearch) {
    if (std::getenv(MOUNT_FIXTURE)) return check_rebound_subfolder();
    if (::geteuid() != 0) GTEST_SKIP() << "no private mount namespace here";
    TempDir d;
    const int status = rerun_current_test(PRIVATE_MOUNTS, d.str(), MOUNT_FIXTURE, "1");
    if (status < 0) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

// Deeper than PATH_MAX, a side folder at every level, under a descriptor limit below the depth: the
// look at each entry's change time neither builds long paths nor keeps a folder open per level.
TEST(VerifyFolder, ChangeTimesOfADeepFolder) {
    constexpr int DEPTH = 100;
    constexpr rlim_t FD_LIMIT = 64;
    const std::string level(50, 'd');
    TempDir d;
    fs::create_directories(d.str("f"));
    build_deep_chain(d.str("f"), DEPTH, {level.c_str(), "side", "bottom", "x"});
    Tree t = scan_folder(d.str());
    ASSERT_GT(t.path(t.size() - 1).size(), static_cast<size_t>(PATH_MAX));
    const auto since = std::chrono::system_clock::now();
    rlimit old{};
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit low = old;
    low.rlim_cur = std::min(FD_LIMIT, old.rlim_cur);
    ::setrlimit(RLIMIT_NOFILE, &low);
    auto r = verify_folder(t, node_at(t, d.str("f")), since);
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_TRUE(r.ok()) << r.error().detail;
}

// ---- Folder comparison ------------------------------------------------------------------------

namespace {

struct Compared {
    Tree tree;
    FolderDiff diff;
    std::string rel(const std::optional<NodeId>& n, const std::string& root) const {
        return n ? tree.path(*n).substr(root.size() + 1) : "-";
    }
};

Compared compare(const TempDir& d, DupeReport report = {}) {
    auto tree = std::make_shared<const Tree>(scan_folder(d.str()));
    NodeId a = node_at(*tree, d.str("a")), b = node_at(*tree, d.str("b"));
    auto job = compare_folders(tree, report, a, b, DupeOptions{});
    EXPECT_TRUE(job.ok());
    auto r = std::move(*job).wait();
    EXPECT_TRUE(r.ok());
    return Compared{*tree, std::move(r).value()};
}

}  // namespace

TEST(CompareFolders, IdenticalFoldersAndLinks) {
    TempDir d;
    for (auto side : {"a", "b"}) {
        d.write(std::string(side) + "/s", content(100, 1));
        d.write(std::string(side) + "/Thumbs.db", content(50, std::string(side) == "a" ? 1 : 2));
        fs::create_directories(d.str(std::string(side) + "/empty"));
    }
    fs::create_symlink("x//y", d.str("a/l"));
    fs::create_symlink("x/y", d.str("b/l"));
    Compared c = compare(d);
    EXPECT_TRUE(c.diff.different.empty() && c.diff.moved.empty() && c.diff.only_a.empty() && c.diff.only_b.empty());
    EXPECT_EQ(c.diff.same_files, 2u);  // s and l; the ignored name is not counted
    EXPECT_EQ(c.diff.unreadable, 0u);
}

TEST(CompareFolders, SamePathVerdicts) {
    TempDir d;
    d.write("a/small-same", content(100, 1));
    d.write("b/small-same", content(100, 1));
    d.write("a/small-diff", content(100, 1));
    d.write("b/small-diff", content(100, 2));
    d.write("a/large-nogroup", content(10000, 1));  // not in a group: different, never hashed
    d.write("b/large-nogroup", content(10000, 1));
    d.write("a/kind", content(100, 1));
    fs::create_symlink("kind", d.str("b/kind"));
    Compared c = compare(d);
    std::set<std::string> different;
    for (auto& e : c.diff.different) different.insert(c.rel(e.a, d.str("a")));
    EXPECT_EQ(different, (std::set<std::string>{"small-diff", "large-nogroup", "kind"}));
    EXPECT_EQ(c.diff.same_files, 1u);
    EXPECT_EQ(c.diff.same_bytes, 100u);
    EXPECT_EQ(c.diff.unreadable, 0u);
    // Ties in size by node id; larger first.
    for (size_t i = 1; i < c.diff.different.size(); ++i) {
        auto& x = c.diff.different[i - 1];
        auto& y = c.diff.different[i];
        EXPECT_TRUE(std::max(x.size_a, x.size_b) > std::max(y.size_a, y.size_b) ||
                    (std::max(x.size_a, x.size_b) == std::max(y.size_a, y.size_b) && *x.a < *y.a));
    }
}

TEST(CompareFolders, MovedPairingAndLeftovers) {
    TempDir d;
    d.write("a/p", content(100, 7));
    d.write("a/q", content(100, 7));
    for (auto n : {"x", "y", "z"}) d.write(std::string("b/") + n, content(100, 7));
    d.write("a/unique-large", content(9000, 3));  // no group, no key: only in a
    d.write("a/sub/big", content(9000, 4));
    d.write("b/elsewhere/big", content(9000, 4));
    // The large pair is decided by its group.
    auto tree = scan_folder(d.str());
    DupeReport report;
    FileGroup g;
    g.size = 9000;
    g.members = {Member{node_at(tree, d.str("a/sub/big"))}, Member{node_at(tree, d.str("b/elsewhere/big"))}};
    report.files.push_back(g);
    Compared c = compare(d, report);
    std::set<std::pair<std::string, std::string>> moved;
    for (auto& e : c.diff.moved) moved.emplace(c.rel(e.a, d.str("a")), c.rel(e.b, d.str("b")));
    EXPECT_EQ(moved, (std::set<std::pair<std::string, std::string>>{{"p", "x"}, {"q", "y"}, {"sub/big", "elsewhere/big"}}));
    ASSERT_EQ(c.diff.only_a.size(), 1u);
    EXPECT_EQ(c.rel(c.diff.only_a[0].a, d.str("a")), "unique-large");
    ASSERT_EQ(c.diff.only_b.size(), 1u);
    EXPECT_EQ(c.rel(c.diff.only_b[0].b, d.str("b")), "z");
}

TEST(CompareFolders, BadIgnorePatternIsTheStartError) {
    auto tree = std::make_shared<const Tree>();
    DupeOptions bad;
    bad.ignore_names = {"["};
    auto r = compare_folders(tree, DupeReport{}, 0, 0, bad);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(is_bracket_error(r.error().text()));
}

// ---- Paths longer than PATH_MAX ---------------------------------------------------------------

namespace {

// The deepest folder of a chain from build_deep_chain, reached one level at a time.
UniqueFd bottom_of(const std::string& root, int depth, const std::string& level) {
    UniqueFd cur(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < depth && cur; ++i) cur = UniqueFd(::openat(cur.get(), level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return cur;
}

}  // namespace

// The kernel refuses such a path whole: the search, the re-check and the comparison read through folders.
TEST(LongPaths, SearchRecheckAndComparisonReadThem) {
    constexpr int DEPTH = 100;
    const std::string level(50, 'd');
    TempDir d;
    for (const char* side : {"a", "b"}) {
        fs::create_directories(d.str(side));
        build_deep_chain(d.str(side), DEPTH, {level.c_str(), "side", "x.bin", content(100000, 1)});
        ASSERT_EQ(::symlinkat("target", bottom_of(d.str(side), DEPTH, level).get(), "link"), 0);
    }
    auto tree = std::make_shared<const Tree>(scan_folder(d.str()));
    std::string below;
    for (int i = 0; i < DEPTH; ++i) below += "/" + level;
    const std::string xa = d.str("a") + below + "/x.bin", xb = d.str("b") + below + "/x.bin";
    ASSERT_GT(xa.size(), static_cast<size_t>(PATH_MAX));
    const NodeId a = node_at(*tree, d.str("a")), b = node_at(*tree, d.str("b"));

    DupeOptions options;
    options.min_folder_size = 0;
    auto job = start_dupe_search(tree, options);
    ASSERT_TRUE(job.ok());
    auto report = std::move(*job).wait();
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->unreadable, 0u);
    ASSERT_EQ(report->files.size(), 1u);
    EXPECT_EQ(report->files[0].members.size(), 2u);
    // The link targets count in the folders' fingerprints: a and b are one identical pair.
    const bool pair = std::any_of(report->folders.begin(), report->folders.end(), [&](const FolderGroup& g) {
        return g.members.size() == 2 && g.members[0].node == a && g.members[1].node == b;
    });
    EXPECT_TRUE(pair);

    auto ok = verify_duplicate(xa, xb, 100000, report->files[0].hash);
    EXPECT_TRUE(ok.ok()) << ok.error().detail;
    // The stream library cannot open such a path either.
    auto poke = [&](char c) {
        UniqueFd fd(::openat(bottom_of(d.str("b"), DEPTH, level).get(), "x.bin", O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        ASSERT_EQ(::pwrite(fd.get(), &c, 1, 50000), 1);
    };
    poke('Z');
    auto changed = verify_duplicate(xa, xb, 100000, report->files[0].hash);
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().detail, "content differs from the kept copy");
    poke(content(100000, 1)[50000]);

    // The small files (an empty one in every "side" folder) are read; x.bin is the same by its group.
    auto diff_job = compare_folders(tree, *report, a, b, DupeOptions{});
    ASSERT_TRUE(diff_job.ok());
    auto diff = std::move(*diff_job).wait();
    ASSERT_TRUE(diff.ok());
    EXPECT_EQ(diff->unreadable, 0u);
    EXPECT_TRUE(diff->different.empty());
    EXPECT_EQ(diff->same_files, DEPTH + 2u);  // the side files, x.bin and the link
}
