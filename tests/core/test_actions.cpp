#include "core/actions.h"
#include "core/clean/sys_measure.h"
#include "core/scan.h"
#include "core/text.h"
#include "core/trash.h"
#include "support/env.h"
#include "support/rerun.h"
#include "support/trash_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using qorv::ActionError;
using qorv::ErrorKind;
using qorv::move_to_trash;
using namespace std::string_literals;
namespace fs = std::filesystem;
using qorv::testing::make_trashable_temp_dir;
using qorv::testing::TrashHome;

namespace {

constexpr const char* FIXTURE_ENV = "QORV_ACTIONS_PERMISSION_FIXTURE";
constexpr const char* TRASH_PREFIX = "Error during a `trash` operation: ";

const auto* const trash_home = ::testing::AddGlobalTestEnvironment(new TrashHome("actions"));

bool exists_no_follow(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

void write_file(const std::string& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
}

std::string read_file(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The item as a scan of root would have seen it now; a missing one as a file of no known size.
qorv::TrashItem seen(const std::string& root, const std::string& rel) {
    qorv::TrashItem item{root + "/" + rel, root, {}, qorv::Kind::File, std::nullopt};
    for (size_t pos = 0; pos <= rel.size();) {
        const size_t slash = std::min(rel.find('/', pos), rel.size());
        item.names.push_back(rel.substr(pos, slash - pos));
        pos = slash + 1;
    }
    struct stat st;
    if (lstat(item.path.c_str(), &st) == 0) {
        item.kind = S_ISDIR(st.st_mode) ? qorv::Kind::Dir : S_ISREG(st.st_mode) ? qorv::Kind::File
                  : S_ISLNK(st.st_mode) ? qorv::Kind::Symlink : qorv::Kind::Other;
        if (item.kind == qorv::Kind::File) item.size = static_cast<uint64_t>(st.st_size);
    }
    return item;
}

// How the trash info records a path: RFC 3986 escapes, '/' kept.
std::string uri_escaped(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

class MoveToTrash : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = TrashHome::base() + "/work-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(work_);
    }
    std::string work(const std::string& name) const { return work_ + "/" + name; }
    qorv::TrashItem seen(const std::string& rel) const { return ::seen(work_, rel); }
    static std::string trashed(const std::string& name) { return TrashHome::base() + "/data/Trash/files/" + name; }
    static std::string info(const std::string& name) {
        return TrashHome::base() + "/data/Trash/info/" + name + ".trashinfo";
    }
    // The item sits in the trash with an info record naming where it came from.
    static void expect_in_trash(const std::string& name, const std::string& original) {
        EXPECT_TRUE(exists_no_follow(trashed(name))) << name;
        const std::string record = read_file(info(name));
        EXPECT_NE(record.find("[Trash Info]"), std::string::npos) << record;
        EXPECT_NE(record.find("\nPath=" + uri_escaped(original) + "\n"), std::string::npos) << record;
        EXPECT_NE(record.find("\nDeletionDate="), std::string::npos) << record;
    }

    std::string work_;
};

TEST_F(MoveToTrash, MovesAFileIntoTheHomeTrash) {
    write_file(work("a.txt"), "alpha");
    auto r = move_to_trash({seen("a.txt")});
    ASSERT_TRUE(r.ok()) << qorv::debug_string(r);
    EXPECT_FALSE(exists_no_follow(work("a.txt")));
    expect_in_trash("a.txt", work("a.txt"));
    EXPECT_EQ(read_file(trashed("a.txt")), "alpha");
}

TEST_F(MoveToTrash, EmptyListSucceedsAndTouchesNothing) {
    write_file(work("stay"), "x");
    EXPECT_TRUE(move_to_trash({}).ok());
    EXPECT_TRUE(exists_no_follow(work("stay")));
}

TEST_F(MoveToTrash, MissingPathIsNotFound) {
    auto r = move_to_trash({seen("gone")});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), (ActionError{work("gone"), ErrorKind::NotFound, "No such file or directory (os error 2)"}));
}

