// Rescans and removals against a fresh scan, node by node: random small trees with files linked inside,
// outside and across folders, random edits on disk, then a rescan of the folder edited (or the removal of
// what a move took); after every round the tree must equal a scan of the whole tree made afresh.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "core/scan.h"
#include "core/tree.h"

namespace qorv {
namespace {

namespace fs = std::filesystem;

// Throws instead of using ASSERT, which returns from a void function and so cannot serve a
// constructor or a helper that returns a value. The message takes errno, so the tested call has to
// be the last one that set it.
void check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Writes real bytes at the end, so the file gains blocks as du counts them.
void append(const std::string& p, size_t size) {
    // O_CREAT with O_APPEND lets one call make a new file or grow an old one. A file reached
    // through one hard link grows under its other names too. Size 0 leaves an empty file.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    check(fd >= 0, "open " + p);
    const std::string bytes(size, 'x');
    check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write " + p);
    ::close(fd);
}

// The outside measure for the root total: -s gives one sum, -x stays on one file system and -B1
// counts allocated bytes. du counts a file with several hard links once. The result is 0 if du
// cannot start or prints no number.
uint64_t du_bytes(const std::string& p) {
    FILE* f = ::popen(("du -sx -B1 '" + p + "'").c_str(), "r");
    if (!f) return 0;
    unsigned long long v = 0;
    if (std::fscanf(f, "%llu", &v) != 1) v = 0;
    ::pclose(f);
    return v;
}

Tree scan(const std::string& root, std::optional<uint64_t> within_dev = std::nullopt) {
    ScanOptions o;
    o.roots = {root};
    auto r = scan_blocking(o, within_dev);
    if (!r) throw std::runtime_error("scan failed: " + r.error().text());
    return std::move(r).value();
}

// Depth first from node 0, going down only where the wanted path continues. The added slash keeps
// a search for /r/AB out of /r/A. Gives NO_NODE when no live node has the path.
NodeId find(const Tree& t, const std::string& path) {
    NodeId found = NO_NODE;
    std::vector<NodeId> stack{0};
    while (!stack.empty() && found == NO_NODE) {
        const NodeId id = stack.back();
        stack.pop_back();
        const std::string here = t.path(id);
        if (here == path) found = id;
        else if (id == 0 || path.starts_with(here + "/"))
            t.for_each_child(id, [&](NodeId c) { stack.push_back(c); });
    }
    return found;
}

// Every live node by path: kind, sizes, descendants and whether it is a counted link; and the counters.
using Row = std::tuple<int, uint64_t, uint64_t, uint32_t, bool>;
// Keyed by path, so two trees compare equal even if their node ids or child order differ.
std::map<std::string, Row> nodes_of(const Tree& t) {
    std::map<std::string, Row> out;
    std::vector<NodeId> stack{0};
    while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        const Node& n = t.node(id);
        out[t.path(id)] = {n.kind, n.disk_bytes, n.apparent_bytes, n.descendants, n.has(HARDLINK_COUNTED)};
        t.for_each_child(id, [&](NodeId c) { stack.push_back(c); });
    }
    return out;
}
KindCounts counters_of(const Tree& t) { return KindCounts{t.files, t.dirs, t.symlinks, t.others}; }

// The first path where two trees differ, for the message.
std::string first_difference(const std::map<std::string, Row>& got, const std::map<std::string, Row>& want) {
    auto text = [](const Row& r) {
        std::ostringstream s;
        s << "kind " << std::get<0>(r) << " disk " << std::get<1>(r) << " apparent " << std::get<2>(r) << " below "
          << std::get<3>(r) << (std::get<4>(r) ? " counted" : "");
        return s.str();
    };
    // The map is sorted and a folder's path sorts before the paths below it, so a wrong folder
    // total is named before the entry that caused it. The second loop finds what only the tree
    // has; an empty result means the trees are equal.
    for (const auto& [path, row] : want) {
        auto it = got.find(path);
        if (it == got.end()) return path + ": missing, a fresh scan has " + text(row);
        if (it->second != row) return path + ": " + text(it->second) + ", a fresh scan " + text(row);
    }
    for (const auto& [path, row] : got)
        if (!want.count(path)) return path + ": not on disk, the tree has " + text(row);
    return "";
}

// A folder on disk and the Tree meant to match it; each round changes the disk first and then
// updates the tree by a rescan or a removal. The seed fixes the numbers drawn, but they index
// directory listings whose order the file system decides, so the log keeps the real paths.
class World {
public:
    explicit World(unsigned seed) : rng_(seed) {
        char tmpl[] = "/tmp/qorv-rescan-model-XXXXXX";
        // mkdtemp writes the final name into its argument, hence the writable array.
        check(::mkdtemp(tmpl) != nullptr, "mkdtemp");
        base_ = fs::canonical(tmpl).string();
        root_ = base_ + "/root";
        // create_directory makes one level at a time, so parents stand before their children, and
        // the empty string makes the root itself first.
        for (const char* d : {"", "/A", "/A/x", "/A/y", "/B", "/B/z", "/C", "/C/x", "/C/x/w", "/D"})
            fs::create_directory(root_ + d);
        // Lies beside the root, not in it: the target of the symbolic links made later, whose
        // 40000 bytes would show up in the totals if a scan followed them.
        fs::create_directory(base_ + "/elsewhere");
        append(base_ + "/elsewhere/f", 40000);
        for (const std::string& d : dirs(root_))
            for (int k = pick(0, 3); k > 0; --k) append(d + "/" + fresh_name(), size());
        // Comes after the files, since add_link does nothing while the tree has none.
        for (int k = pick(3, 8); k > 0; --k) add_link(pick_of(dirs(root_)));
        tree_ = scan(root_);
        dev_ = tree_.scan_roots.at(0).dev;
    }
    ~World() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        fs::remove_all(base_, ec);
    }

