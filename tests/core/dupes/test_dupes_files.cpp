#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/dupes/files.h"
#include "core/dupes/search.h"
#include "core/scan.h"
#include "support/env.h"

using namespace qorv;
using qorv::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::string bytes(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 251);
    return s;
}

Tree scan(const TempDir& dir) {
    ScanOptions o;
    o.roots = {dir.str()};
    auto t = scan_blocking(o);
    if (!t) throw std::runtime_error(t.error().to_string());
    return std::move(t).value();
}

NodeId find(const Tree& t, const std::string& path) {
    for (NodeId i = 0; i < t.nodes.size(); ++i)
        if (t.path(i) == path) return i;
    throw std::runtime_error("no node " + path);
}

struct Found {
    dupes::FileStage stage;
    uint64_t bytes_read = 0, unreadable = 0;
    // Paths of each group's members, groups in report order.
    std::vector<std::vector<std::string>> paths;
};

Found run(const Tree& t, DupeOptions opts = {}) {
    DupeCounters c;
    std::atomic<bool> cancel{false};
    auto ignore = build_ignore(opts.ignore_names);
    auto r = find_duplicates(t, opts, *ignore, cancel, c);
    EXPECT_TRUE(r.ok());
    Found out{std::move(r).value(), c.bytes_read.load(), c.unreadable.load(), {}};
    for (auto& g : out.stage.groups) {
        out.paths.emplace_back();
        for (auto& m : g.members) out.paths.back().push_back(t.path(m.node));
    }
    return out;
}

}  // namespace

TEST(BuildIgnore, PatternsMatchWholeNamesCaseSensitively) {
    auto none = build_ignore({});
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());

    auto bad = build_ignore({"ok", "["});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("invalid ignore pattern \"[\": ", 0), 0u) << bad.error();

    auto set = build_ignore(DupeOptions{}.ignore_names);
    ASSERT_TRUE(set.ok() && set->has_value());
    struct Case {
        const char* name;
        bool ignored;
    };
    for (auto c : {Case{"Thumbs.db", true}, Case{"thumbs.db", false}, Case{"._photo.jpg", true},
                   Case{"a._b", false}, Case{".DS_Store", true}, Case{"x/.DS_Store", false}})
        EXPECT_EQ((*set)->matches(c.name), c.ignored) << c.name;
}

// Sizes around the candidate floor and the partial-hash limit, with the exact bytes read.
TEST(FindDuplicates, SizeLimitsAndBytesRead) {
    struct Case {
        size_t size;
        bool grouped;
        uint64_t bytes_read;
    };
    for (auto c : {Case{4095, false, 0}, Case{4096, true, 2 * 4096}, Case{32768, true, 2 * 32768},
                   Case{32769, true, 2 * 32768 + 2 * 32769}}) {
        TempDir dir;
        dir.write("a/x", bytes(c.size, 1));
        dir.write("b/x", bytes(c.size, 1));
        Tree t = scan(dir);
        Found r = run(t);
        EXPECT_EQ(r.stage.groups.size(), c.grouped ? 1u : 0u) << c.size;
        EXPECT_EQ(r.stage.candidates, c.grouped ? 2u : 0u) << c.size;
        EXPECT_EQ(r.bytes_read, c.bytes_read) << c.size;
        if (c.grouped) {
            EXPECT_EQ(r.stage.groups[0].size, c.size);
            EXPECT_EQ(r.stage.group_of[find(t, dir.str("a/x"))], 0u);
            EXPECT_EQ(r.stage.group_of.size(), t.nodes.size());
        }
    }
}

TEST(FindDuplicates, SameEdgesDifferentMiddleFallApart) {
    TempDir dir;
    std::string a = bytes(100000, 3), b = a;
    b[50000] ^= 1;
    dir.write("a", a);
    dir.write("b", b);
    dir.write("c", a);
    Found r = run(scan(dir));
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_EQ(r.paths[0], (std::vector<std::string>{dir.str("a"), dir.str("c")}));
    EXPECT_EQ(r.bytes_read, 3 * 32768u + 3 * 100000u);
}

// Files that change between the scan and the hashing are counted unreadable and left out; the rest
// of the search goes on, and a FIFO never blocks a worker.
TEST(FindDuplicates, FilesChangedAfterTheScan) {
    struct Case {
        const char* name;
        size_t size;
        void (*change)(const std::string& path);
        size_t group_size;  // of the three copies, what still forms a group
    };
    const Case cases[] = {
        {"deleted large", 40000, [](const std::string& p) { fs::remove(p); }, 2},
        {"grown small", 5000, [](const std::string& p) { std::ofstream(p, std::ios::app) << "x"; }, 2},
        {"shrunk large", 40000, [](const std::string& p) { fs::resize_file(p, 20000); }, 2},
        {"fifo", 5000, [](const std::string& p) { fs::remove(p), ::mkfifo(p.c_str(), 0600); }, 2},
        {"symlink", 40000, [](const std::string& p) { fs::remove(p), fs::create_symlink("/dev/zero", p); }, 2},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (auto n : {"1", "2", "3"}) dir.write(n, bytes(c.size, 9));
        Tree t = scan(dir);
        c.change(dir.str("3"));
        Found r = run(t);
        EXPECT_EQ(r.unreadable, 1u) << c.name;
        ASSERT_EQ(r.paths.size(), 1u) << c.name;
        EXPECT_EQ(r.paths[0].size(), c.group_size) << c.name;
    }
    // With one other copy left, nothing is grouped.
    TempDir dir;
    dir.write("1", bytes(5000, 2));
    dir.write("2", bytes(5000, 2));
    Tree t = scan(dir);
    fs::resize_file(dir.str("2"), 4999);
    Found r = run(t);
    EXPECT_TRUE(r.paths.empty());
    EXPECT_EQ(r.unreadable, 1u);
}