TEST_F(MoveToTrash, SymlinkIsMovedAsTheLink) {
    write_file(work("target"), "kept");
    ASSERT_EQ(symlink("target", work("link").c_str()), 0);
    auto r = move_to_trash({seen("link")});
    ASSERT_TRUE(r.ok()) << qorv::debug_string(r);
    EXPECT_FALSE(exists_no_follow(work("link")));
    EXPECT_EQ(read_file(work("target")), "kept");
    struct stat st;
    ASSERT_EQ(lstat(trashed("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(fs::read_symlink(trashed("link")), "target");
    expect_in_trash("link", work("link"));
}

TEST_F(MoveToTrash, DanglingSymlinkPassesTheCheck) {
    ASSERT_EQ(symlink("nowhere", work("dangling").c_str()), 0);
    auto r = move_to_trash({seen("dangling")});
    ASSERT_TRUE(r.ok()) << qorv::debug_string(r);
    EXPECT_FALSE(exists_no_follow(work("dangling")));
    expect_in_trash("dangling", work("dangling"));
}

TEST_F(MoveToTrash, DirectoryGoesWithItsContents) {
    fs::create_directories(work("proj/sub"));
    write_file(work("proj/sub/f"), "deep");
    write_file(work("proj/top"), "top");
    auto r = move_to_trash({seen("proj")});
    ASSERT_TRUE(r.ok()) << qorv::debug_string(r);
    EXPECT_FALSE(exists_no_follow(work("proj")));
    expect_in_trash("proj", work("proj"));
    EXPECT_EQ(read_file(trashed("proj/sub/f")), "deep");
    EXPECT_EQ(read_file(trashed("proj/top")), "top");
}

TEST_F(MoveToTrash, NameThatIsNotUtf8) {
    const std::string name = "caf\xe9 \xff.bin";
    write_file(work(name), "raw");
    auto r = move_to_trash({seen(name)});
    ASSERT_TRUE(r.ok()) << qorv::debug_string(r);
    EXPECT_FALSE(exists_no_follow(work(name)));
    expect_in_trash(name, work(name));
    EXPECT_EQ(read_file(trashed(name)), "raw");
}

TEST_F(MoveToTrash, RelativePathIsResolvedAgainstTheWorkingDirectory) {
    write_file(work("rel.txt"), "r");
    const fs::path before = fs::current_path();
    fs::current_path(work_);
    auto r = move_to_trash({qorv::TrashItem{"rel.txt", ".", {"rel.txt"}, qorv::Kind::File, 1}});
    fs::current_path(before);
    ASSERT_TRUE(r.ok()) << qorv::debug_string(r);
    EXPECT_FALSE(exists_no_follow(work("rel.txt")));
    expect_in_trash("rel.txt", work("rel.txt"));
}

TEST_F(MoveToTrash, StopsAtTheFirstFailure) {
    write_file(work("one"), "1");
    write_file(work("three"), "3");
    auto r = move_to_trash({seen("one"), seen("two"), seen("three")});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().path, work("two"));
    EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
    EXPECT_FALSE(exists_no_follow(work("one")));
    expect_in_trash("one", work("one"));
    EXPECT_TRUE(exists_no_follow(work("three")));
    EXPECT_FALSE(exists_no_follow(trashed("three")));
}

TEST_F(MoveToTrash, CheckFailuresKeepTheSystemErrorText) {
    write_file(work("file"), "f");
    ASSERT_EQ(symlink("loop", work("loop").c_str()), 0);
    struct Row {
        qorv::TrashItem item;
        ErrorKind kind;
        std::string detail;
    };
    const std::vector<Row> rows = {
        {seen("file/child"), ErrorKind::Changed, ""},  // the scan saw a folder there
        {seen("loop/child"), ErrorKind::Changed, ""},
        {seen(std::string(300, 'n')), ErrorKind::Other, "File name too long (os error 36)"},
        {qorv::TrashItem{"", "", {}, qorv::Kind::Dir, std::nullopt}, ErrorKind::NotFound,
         "No such file or directory (os error 2)"},
    };
    for (const Row& row : rows) {
        auto r = move_to_trash({row.item});
        ASSERT_FALSE(r.ok()) << row.item.path;
        EXPECT_EQ(r.error().kind, row.kind);
        EXPECT_EQ(r.error().path, row.item.path);
        EXPECT_EQ(r.error().detail, row.detail);
    }
    EXPECT_TRUE(exists_no_follow(work("file")));
}

// The item is not what the scan saw: nothing moves, whatever now stands at its path.
TEST_F(MoveToTrash, ChangedItemIsRefused) {
    fs::create_directories(work("scanned/dir"));
    write_file(work("scanned/dir/f.bin"), "scanned");
    fs::create_directories(work("elsewhere/dir"));
    write_file(work("elsewhere/dir/f.bin"), "other");
    const qorv::TrashItem file = seen("scanned/dir/f.bin"), dir = seen("scanned/dir");

    struct Row {
        const char* what;
        std::function<void()> change;
        qorv::TrashItem item;
    };
    const Row rows[] = {
        // A folder above the item replaced by a link to another folder holding a file of the same name.
        {"link on the way",
         [&] {
             fs::rename(work("scanned"), work("scanned.old"));
             fs::create_directory_symlink(work("elsewhere"), work("scanned"));
         },
         file},
        {"file of another size", [&] { write_file(work("scanned/dir/f.bin"), "longer now"); }, file},
        {"folder turned file",
         [&] {
             fs::remove_all(work("scanned/dir"));
             write_file(work("scanned/dir"), "x");
         },
         dir},
        {"file turned link",
         [&] {
             fs::remove(work("scanned/dir/f.bin"));
             fs::create_symlink(work("elsewhere/dir/f.bin"), work("scanned/dir/f.bin"));
         },
         file},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(work("scanned"));
        fs::remove_all(work("scanned.old"));
        fs::create_directories(work("scanned/dir"));
        write_file(work("scanned/dir/f.bin"), "scanned");
        row.change();
        auto r = move_to_trash({row.item});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), (ActionError{row.item.path, ErrorKind::Changed, ""}));
        EXPECT_EQ(read_file(work("elsewhere/dir/f.bin")), "other");
        EXPECT_FALSE(exists_no_follow(trashed("f.bin")));
        EXPECT_FALSE(exists_no_follow(trashed("dir")));
    }
}

TEST_F(MoveToTrash, OtherFileSystemOnTheWayIsChanged) {
    // /proc is its own file system on every Linux system; a scan of / would never have entered it.
    qorv::TrashItem item{"/proc/self", "/", {"proc", "self"}, qorv::Kind::Symlink, std::nullopt};
    auto r = move_to_trash({item});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Changed);
}

// A C string would name a shorter path, whichever text carries the NUL.
TEST_F(MoveToTrash, PathWithNulByteIsRefusedNotShortened) {
    write_file(work("victim"), "v");
    struct Row {
        const char* what;
        std::function<void(qorv::TrashItem&)> add_nul;
    };
    const Row rows[] = {
        {"path and last name",
         [](qorv::TrashItem& i) {
             i.names.back() += "\0.bak"s;
             i.path += "\0.bak"s;
         }},
        {"last name only", [](qorv::TrashItem& i) { i.names.back() += "\0.bak"s; }},
        {"root only", [](qorv::TrashItem& i) { i.root += "\0/x"s; }},
        {"path only", [](qorv::TrashItem& i) { i.path += "\0.bak"s; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        qorv::TrashItem item = seen("victim");
        row.add_nul(item);
        auto r = move_to_trash({item});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().path, item.path);
        EXPECT_EQ(r.error().kind, ErrorKind::Other);
        EXPECT_TRUE(exists_no_follow(work("victim")));
    }
}

TEST_F(MoveToTrash, TrashServiceFailureIsOtherWithItsDescription) {
    // A plain file where the trash folder belongs: the service cannot create its folders.
    write_file(work("doomed"), "d");
    const std::string trash = TrashHome::base() + "/data/Trash";
    const std::string saved = TrashHome::base() + "/data/Trash.saved";
    const bool had_trash = exists_no_follow(trash);
    if (had_trash) fs::rename(trash, saved);
    write_file(trash, "not a folder");
    auto r = move_to_trash({seen("doomed")});
    fs::remove(trash);
    if (had_trash) fs::rename(saved, trash);

    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().path, work("doomed"));
    EXPECT_EQ(r.error().kind, ErrorKind::Other);
    EXPECT_EQ(r.error().detail.rfind(TRASH_PREFIX, 0), 0u) << r.error().detail;
    EXPECT_GT(r.error().detail.size(), std::string(TRASH_PREFIX).size());
    EXPECT_TRUE(exists_no_follow(work("doomed")));
}