    const std::string& root() const { return root_; }
    const Tree& tree() const { return tree_; }
    const std::vector<std::string>& log() const { return log_; }

    // One round: edits below one folder and its rescan, the move of one entry, or the rescan of a folder
    // replaced by a link.
    void round() {
        // 0 to 6 edits and rescans, 7 and 8 remove an entry, 9 turns a folder into a link: 70, 20
        // and 10 percent of rounds.
        const int what = pick(0, 9);
        if (what < 7) {
            const std::string folder = pick_of(dirs(root_));
            // Edits stay below the folder, yet a file edited here may have names outside it that
            // the rescan does not visit. The comparison after the round covers those names as
            // well.
            for (int k = pick(1, 3); k > 0; --k) edit_below(folder);
            rescan(folder);
        } else if (what < 9) {
            std::vector<std::string> all = entries(root_);
            if (all.empty()) return;
            const std::string gone = pick_of(all);
            log_.push_back("move " + gone);
            const NodeId node = find(tree_, gone);
            ASSERT_NE(node, NO_NODE) << gone;
            fs::remove_all(gone);
            // No scan here: the tree must correct its totals and link counting from what it
            // already holds.
            tree_.remove(node);
        } else {
            std::vector<std::string> folders = dirs(root_);
            folders.erase(folders.begin());  // not the root
            if (folders.empty()) return;
            const std::string folder = pick_of(folders);
            log_.push_back("folder to link " + folder);
            fs::remove_all(folder);
            fs::create_directory_symlink(base_ + "/elsewhere", folder);
            // The tree still has the old folder at this path, so its node is found, while the new
            // scan starts at a link.
            rescan(folder);
        }
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // Needs a non-empty list, since an empty one would ask for the range 0 to -1. The reference
    // points into the list, so a pick from a temporary must be copied or used in the same
    // statement.
    template <class T>
    const T& pick_of(const std::vector<T>& v) { return v[static_cast<size_t>(pick(0, static_cast<int>(v.size()) - 1))]; }
    // Names sort in no order of their making, so the first name of a file by path is any of them.
    std::string fresh_name() { return std::to_string(pick(10, 99)) + "_" + std::to_string(++made_); }
    // From 0 to 27576 bytes, mostly not a multiple of 4096, so disk and apparent sizes tend to
    // differ: 2 and 100 give 8292.
    size_t size() { return static_cast<size_t>(pick(0, 6)) * 4096 + static_cast<size_t>(pick(0, 3000)); }

    // The folders at and below `top` (links not followed), `top` first.
    static std::vector<std::string> dirs(const std::string& top) {
        std::vector<std::string> out{top};
        for (const auto& e : fs::recursive_directory_iterator(top))
            if (e.is_directory() && !e.is_symlink()) out.push_back(e.path().string());
        return out;
    }
    static std::vector<std::string> entries(const std::string& top) {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(top)) out.push_back(e.path().string());
        return out;
    }
    static std::vector<std::string> files(const std::string& top) {
        std::vector<std::string> out;
        // is_regular_file follows links, so without the second test an edit could reach
        // elsewhere/f through a link and change a file outside the root.
        for (const auto& e : fs::recursive_directory_iterator(top))
            if (e.is_regular_file() && !e.is_symlink()) out.push_back(e.path().string());
        return out;
    }