TEST(FindDuplicates, HardLinksIgnoredNamesAndInvalidUtf8) {
    TempDir dir;
    dir.write("a", bytes(8000, 4));
    fs::create_hard_link(dir.str("a"), dir.str("a-link"));
    dir.write("t/Thumbs.db", bytes(9000, 5));
    dir.write("u/Thumbs.db", bytes(9000, 5));
    dir.write("n\xff\xfe", bytes(7000, 6));
    dir.write("m", bytes(7000, 6));
    Found r = run(scan(dir));
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_EQ(r.paths[0], (std::vector<std::string>{dir.str("m"), dir.str("n\xff\xfe")}));

    DupeOptions all;
    all.ignore_names = {"*"};
    EXPECT_EQ(run(scan(dir), all).stage.candidates, 0u);
}

// Standalone before embedded, paths by component; equal savings by hash.
TEST(FindDuplicates, MemberAndGroupOrder) {
    TempDir dir;
    dir.write("d/a-b/x", bytes(6000, 1));
    dir.write("d/a/x", bytes(6000, 1));
    dir.write("keep/x", bytes(6000, 1));
    dir.write("p/y", bytes(6000, 2));
    dir.write("q/y", bytes(6000, 2));
    DupeOptions opts;
    opts.rules = RiskRules{};
    opts.rules.names = {"keep"};
    Found r = run(scan(dir), opts);
    ASSERT_EQ(r.paths.size(), 2u);
    const auto& three = r.paths[0].size() == 3 ? r.paths[0] : r.paths[1];
    EXPECT_EQ(three, (std::vector<std::string>{dir.str("d/a/x"), dir.str("d/a-b/x"), dir.str("keep/x")}));
    EXPECT_EQ(r.stage.groups[0].members.size(), 3u);  // larger savings first
    EXPECT_EQ(r.stage.groups[0].members[2].cls, CopyClass::Embedded);

    TempDir same;
    same.write("a1", bytes(6000, 1));
    same.write("a2", bytes(6000, 1));
    same.write("b1", bytes(6000, 2));
    same.write("b2", bytes(6000, 2));
    Found s = run(scan(same));
    ASSERT_EQ(s.stage.groups.size(), 2u);
    EXPECT_EQ(s.stage.groups[0].savings(), s.stage.groups[1].savings());
    EXPECT_LT(s.stage.groups[0].hash, s.stage.groups[1].hash);
}

TEST(PathLess, ComponentsCompareOnTheirOwn) {
    EXPECT_TRUE(dupes::path_less("d/a/x", "d/a-b/x"));
    EXPECT_FALSE(dupes::path_less("d/a-b/x", "d/a/x"));
    EXPECT_TRUE(dupes::path_less("a", "a/b"));
    EXPECT_FALSE(dupes::path_less("a/b", "a/b"));
}

TEST(FindDuplicates, TreeOfOnlyTheRoot) {
    Tree t;
    t.nodes.assign(1, Node{});
    Found r = run(t);
    EXPECT_TRUE(r.stage.groups.empty());
    EXPECT_EQ(r.stage.group_of.size(), 1u);
}

// ---- The search job ---------------------------------------------------------------------------

TEST(DupeSearch, FinishesInAnalyzeAndNeverGoesBack) {
    TempDir dir;
    dir.write("a", bytes(50000, 1));
    dir.write("b", bytes(50000, 1));
    dir.write("c", bytes(5000, 2));
    dir.write("d", bytes(5000, 2));
    auto tree = std::make_shared<const Tree>(scan(dir));
    auto job = start_dupe_search(tree, DupeOptions{});
    ASSERT_TRUE(job.ok());
    auto progress = job->progress;
    auto report = std::move(*job).wait();
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->files.size(), 2u);
    EXPECT_EQ(report->candidates, 4u);
    EXPECT_EQ(report->bytes_read, 2 * 32768u + 2 * 50000u + 2 * 5000u);
    EXPECT_EQ(report->unreadable, 0u);
    std::vector<DupesProgress> msgs;
    for (auto& p : progress->drain()) msgs.push_back(std::get<DupesProgress>(p));
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.back(), (DupesProgress{DupePhase::Analyze, 0, 0, 0, 0}));
    for (size_t i = 1; i < msgs.size(); ++i)
        EXPECT_FALSE(msgs[i - 1].phase != DupePhase::Sizes && msgs[i].phase == DupePhase::Sizes);
}

TEST(DupeSearch, StartErrorAndCancel) {
    auto tree = std::make_shared<const Tree>();
    DupeOptions bad;
    bad.ignore_names = {"["};
    auto refused = start_dupe_search(tree, bad);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("invalid ignore pattern \"[\": ", 0), 0u);

    // Many candidates, cancelled at once: the job ends cancelled, its last message the counters at the stop.
    TempDir dir;
    for (int i = 0; i < 400; ++i) dir.write("f" + std::to_string(i), bytes(40000, 1));
    auto big = std::make_shared<const Tree>(scan(dir));
    auto job = start_dupe_search(big, DupeOptions{});
    ASSERT_TRUE(job.ok());
    job->request_cancel();
    auto progress = job->progress;
    auto r = std::move(*job).wait();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), JobError::Cancelled);
    auto msgs = progress->drain();
    ASSERT_FALSE(msgs.empty());
    auto last = std::get<DupesProgress>(msgs.back());
    EXPECT_LE(last.done, 400u);
}