// A root given with ".." after a link: the kernel's parent of the link's target, not the text's.
TEST_F(MoveToTrash, DotDotAfterALinkIsTheKernels) {
    fs::create_directories(work("data/projects/work"));
    fs::create_directories(work("data/projects/Downloads"));
    write_file(work("data/projects/Downloads/scanned"), "s");
    fs::create_directories(work("home/Downloads"));
    write_file(work("home/Downloads/mine"), "m");
    fs::create_directory_symlink(work("data/projects/work"), work("home/work"));
    const std::string root = work("home/work/..");
    qorv::TrashItem item{root + "/Downloads", root, {"Downloads"}, qorv::Kind::Dir, std::nullopt};
    auto r = move_to_trash({item});
    ASSERT_TRUE(r.ok()) << qorv::debug_string(r);
    EXPECT_EQ(read_file(work("home/Downloads/mine")), "m");
    EXPECT_FALSE(exists_no_follow(work("data/projects/Downloads")));
    expect_in_trash("Downloads", work("data/projects/Downloads"));
    EXPECT_EQ(read_file(trashed("Downloads/scanned")), "s");
}

// A relative XDG_DATA_HOME is no base folder: the trash in the home takes the item, not one below the
// working folder that no trash view shows.
TEST_F(MoveToTrash, RelativeDataHomeIsIgnored) {
    const std::string home = work("home");
    fs::create_directories(home);
    write_file(work("doc"), "d");
    const fs::path before = fs::current_path();
    fs::current_path(work_);
    qorv::testing::ScopedEnv env;
    env.set("HOME", home).set("XDG_DATA_HOME", "share").unset("FLATPAK_ID");
    auto r = move_to_trash({seen("doc")});
    fs::current_path(before);
    ASSERT_TRUE(r.ok()) << qorv::debug_string(r);
    EXPECT_FALSE(exists_no_follow(work("share")));
    EXPECT_EQ(read_file(home + "/.local/share/Trash/files/doc"), "d");
    EXPECT_NE(read_file(home + "/.local/share/Trash/info/doc.trashinfo").find("\nPath=" + uri_escaped(work("doc")) + "\n"),
              std::string::npos);
}

// A folder on the way exchanged for a link to the home after the re-check: the move still takes the item
// the re-check opened, and nothing behind the link.
TEST_F(MoveToTrash, AncestorSwappedForALinkAfterTheCheck) {
    fs::create_directories(work("scanned/dir"));
    write_file(work("scanned/dir/f.bin"), "scanned");
    fs::create_directories(work("home/dir"));
    write_file(work("home/dir/f.bin"), "the user's own");
    const qorv::TrashItem item = seen("scanned/dir/f.bin");
    qorv::testing::set_trash_seam([&](const qorv::TrashItem&) {
        fs::rename(work("scanned"), work("scanned.old"));
        fs::create_directory_symlink(work("home"), work("scanned"));
    });
    auto r = move_to_trash({item});
    qorv::testing::set_trash_seam({});
    ASSERT_TRUE(r.ok()) << qorv::debug_string(r);
    EXPECT_EQ(read_file(work("home/dir/f.bin")), "the user's own");
    EXPECT_EQ(read_file(trashed("f.bin")), "scanned");
    EXPECT_FALSE(exists_no_follow(work("scanned.old/dir/f.bin")));
}

TEST_F(MoveToTrash, RootItemOfAnotherKindIsChanged) {
    struct Row {
        const char* what;
        qorv::Kind seen_as;
        std::function<void(const std::string&)> make;
    };
    const Row rows[] = {
        {"folder where a file was", qorv::Kind::File, [](const std::string& p) { fs::create_directories(p + "/x"); }},
        {"file where a folder was", qorv::Kind::Dir, [](const std::string& p) { write_file(p, "f"); }},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string root = work("root" + std::to_string(n++));
        row.make(root);
        auto r = move_to_trash({qorv::TrashItem{root, root, {}, row.seen_as, std::nullopt}});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, ErrorKind::Changed);
    }
    // The same kind goes.
    const std::string root = work("rootfile");
    write_file(root, "12345");
    auto r = move_to_trash({qorv::TrashItem{root, root, {}, qorv::Kind::File, 5}});
    ASSERT_TRUE(r.ok()) << qorv::debug_string(r);
    expect_in_trash("rootfile", root);
}