    // A new name in `folder` for any file of the tree.
    void add_link(const std::string& folder) {
        // Sources come from the whole tree, even when the new name goes into the folder being
        // edited; this is how files get names in several folders.
        const std::vector<std::string> all = files(root_);
        if (all.empty()) return;
        const std::string from = pick_of(all), to = folder + "/" + fresh_name();
        log_.push_back("link " + from + " as " + to);
        check(::link(from.c_str(), to.c_str()) == 0, "link " + to);
    }

    void edit_below(const std::string& folder) {
        const std::vector<std::string> mine = files(folder);
        // With no file below the folder only 0 and 1 can be drawn, a link or a new file. Otherwise
        // growing has two of the seven numbers.
        const int what = pick(0, mine.empty() ? 1 : 6);
        if (what == 0) {
            add_link(pick_of(dirs(folder)));
        } else if (what == 1) {
            const std::string p = pick_of(dirs(folder)) + "/" + fresh_name();
            log_.push_back("new " + p);
            append(p, size());
        } else {
            const std::string& f = pick_of(mine);
            if (what == 2 || what == 3) {
                log_.push_back("grow " + f);
                append(f, static_cast<size_t>(pick(1, 3)) * 4096);
            } else if (what == 4) {
                log_.push_back("shrink " + f);
                // Halves the file for all its names at once; 5001 bytes become 2500.
                check(::truncate(f.c_str(), static_cast<off_t>(fs::file_size(f) / 2)) == 0, "truncate " + f);
            } else if (what == 5) {
                log_.push_back("delete " + f);
                // Takes away one name. If others remain, the data stays on disk and has to be
                // counted at one of them, perhaps outside the rescanned folder.
                fs::remove(f);
            } else {
                log_.push_back("file to link " + f);
                fs::remove(f);
                fs::create_symlink(base_ + "/elsewhere/f", f);
            }
        }
    }

    void rescan(const std::string& folder) {
        log_.push_back("rescan " + folder);
        const NodeId node = find(tree_, folder);
        ASSERT_NE(node, NO_NODE) << folder;
        // A subfolder is scanned with the device of the first scan, the root without one, as in
        // the constructor.
        const Tree fresh = folder == root_ ? scan(folder) : scan(folder, dev_);
        // The graft is done on a copy and moved into place after it succeeds, so a failed one
        // leaves tree_ as it was.
        Tree grafted = tree_.copy_for_graft(fresh);
        ASSERT_EQ(grafted.replace_subtree(node, fresh), std::nullopt);
        tree_ = std::move(grafted);
    }

    std::mt19937 rng_;
    std::string base_, root_;
    Tree tree_;
    uint64_t dev_ = 0;
    // Never reset, so names stay unique even when the random prefix repeats, as in 42_7 and 42_8.
    unsigned made_ = 0;
    std::vector<std::string> log_;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "  " + l + "\n";
    return out;
}

TEST(RescanModel, EveryNodeEqualsAFreshScanAfterEachRound) {
    constexpr unsigned SEEDS = 24, ROUNDS = 20;
    for (unsigned seed = 1; seed <= SEEDS; ++seed) {
        World w(seed);
        for (unsigned round = 0; round < ROUNDS; ++round) {
            w.round();
            // A failed ASSERT inside round() leaves only that function, so the test has to stop
            // here itself.
            if (::testing::Test::HasFatalFailure()) return;
            const Tree whole = scan(w.root());
            const std::string diff = first_difference(nodes_of(w.tree()), nodes_of(whole));
            ASSERT_EQ(diff, "") << "seed " << seed << ", round " << round << ":\n" << joined(w.log());
            ASSERT_EQ(counters_of(w.tree()), counters_of(whole)) << "seed " << seed << ", round " << round;
        }
        // Both trees come from the same scanner and could share a mistake; du checks the final
        // total independently.
        EXPECT_EQ(w.tree().node(find(w.tree(), w.root())).disk_bytes, du_bytes(w.root())) << "seed " << seed;
    }
}

}  // namespace
}  // namespace qorv
