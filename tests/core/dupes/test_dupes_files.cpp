#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "core/dupes/files.h"
#include "core/dupes/search.h"
#include "core/scan.h"
#include "support/env.h"
#include "support/scanned.h"

using namespace qorv;
using namespace qorv::testing;
namespace fs = std::filesystem;

namespace {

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
    EXPECT_TRUE(is_bracket_error(bad.error().text())) << bad.error().text();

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
        dir.write("a/x", content(c.size, 1));
        dir.write("b/x", content(c.size, 1));
        Tree t = scan_folder(dir.str());
        Found r = run(t);
        EXPECT_EQ(r.stage.groups.size(), c.grouped ? 1u : 0u) << c.size;
        EXPECT_EQ(r.stage.candidates, c.grouped ? 2u : 0u) << c.size;
        EXPECT_EQ(r.bytes_read, c.bytes_read) << c.size;
        if (c.grouped) {
            EXPECT_EQ(r.stage.groups[0].size, c.size);
            EXPECT_EQ(r.stage.group_of[node_at(t, dir.str("a/x"))], 0u);
            EXPECT_EQ(r.stage.group_of.size(), t.nodes.size());
        }
    }
}

// The full hash covers the whole file: a difference in the middle splits the copies, also one past
// the first of its 1 MiB reads.
TEST(FindDuplicates, SameEdgesDifferentMiddleFallApart) {
    struct Case {
        size_t size;
        size_t differs_at;
    };
    for (const Case& c : {Case{100000, 50000}, Case{3 << 20, 2 << 20}}) {
        SCOPED_TRACE(c.size);
        TempDir dir;
        std::string a = content(c.size, 3), b = a;
        b[c.differs_at] ^= 1;
        dir.write("a", a);
        dir.write("b", b);
        dir.write("c", a);
        Found r = run(scan_folder(dir.str()));
        ASSERT_EQ(r.paths.size(), 1u);
        EXPECT_EQ(r.paths[0], (std::vector<std::string>{dir.str("a"), dir.str("c")}));
        EXPECT_EQ(r.bytes_read, 3 * 32768u + 3 * c.size);
    }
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
        for (auto n : {"1", "2", "3"}) dir.write(n, content(c.size, 9));
        Tree t = scan_folder(dir.str());
        c.change(dir.str("3"));
        Found r = run(t);
        EXPECT_EQ(r.unreadable, 1u) << c.name;
        ASSERT_EQ(r.paths.size(), 1u) << c.name;
        EXPECT_EQ(r.paths[0].size(), c.group_size) << c.name;
    }
    // With one other copy left, nothing is grouped.
    TempDir dir;
    dir.write("1", content(5000, 2));
    dir.write("2", content(5000, 2));
    Tree t = scan_folder(dir.str());
    fs::resize_file(dir.str("2"), 4999);
    Found r = run(t);
    EXPECT_TRUE(r.paths.empty());
    EXPECT_EQ(r.unreadable, 1u);
}

TEST(FindDuplicates, HardLinksIgnoredNamesAndInvalidUtf8) {
    TempDir dir;
    dir.write("a", content(8000, 4));
    fs::create_hard_link(dir.str("a"), dir.str("a-link"));
    dir.write("t/Thumbs.db", content(9000, 5));
    dir.write("u/Thumbs.db", content(9000, 5));
    dir.write("n\xff\xfe", content(7000, 6));
    dir.write("m", content(7000, 6));
    Found r = run(scan_folder(dir.str()));
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_EQ(r.paths[0], (std::vector<std::string>{dir.str("m"), dir.str("n\xff\xfe")}));

    DupeOptions all;
    all.ignore_names = {"*"};
    EXPECT_EQ(run(scan_folder(dir.str()), all).stage.candidates, 0u);
}

// A name whose file has other names in the scan frees nothing: the group says which, and counts it out.
TEST(FindDuplicates, MembersKnowTheirOtherNames) {
    TempDir dir;
    dir.write("Videos/clips/clip1.mp4", content(9000, 7));
    fs::create_directories(dir.str("Desktop"));
    fs::create_hard_link(dir.str("Videos/clips/clip1.mp4"), dir.str("Desktop/clip1-hardlink.mp4"));
    dir.write("Backup/clip1.mp4", content(9000, 7));
    const Tree t = scan_folder(dir.str());
    Found r = run(t);
    ASSERT_EQ(r.stage.groups.size(), 1u);
    const FileGroup& g = r.stage.groups[0];
    ASSERT_EQ(g.members.size(), 2u);
    ASSERT_EQ(g.other_names.size(), 1u);
    const NodeId linked = g.other_names[0].first, other = g.other_names[0].second;
    std::set<std::string> names{t.path(linked), t.path(other)};
    EXPECT_EQ(names, (std::set<std::string>{dir.str("Videos/clips/clip1.mp4"), dir.str("Desktop/clip1-hardlink.mp4")}));
    EXPECT_TRUE(g.has_other_names(linked));
    EXPECT_FALSE(g.has_other_names(node_at(t, dir.str("Backup/clip1.mp4"))));
    EXPECT_EQ(g.savings(), g.disk_size);  // keeping the linked one frees the real copy

    FileGroup both = g;  // two members that each have another name free nothing
    both.other_names.emplace_back(node_at(t, dir.str("Backup/clip1.mp4")), 0);
    std::sort(both.other_names.begin(), both.other_names.end());
    EXPECT_EQ(both.savings(), 0u);
}