// What the caller saw of the item against what stands there now: each half of the identity counts.
TEST_F(MoveToTrash, ItemOfAnotherIdentityIsChanged) {
    struct Row {
        const char* what;
        bool replace;  // a new file of the same size takes the name, the old one kept alive elsewhere
        std::function<void(qorv::TrashItem&)> seen_as;
    };
    const Row rows[] = {
        {"another inode", true, [](qorv::TrashItem&) {}},
        // The installers' move carries only the pair it saw.
        {"id only: another inode", true, [](qorv::TrashItem& i) { i.ident.reset(); }},
        {"same inode on another device", false, [](qorv::TrashItem& i) { i.id->dev += 1; }},
        {"identity: another inode", true, [](qorv::TrashItem& i) { i.id.reset(); }},
        {"identity: same inode on another device", false,
         [](qorv::TrashItem& i) {
             i.id.reset();
             i.ident->dev += 1;
         }},
        {"identity: same inode, born at another time", false,
         [](qorv::TrashItem& i) {
             i.id.reset();
             i.ident->born += 1;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(work("f"));
        fs::remove(work("f.old"));
        write_file(work("f"), "same size");
        qorv::TrashItem item = seen("f");
        struct stat st;
        qorv::Identity id;
        ASSERT_TRUE(qorv::stat_identity(AT_FDCWD, work("f").c_str(), AT_SYMLINK_NOFOLLOW, st, id));
        item.id = qorv::DirId{id.dev, id.ino};
        item.ident = id;
        row.seen_as(item);
        if (row.replace) {
            // The old file stays alive under another name, so the new "f" cannot be handed its freed inode.
            fs::rename(work("f"), work("f.old"));
            write_file(work("f"), "same size");
        }
        auto r = move_to_trash({item});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), (ActionError{item.path, ErrorKind::Changed, ""}));
        EXPECT_TRUE(exists_no_follow(work("f")));
    }
    // The same identity goes.
    qorv::TrashItem item = seen("f");
    struct stat st;
    qorv::Identity id;
    ASSERT_TRUE(qorv::stat_identity(AT_FDCWD, work("f").c_str(), AT_SYMLINK_NOFOLLOW, st, id));
    item.id = qorv::DirId{id.dev, id.ino};
    item.ident = id;
    auto r = move_to_trash({item});
    ASSERT_TRUE(r.ok()) << qorv::debug_string(r);
}

// The node of a scanned tree at root/rel.
qorv::NodeId node_at(const qorv::Tree& t, const std::string& path) {
    for (qorv::NodeId i = 1; i < t.size(); ++i)
        if (t.path(i) == path) return i;
    ADD_FAILURE() << "no node " << path;
    return 0;
}

qorv::Tree scanned(const std::string& root) {
    qorv::ScanOptions o;
    o.roots = {root};
    auto t = qorv::scan_blocking(o);
    if (!t) throw std::runtime_error(t.error().text());
    return std::move(t).value();
}

// A move from the tree takes what the scan saw or nothing: an entry put in the place of the one scanned,
// the root's included, or a link put into the root's path, is refused, whatever the names and sizes say.
TEST_F(MoveToTrash, MoveFromTheTreeTakesOnlyWhatWasScanned) {
    struct Row {
        const char* what;
        std::string scan_root;  // below work(), as given to the scan
        std::string rel;        // the item below it; empty: the root itself
        std::function<void()> change;
        bool moves;
        std::string kept;       // below work(): left where it is
    };
    // The same names and sizes in a new folder; the old one kept alive, so the new one cannot get its inode.
    auto fresh_folder = [this](const std::string& rel) {
        fs::rename(work(rel), work(rel + ".old"));
        fs::create_directories(work(rel + "/F"));
        write_file(work(rel + "/work"), "12345678");
        write_file(work(rel + "/F/work"), "12345678");
    };
    const Row rows[] = {
        {"folder renamed away and a new one made", "P", "F", [&] { fresh_folder("P/F"); },
         false, "P/F/work"},
        {"file replaced by one of the same size", "P", "F/work",
         [this] {
             fs::rename(work("P/F/work"), work("P/work.old"));
             write_file(work("P/F/work"), "87654321");
         },
         false, "P/F/work"},
        {"root replaced", "P", "F", [&] { fresh_folder("P"); }, false, "P/F/work"},
        {"root itself replaced", "P", "", [&] { fresh_folder("P"); }, false, "P/F/work"},
        {"root replaced, the folder scanned moved into the new one", "P", "F",
         [this] {
             fs::rename(work("P"), work("P.old"));
             fs::create_directories(work("P"));
             fs::rename(work("P.old/F"), work("P/F"));
         },
         false, "P/F/work"},
        {"link put into the root's path", "P", "F",
         [this] {
             fs::rename(work("P"), work("P.old"));
             fs::create_directories(work("Q/F"));
             write_file(work("Q/F/work"), "12345678");
             fs::create_directory_symlink(work("Q"), work("P"));
         },
         false, "Q/F/work"},
        // The root was scanned through a link: the move reaches the folder scanned, not the link's new one.
        {"root's link repointed", "L", "F",
         [this] {
             fs::create_directories(work("Q/F"));
             write_file(work("Q/F/work"), "12345678");
             fs::remove(work("L"));
             fs::create_directory_symlink(work("Q"), work("L"));
         },
         true, "Q/F/work"},
        {"root's link repointed, the root itself", "L", "",
         [this] {
             fs::create_directories(work("Q/F"));
             write_file(work("Q/F/work"), "12345678");
             fs::remove(work("L"));
             fs::create_directory_symlink(work("Q"), work("L"));
         },
         true, "Q/F/work"},
        // A folder whose contents changed is still the folder scanned.
        {"file added inside", "P", "F", [this] { write_file(work("P/F/new"), "n"); }, true, "P"},
        {"unchanged", "P", "F/work", [] {}, true, "P/F"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const char* d : {"P", "P.old", "Q", "L"}) fs::remove_all(work(d));
        fs::create_directories(work("P/F"));
        write_file(work("P/F/work"), "12345678");
        fs::create_directory_symlink(work("P"), work("L"));
        const qorv::Tree tree = scanned(work(row.scan_root));
        const std::string display = row.rel.empty() ? work(row.scan_root) : work(row.scan_root) + "/" + row.rel;
        const qorv::TrashItem item = qorv::trash_item(tree, node_at(tree, display));
        ASSERT_TRUE(item.ident.has_value());
        ASSERT_TRUE(item.root_ident.has_value());
        row.change();
        auto r = move_to_trash({item});
        if (row.moves) {
            ASSERT_TRUE(r.ok()) << qorv::debug_string(r);
            EXPECT_FALSE(exists_no_follow(work("P/" + row.rel)));
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), (ActionError{item.path, ErrorKind::Changed, ""}));
        }
        EXPECT_TRUE(exists_no_follow(work(row.kept))) << row.kept;
    }
}

