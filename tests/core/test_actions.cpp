#include "core/actions.h"
#include "core/text.h"
#include "support/trash_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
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
        EXPECT_EQ(r.error(), (ActionError{row.item.path, row.kind, row.detail}));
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

TEST_F(MoveToTrash, PathWithNulByteIsRefusedNotShortened) {
    write_file(work("victim"), "v");
    qorv::TrashItem item = seen("victim");
    item.names.back() += "\0.bak"s;
    const std::string path = item.path += "\0.bak"s;
    auto r = move_to_trash({item});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().path, path);
    EXPECT_EQ(r.error().kind, ErrorKind::Other);
    EXPECT_TRUE(exists_no_follow(work("victim")));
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

TEST(ActionErrorFromErrno, MapsKindAndText) {
    struct Row {
        int err;
        ErrorKind kind;
        std::string detail;
    };
    const std::vector<Row> rows = {
        {ENOENT, ErrorKind::NotFound, "No such file or directory (os error 2)"},
        {EACCES, ErrorKind::PermissionDenied, "Permission denied (os error 13)"},
        {EPERM, ErrorKind::PermissionDenied, "Operation not permitted (os error 1)"},
        {ENOTDIR, ErrorKind::Other, "Not a directory (os error 20)"},
        {EIO, ErrorKind::Other, "Input/output error (os error 5)"},
    };
    for (const Row& row : rows) {
        const ActionError e = ActionError::from_errno("/p", row.err);
        EXPECT_EQ(e, (ActionError{"/p", row.kind, row.detail})) << row.err;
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
    auto locked = move_to_trash({seen(f.dir, "locked/inner")});
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error(),
              (ActionError{f.locked_entry(), ErrorKind::PermissionDenied, "Permission denied (os error 13)"}));

    // The check passes; the service refuses for lack of rights: that kind, with its description.
    auto readonly = move_to_trash({seen(f.dir, "ro/f")});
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
    // GLib 2.74 leaks a few hundred bytes when a rename into the trash is refused; not ours to report.
    const std::string suppressions = f.dir + "/out/lsan.supp";
    write_file(suppressions, "leak:libgio-2.0.so\n");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv(FIXTURE_ENV, f.dir.c_str(), 1);
        setenv("LSAN_OPTIONS", ("suppressions=" + suppressions).c_str(), 1);
        // Without frame pointers in GLib only the slow unwinder sees the library in the stack.
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":fast_unwind_on_malloc=0").c_str(), 1);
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