// A dense and a sparse copy of the same bytes hold different blocks: each frees its own, whichever the
// walk met first.
TEST(FindDuplicates, EachCopyFreesItsOwnBlocks) {
    constexpr off_t MiB = 1 << 20;
    TempDir dir;
    const std::string zeros(static_cast<size_t>(4 * MiB), '\0');
    dir.write("a-dense", zeros);
    dir.write("b-dense", zeros);
    // The same 4 MiB of zeros, the first half written, the second a hole.
    const int fd = ::open(dir.str("c-sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, zeros.data(), static_cast<size_t>(2 * MiB)), 2 * MiB);
    ASSERT_EQ(::ftruncate(fd, 4 * MiB), 0);
    ::close(fd);
    struct stat dense, sparse;
    ASSERT_EQ(::stat(dir.str("a-dense").c_str(), &dense), 0);
    ASSERT_EQ(::stat(dir.str("c-sparse").c_str(), &sparse), 0);
    if (sparse.st_blocks >= dense.st_blocks) GTEST_SKIP() << "this file system keeps no holes";

    const Tree t = scan_folder(dir.str());
    Found r = run(t);
    ASSERT_EQ(r.stage.groups.size(), 1u);
    const FileGroup& g = r.stage.groups[0];
    ASSERT_EQ(g.members.size(), 3u);
    const NodeId a = node_at(t, dir.str("a-dense")), b = node_at(t, dir.str("b-dense")), c = node_at(t, dir.str("c-sparse"));
    const uint64_t dense_bytes = static_cast<uint64_t>(dense.st_blocks) * 512, sparse_bytes = static_cast<uint64_t>(sparse.st_blocks) * 512;
    EXPECT_EQ(g.disk_of(a), dense_bytes);
    EXPECT_EQ(g.disk_of(c), sparse_bytes);
    EXPECT_EQ(g.freed_by([&](NodeId n) { return n == c; }), sparse_bytes);
    EXPECT_EQ(g.freed_by([&](NodeId n) { return n == b || n == c; }), dense_bytes + sparse_bytes);
    EXPECT_EQ(g.savings(), dense_bytes + dense_bytes);  // the sparse copy stays
}

// The bytes done of the full hashes move while a large file is read, not only once it is hashed.
TEST(HashAll, FullHashBytesMoveAsTheyAreRead) {
    constexpr size_t SIZE = 96u << 20;
    TempDir dir;
    dir.write("big", std::string(SIZE, 'q'));
    const std::vector<dupes::Candidate> one{{dir.str("big"), SIZE, 1}};
    DupeCounters counters;
    std::atomic<bool> cancel{false}, done{false};
    std::thread hashing([&] {
        dupes::hash_all(one, cancel, counters, dupes::HashKind::Full);
        done = true;
    });
    bool seen_between = false;
    while (!done) {
        const uint64_t now = counters.bytes_done.load();
        seen_between = seen_between || (now > 0 && now < SIZE);
    }
    hashing.join();
    EXPECT_TRUE(seen_between);
    EXPECT_EQ(counters.bytes_done.load(), SIZE);
    EXPECT_EQ(counters.bytes_read.load(), SIZE);
}

// Which of a file's names the scan credits follows name order, not the ignore list: a copy whose other
// name is ignored is found whether that name sorts before it or after, and frees nothing while it stays.
TEST(FindDuplicates, IgnoredLinkNameHidesNoCopy) {
    for (const char* ignored : {"A/desktop.ini", "Z/desktop.ini", "A/Thumbs.db"}) {
        SCOPED_TRACE(ignored);
        TempDir dir;
        dir.write("Pics/photo.jpg", content(9000, 8));
        fs::create_directories(fs::path(dir.str(ignored)).parent_path());
        fs::create_hard_link(dir.str("Pics/photo.jpg"), dir.str(ignored));
        dir.write("Backup/photo.jpg", content(9000, 8));
        const Tree t = scan_folder(dir.str());
        Found r = run(t);
        ASSERT_EQ(r.paths.size(), 1u);
        EXPECT_EQ(r.paths[0], (std::vector<std::string>{dir.str("Backup/photo.jpg"), dir.str("Pics/photo.jpg")}));
        const FileGroup& g = r.stage.groups[0];
        const NodeId linked = node_at(t, dir.str("Pics/photo.jpg"));
        EXPECT_EQ(g.other_names, (std::vector<std::pair<NodeId, NodeId>>{{linked, node_at(t, dir.str(ignored))}}));
        EXPECT_EQ(g.disk_size, t.node(node_at(t, dir.str("Backup/photo.jpg"))).disk_bytes);
        EXPECT_GT(g.disk_size, 0u);
        EXPECT_EQ(g.savings(), g.disk_size);
    }
}

// Standalone before embedded, paths by component; equal savings by hash.
TEST(FindDuplicates, MemberAndGroupOrder) {
    TempDir dir;
    write_all(dir, {{"d/a-b/x", 6000, 1}, {"d/a/x", 6000, 1}, {"keep/x", 6000, 1}, {"p/y", 6000, 2}, {"q/y", 6000, 2}});
    DupeOptions opts;
    opts.rules = RiskRules{};
    opts.rules.names = {"keep"};
    Found r = run(scan_folder(dir.str()), opts);
    ASSERT_EQ(r.paths.size(), 2u);
    const auto& three = r.paths[0].size() == 3 ? r.paths[0] : r.paths[1];
    EXPECT_EQ(three, (std::vector<std::string>{dir.str("d/a/x"), dir.str("d/a-b/x"), dir.str("keep/x")}));
    EXPECT_EQ(r.stage.groups[0].members.size(), 3u);  // larger savings first
    EXPECT_EQ(r.stage.groups[0].members[2].cls, CopyClass::Embedded);

    TempDir same;
    write_all(same, {{"a1", 6000, 1}, {"a2", 6000, 1}, {"b1", 6000, 2}, {"b2", 6000, 2}});
    Found s = run(scan_folder(same.str()));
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
    write_all(dir, {{"a", 50000, 1}, {"b", 50000, 1}, {"c", 5000, 2}, {"d", 5000, 2}});
    auto tree = std::make_shared<const Tree>(scan_folder(dir.str()));
    // The stage hook (the benchmark's timer) sees both stages start and the end, in order.
    std::vector<DupeStage> stages;
    auto job = start_dupe_search(tree, DupeOptions{}, [&stages](DupeStage s) { stages.push_back(s); });
    ASSERT_TRUE(job.ok());
    auto progress = job->progress;
    auto report = std::move(*job).wait();
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(stages, (std::vector<DupeStage>{DupeStage::Files, DupeStage::Folders, DupeStage::Done}));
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
    EXPECT_TRUE(is_bracket_error(refused.error().text()));

    // Many candidates, cancelled at once: the job ends cancelled, its last message the counters at the stop.
    TempDir dir;
    for (int i = 0; i < 400; ++i) dir.write("f" + std::to_string(i), content(40000, 1));
    auto big = std::make_shared<const Tree>(scan_folder(dir.str()));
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

// Cancelled in the middle of two 8 GiB full hashes (sparse files, read as zeros): each hash stops at
// its next read instead of reading on to the end, so no file of the phase is finished or counted.
TEST(DupeSearch, CancelReachesARunningFullHash) {
    constexpr uint64_t SIZE = uint64_t{8} << 30;
    TempDir dir;
    for (auto n : {"a", "b"}) {
        UniqueFd fd(::open(dir.str(n).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(fd.valid());
        ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(SIZE)), 0);
    }
    auto tree = std::make_shared<const Tree>(scan_folder(dir.str()));
    auto job = start_dupe_search(tree, DupeOptions{});
    ASSERT_TRUE(job.ok());
    auto progress = job->progress;
    std::optional<DupesProgress> last;
    auto drain = [&] {
        for (auto& p : progress->drain()) last = std::get<DupesProgress>(p);
    };
    // The ticker tells when the full hashes are under way.
    while (!job->is_finished() && !(last && last->phase == DupePhase::Full)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        drain();
    }
    ASSERT_TRUE(last && last->phase == DupePhase::Full) << "the search ended before its full hashes";
    job->request_cancel();
    auto r = std::move(*job).wait();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), JobError::Cancelled);
    drain();
    EXPECT_EQ(last->phase, DupePhase::Full);
    EXPECT_EQ(last->bytes_total, 2 * SIZE);
    EXPECT_EQ(last->done, 0u);
    EXPECT_LT(last->bytes_done, SIZE);
}