// A name too long for its information file, and names the trash holds already: unique shorter names in
// the trash, the whole original in Path=.
TEST_F(MoveToTrash, LongAndTakenNamesGetUniqueOnes) {
    const std::string long_name = std::string(250, 'l') + ".txt";
    fs::create_directories(work("a"));
    fs::create_directories(work("b"));
    write_file(work("a/" + long_name), "first");
    write_file(work("b/" + long_name), "second");
    write_file(work("a/same.txt"), "one");
    write_file(work("b/same.txt"), "two");
    for (const char* rel : {"a/", "b/"}) {
        for (const std::string& name : {long_name, "same.txt"s}) {
            auto r = move_to_trash({seen(rel + name)});
            ASSERT_TRUE(r.ok()) << qorv::debug_string(r);
        }
    }
    // Each trashed name of these four, by the original its record names.
    const std::map<std::string, std::string> content = {
        {uri_escaped(work("a/" + long_name)), "first"}, {uri_escaped(work("b/" + long_name)), "second"},
        {uri_escaped(work("a/same.txt")), "one"}, {uri_escaped(work("b/same.txt")), "two"}};
    std::map<std::string, std::string> trashed_as;
    for (const auto& e : fs::directory_iterator(TrashHome::base() + "/data/Trash/info")) {
        const std::string record = read_file(e.path());
        const size_t at = record.find("\nPath=");
        ASSERT_NE(at, std::string::npos);
        const std::string path = record.substr(at + 6, record.find('\n', at + 6) - at - 6);
        if (content.count(path)) trashed_as[path] = e.path().stem().string();
    }
    ASSERT_EQ(trashed_as.size(), 4u);
    EXPECT_EQ(trashed_as[uri_escaped(work("a/same.txt"))], "same.txt");
    EXPECT_EQ(trashed_as[uri_escaped(work("b/same.txt"))], "same.2.txt");
    for (const auto& [path, name] : trashed_as) {
        EXPECT_LE(name.size() + std::strlen(".trashinfo"), 255u) << name;
        EXPECT_EQ(read_file(trashed(name)), content.at(path)) << name;
    }

    // A long Latin-1 name, and one whose cut would leave only its extension (a hidden entry).
    fs::create_directories(work("c"));
    const std::string latin = std::string(250, '\xb0'), stemless = "a" + std::string(245, '\x80') + ".txt";
    for (const std::string& name : {latin, stemless}) {
        write_file(work("c/" + name), name.substr(0, 1));
        auto r = move_to_trash({seen("c/" + name)});
        ASSERT_TRUE(r.ok()) << qorv::debug_string(r);
    }
    expect_in_trash(std::string(245, '\xb0'), work("c/" + latin));
    expect_in_trash("a" + std::string(240, '\x80') + ".txt", work("c/" + stemless));
    EXPECT_FALSE(exists_no_follow(trashed(".txt")));
}

TEST(TrashedName, FitsBesideItsRecordAndStaysUnique) {
    using qorv::trash_detail::trashed_name;
    const std::string e_acute = "\xc3\xa9";
    std::string accents;
    for (int i = 0; i < 130; ++i) accents += e_acute;
    struct Row {
        std::string name;
        unsigned attempt;
        std::string expected;
    };
    const Row rows[] = {
        {"report.pdf", 1, "report.pdf"},
        {"report.pdf", 2, "report.2.pdf"},
        {"archive.tar.gz", 3, "archive.tar.3.gz"},
        {".bashrc", 2, ".bashrc.2"},
        {"Makefile", 12, "Makefile.12"},
        {std::string(245, 'x'), 1, std::string(245, 'x')},
        {std::string(246, 'x'), 1, std::string(245, 'x')},
        {std::string(300, 'x') + ".jpg", 2, std::string(239, 'x') + ".2.jpg"},
        {accents, 1, accents.substr(0, 244)},  // cut before a character, not inside one
        // Bytes that begin no character (a Latin-1 name): no boundary is left to cut at, so the bytes are cut.
        {std::string(250, '\xb0'), 1, std::string(245, '\xb0')},
        {"a" + std::string(245, '\x80') + ".txt", 1, "a" + std::string(240, '\x80') + ".txt"},
        {"a" + std::string(245, '\x80') + ".txt", 2, "a" + std::string(238, '\x80') + ".2.txt"},
    };
    for (const Row& row : rows) EXPECT_EQ(trashed_name(row.name, row.attempt), row.expected) << row.name;
}

TEST(TrashInfo, RecordsTheEscapedPathAndTheLocalTime) {
    qorv::testing::ScopedEnv env;
    env.set("TZ", "UTC-2");
    tzset();
    const std::string text = qorv::trash_detail::info_text("/home/u/a b/%c\xe9.txt", 86400 * 365);
    env.set("TZ", "UTC");
    tzset();
    EXPECT_EQ(text, "[Trash Info]\nPath=/home/u/a%20b/%25c%E9.txt\nDeletionDate=1971-01-01T02:00:00\n");
}

// Cases that mount: as root in a private mount namespace, the test's own binary run again.
constexpr const char* MOUNT_FIXTURE = "QORV_ACTIONS_MOUNT_FIXTURE";

// Lays out a fixture with `make` and runs the current test again on it, as root in a private mount
// namespace; skips where that cannot be done.
void with_private_mounts(const char* tag, const std::function<void(const std::string&)>& make) {
    if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
    const std::string dir = make_trashable_temp_dir(tag);
    make(dir);
    const int status = qorv::testing::rerun_current_test(qorv::testing::PRIVATE_MOUNTS, dir, MOUNT_FIXTURE, dir);
    fs::remove_all(dir);
    if (status < 0) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

// A full file system: the information file cannot be written, so the item stays and no record is left.
TEST(MoveToTrashMounts, FullFileSystemLeavesTheItemAndNoRecord) {
    if (const char* dir = std::getenv(MOUNT_FIXTURE)) {
        const std::string home = std::string(dir) + "/home";
        ASSERT_EQ(::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
        qorv::testing::ScopedEnv env;
        env.set("HOME", home).unset("XDG_DATA_HOME").unset("FLATPAK_ID");
        fs::create_directories(home + "/.local/share/Trash/files");
        fs::create_directories(home + "/.local/share/Trash/info");
        fs::create_directories(home + "/Documents");
        write_file(home + "/Documents/report.txt", "report");
        {
            std::ofstream fill(home + "/fill", std::ios::binary);
            const std::string block(4096, 'f');
            while (fill.write(block.data(), block.size()) && fill.flush()) {
            }
        }
        auto r = move_to_trash({seen(home, "Documents/report.txt")});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, ErrorKind::Other);
        EXPECT_EQ(r.error().detail,
                  std::string(TRASH_PREFIX) + "cannot write the trash information: no space left on the device");
        EXPECT_EQ(read_file(home + "/Documents/report.txt"), "report");
        EXPECT_TRUE(fs::is_empty(home + "/.local/share/Trash/info"));
        EXPECT_TRUE(fs::is_empty(home + "/.local/share/Trash/files"));
        return;
    }
    with_private_mounts("actions-full", [](const std::string& dir) {
        fs::create_directories(dir + "/home");
    });
}

// Set in the ordinary user's run of the mount cases below, to the fixture's folder.
constexpr const char* AS_USER_FIXTURE = "QORV_ACTIONS_MOUNT_AS_USER";

// A look at what programs use that sees none, for the cases about rights and mounts run as nobody: another
// test's child passing through setpriv is non-dumpable for a moment, a program nobody cannot look into,
// which keeps whatever changed lately (the cases' fresh folders) as in use.
qorv::TrashUse quiet_use() {
    qorv::SysEnv env;
    env.user = geteuid();
    env.in_use = [](uid_t) { return qorv::InUse{}; };
    return qorv::TrashUse(std::move(env));
}

// The moves of MountBelowTheItemIsRefused, by whoever runs them, with the mounts in place: each folder
// with a mount at some depth below it is refused as a move across mounts and nothing is made in the
// trash; a folder beside a mount whose name begins with the folder's goes.
void check_mounts_below(const std::string& dir) {
    const std::string uid = std::to_string(geteuid()), root = dir + "/root", data = dir + "/data-" + uid;
    qorv::testing::ScopedEnv env;
    env.set("HOME", dir + "/home").set("XDG_DATA_HOME", data).unset("FLATPAK_ID");
    struct Row {
        const char* item;
        const char* inside;  // below the item, a file the mount holds
    };
    const Row rows[] = {
        {"bind-folder", "sub/mount point/precious"},  // a bind mount of the same file system, its name escaped in the table
        {"bind-file", "f"},                           // a file bound over a file below the item
        {"tmpfs", "m/precious"},                      // another file system
        {"locked", "inner/m/precious"},               // below a folder an ordinary user may not search
    };
    qorv::TrashUse use = quiet_use();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        const qorv::TrashItem item = seen(root, row.item);
        auto r = move_to_trash({item}, use);
        if (r.ok()) {
            ADD_FAILURE() << "moved with its mount";
            continue;
        }
        EXPECT_EQ(r.error(), (ActionError{item.path, ErrorKind::Other,
                                          std::string(TRASH_PREFIX) + "cannot move to the trash across mounts",
                                          qorv::TrashCause::AcrossMounts}));
        EXPECT_TRUE(exists_no_follow(item.path));
        if (uid == "0" || row.item != "locked"s) {
            EXPECT_EQ(read_file(item.path + "/" + row.inside), "precious");
        }
        EXPECT_FALSE(exists_no_follow(data + "/Trash"));
    }
    const std::string near = "near-" + uid;
    fs::create_directories(root + "/" + near + "/sub");
    auto r = move_to_trash({seen(root, near)}, use);
    ASSERT_TRUE(r.ok()) << qorv::debug_string(r);
    EXPECT_TRUE(exists_no_follow(data + "/Trash/files/" + near + "/sub"));
}

// A folder with a mount below it (a bind mount of another folder of the user, an sshfs): the mount would
// travel into the trash, and emptying the trash would delete its files, which were never trashed.
TEST(MoveToTrashMounts, MountBelowTheItemIsRefused) {
    if (const char* dir = std::getenv(AS_USER_FIXTURE)) {
        check_mounts_below(dir);
        return;
    }
    if (const char* dir = std::getenv(MOUNT_FIXTURE)) {
        const std::string d = dir, root = d + "/root";
        auto bind = [&](const std::string& from, const std::string& to) {
            ASSERT_EQ(::mount((d + "/" + from).c_str(), (root + "/" + to).c_str(), nullptr, MS_BIND, nullptr), 0)
                << to << ": " << std::strerror(errno);
        };
        bind("src/folder", "bind-folder/sub/mount point");
        bind("src/file", "bind-file/f");
        bind("src/folder", "locked/inner/m");
        bind("src/folder", "near-0 x");
        bind("src/folder", "near-65534 x");
        ASSERT_EQ(::mount("tmpfs", (root + "/tmpfs/m").c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        write_file(root + "/tmpfs/m/precious", "precious");
        check_mounts_below(d);
        // The same moves as an ordinary user, in this namespace with its mounts.
        auto exe = qorv::read_link("/proc/self/exe");
        ASSERT_TRUE(exe.ok());
        std::vector<std::string> argv = qorv::testing::AS_NOBODY;
        argv.push_back(*exe);
        argv.push_back("--gtest_filter=MoveToTrashMounts.MountBelowTheItemIsRefused");
        EXPECT_EQ(qorv::testing::run_with_env(argv, AS_USER_FIXTURE, d), 0);
        EXPECT_EQ(read_file(d + "/src/folder/precious"), "precious");
        EXPECT_EQ(read_file(d + "/src/file"), "precious");
        return;
    }
    with_private_mounts("actions-below", [](const std::string& dir) {
        for (const char* sub : {"home", "data-65534", "src/folder", "root/bind-folder/sub/mount point", "root/bind-file",
                                "root/tmpfs/m", "root/locked/inner/m", "root/near-0 x", "root/near-65534 x"})
            fs::create_directories(dir + "/" + sub);
        write_file(dir + "/src/folder/precious", "precious");
        write_file(dir + "/src/file", "precious");
        write_file(dir + "/root/bind-file/f", "covered");
        for (const char* own : {"", "/home", "/data-65534", "/root", "/root/bind-folder", "/root/bind-folder/sub",
                                "/root/bind-file", "/root/bind-file/f", "/root/tmpfs", "/root/locked"})
            ASSERT_EQ(::chown((dir + own).c_str(), 65534, 65534), 0) << own;
        ::chmod(dir.c_str(), 0755);
        ::chmod((dir + "/root/locked/inner").c_str(), 0700);
    });
}

// A mount over the item after the scan saw it, of another file system or a bind mount of the same one.
TEST(MoveToTrashMounts, MountOverTheItemIsChanged) {
    if (const char* dir = std::getenv(MOUNT_FIXTURE)) {
        const std::string root = std::string(dir) + "/root";
        const qorv::TrashItem item = seen(root, "item");
        ASSERT_EQ(::mount("tmpfs", (root + "/item").c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        auto over_tmpfs = move_to_trash({item});
        ::umount2((root + "/item").c_str(), MNT_DETACH);
        ASSERT_EQ(::mount((root + "/other").c_str(), (root + "/item").c_str(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        auto over_bind = move_to_trash({item});
        ::umount2((root + "/item").c_str(), MNT_DETACH);
        for (const auto& r : {over_tmpfs, over_bind}) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), (ActionError{item.path, ErrorKind::Changed, ""}));
        }
        EXPECT_TRUE(exists_no_follow(root + "/item/kept"));
        EXPECT_TRUE(exists_no_follow(root + "/other/also"));
        return;
    }
    with_private_mounts("actions-mnt", [](const std::string& dir) {
        fs::create_directories(dir + "/root/item");
        fs::create_directories(dir + "/root/other");
        write_file(dir + "/root/item/kept", "k");
        write_file(dir + "/root/other/also", "a");
    });
}

// An item on another file system than the home trash's goes to its mount's own trash, with Path=
// relative to its top: the user's folder of a sticky .Trash, else .Trash-$uid.
TEST(MoveToTrashMounts, OtherMountUsesItsTopTrash) {
    if (const char* dir = std::getenv(MOUNT_FIXTURE)) {
        const std::string vol = std::string(dir) + "/vol", mnt = std::string(dir) + "/mnt";
        // The home on a file system of its own, so the bind mount at mnt is another file system than the home's.
        const std::string home = std::string(dir) + "/home";
        ASSERT_EQ(::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
        qorv::testing::ScopedEnv env;
        env.set("HOME", home).unset("XDG_DATA_HOME").unset("FLATPAK_ID");
        ASSERT_EQ(::mount(vol.c_str(), mnt.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        const std::string uid = std::to_string(geteuid());
        auto plain = move_to_trash({seen(mnt, "sub/plain.txt")});
        ASSERT_TRUE(plain.ok()) << qorv::debug_string(plain);
        fs::create_directory(mnt + "/.Trash");
        ::chmod((mnt + "/.Trash").c_str(), 01777);
        auto sticky = move_to_trash({seen(mnt, "sub/sticky.txt")});
        ASSERT_TRUE(sticky.ok()) << qorv::debug_string(sticky);
        ::umount2(mnt.c_str(), MNT_DETACH);
        EXPECT_EQ(read_file(vol + "/.Trash-" + uid + "/files/plain.txt"), "p");
        EXPECT_NE(read_file(vol + "/.Trash-" + uid + "/info/plain.txt.trashinfo").find("\nPath=sub/plain.txt\n"),
                  std::string::npos);
        EXPECT_EQ(read_file(vol + "/.Trash/" + uid + "/files/sticky.txt"), "s");
        EXPECT_NE(read_file(vol + "/.Trash/" + uid + "/info/sticky.txt.trashinfo").find("\nPath=sub/sticky.txt\n"),
                  std::string::npos);
        struct stat st;
        ASSERT_EQ(::stat((vol + "/.Trash-" + uid).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        return;
    }
    with_private_mounts("actions-top", [](const std::string& dir) {
        fs::create_directories(dir + "/home");
        fs::create_directories(dir + "/vol/sub");
        fs::create_directories(dir + "/mnt");
        write_file(dir + "/vol/sub/plain.txt", "p");
        write_file(dir + "/vol/sub/sticky.txt", "s");
    });
}

TEST(ActionErrorFromErrno, MapsKindAndText) {
    struct Row {
        int err;
        ErrorKind kind;
        std::string detail;
        int os_error;  // kept for the window's words where the kind says nothing
    };
    const std::vector<Row> rows = {
        {ENOENT, ErrorKind::NotFound, "No such file or directory (os error 2)", 0},
        {EACCES, ErrorKind::PermissionDenied, "Permission denied (os error 13)", 0},
        {EPERM, ErrorKind::PermissionDenied, "Operation not permitted (os error 1)", 0},
        {ENOTDIR, ErrorKind::Other, "Not a directory (os error 20)", ENOTDIR},
        {EIO, ErrorKind::Other, "Input/output error (os error 5)", EIO},
    };
    for (const Row& row : rows) {
        const ActionError e = ActionError::from_errno("/p", row.err);
        EXPECT_EQ(e, (ActionError{"/p", row.kind, row.detail, qorv::TrashCause::None, row.os_error})) << row.err;
    }
}

TEST(ActionErrorFromErrno, TextIgnoresTheProcessLocale) {
    // Whatever locale the application runs in, details stay in the system's own English.
    const char* had = std::setlocale(LC_ALL, nullptr);
    const std::string saved = had != nullptr ? had : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale installed";
    const std::string text = qorv::os_error_text(ENOENT);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(text, "No such file or directory (os error 2)");
}

TEST(ActionErrorDebug, DebugFormEscapesTextAndNamesTheKind) {
    struct Row {
        ActionError e;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {{"/a/b", ErrorKind::NotFound, "No such file or directory (os error 2)"},
         R"x(ActionError { path: "/a/b", kind: NotFound, detail: "No such file or directory (os error 2)" })x"},
        {{"q\"uote\\", ErrorKind::PermissionDenied, "x"},
         R"x(ActionError { path: "q\"uote\\", kind: PermissionDenied, detail: "x" })x"},
        {{"tab\tnl\ncr\r\x01\x7f", ErrorKind::Changed, ""},
         R"x(ActionError { path: "tab\tnl\ncr\r\u{1}\u{7f}", kind: Changed, detail: "" })x"},
        {{"caf\xc3\xa9 caf\xe9", ErrorKind::Other, "nul\0!"s},
         R"x(ActionError { path: "café caf\xe9", kind: Other, detail: "nul\0!" })x"},
    };
    for (const Row& row : rows) EXPECT_EQ(qorv::debug_string(row.e), row.expected);
    EXPECT_EQ(qorv::debug_string(qorv::Result<qorv::Ok, ActionError>(qorv::Ok{})), "Ok(())");
    EXPECT_EQ(qorv::debug_string(qorv::Result<qorv::Ok, ActionError>(
                  qorv::Err{ActionError{"/x", ErrorKind::Other, "d"}})),
              R"x(Err(ActionError { path: "/x", kind: Other, detail: "d" }))x");
}

// Permission cases need a user that the fixture's modes keep out; as root that user is nobody, reached
// by running this binary again under setpriv.
struct PermissionFixture {
    std::string dir;
    std::string locked_entry() const { return dir + "/locked/inner"; }  // folder without search permission
    std::string readonly_entry() const { return dir + "/ro/f"; }       // folder without write permission
};

PermissionFixture make_permission_fixture() {
    PermissionFixture f{make_trashable_temp_dir("actions-perm")};
    fs::create_directories(f.dir + "/locked");
    fs::create_directories(f.dir + "/ro");
    fs::create_directories(f.dir + "/out");
    write_file(f.locked_entry(), "l");
    write_file(f.readonly_entry(), "r");
    chmod(f.dir.c_str(), 0755);
    chmod((f.dir + "/locked").c_str(), 0);
    chmod((f.dir + "/ro").c_str(), 0555);
    chmod((f.dir + "/out").c_str(), 0777);
    return f;
}

void remove_permission_fixture(const PermissionFixture& f) {
    chmod((f.dir + "/locked").c_str(), 0755);
    chmod((f.dir + "/ro").c_str(), 0755);
    std::error_code ec;
    fs::remove_all(f.dir, ec);
}

void check_permission_cases(const PermissionFixture& f) {
    qorv::TrashUse use = quiet_use();
    auto locked = move_to_trash({seen(f.dir, "locked/inner")}, use);
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error(),
              (ActionError{f.locked_entry(), ErrorKind::PermissionDenied, "Permission denied (os error 13)"}));

    // The check passes; the service refuses for lack of rights: that kind, with its description.
    auto readonly = move_to_trash({seen(f.dir, "ro/f")}, use);
    ASSERT_FALSE(readonly.ok());
    EXPECT_EQ(readonly.error().path, f.readonly_entry());
    EXPECT_EQ(readonly.error().kind, ErrorKind::PermissionDenied) << readonly.error().detail;
    EXPECT_EQ(readonly.error().detail.rfind(TRASH_PREFIX, 0), 0u) << readonly.error().detail;
    struct stat st;
    EXPECT_EQ(lstat(f.readonly_entry().c_str(), &st), 0);
}

// Runs only inside the re-executed binary.
TEST(MoveToTrashAsOtherUser, DISABLED_PermissionCases) {
    const char* dir = std::getenv(FIXTURE_ENV);
    ASSERT_NE(dir, nullptr);
    check_permission_cases(PermissionFixture{dir});
    write_file(std::string(dir) + "/out/done", ::testing::Test::HasFailure() ? "failed" : "ok");
}

TEST(MoveToTrashPermissions, DeniedEntriesAreReportedNotMoved) {
    const PermissionFixture f = make_permission_fixture();
    if (geteuid() != 0) {
        check_permission_cases(f);
        remove_permission_fixture(f);
        return;
    }
    // A copy of this binary that nobody may run, whatever the build folder's modes are.
    const std::string exe = f.dir + "/out/test-bin";
    fs::copy_file("/proc/self/exe", exe);
    chmod(exe.c_str(), 0755);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv(FIXTURE_ENV, f.dir.c_str(), 1);
        execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", exe.c_str(),
               "--gtest_filter=MoveToTrashAsOtherUser.DISABLED_PermissionCases", "--gtest_also_run_disabled_tests",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string done = read_file(f.dir + "/out/done");
    remove_permission_fixture(f);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && done.empty())
        GTEST_SKIP() << "setpriv is not available";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(done, "ok");
}

}  // namespace
