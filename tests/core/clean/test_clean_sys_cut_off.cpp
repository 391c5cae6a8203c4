// A cleaning run cut off (cancelled, killed) leaves nothing half done: what it set aside under private names
// goes back at once or is put right by the next run, found through the run's journal; a busy run is told by
// its lock. Over a fake home, its trash and a fake state folder; the run that is killed is a child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/clean/aside_journal.h"
#include "core/clean/remove.h"
#include "core/clean/sys_measure.h"
#include "core/clean/sys_run.h"
#include "core/fs.h"
#include "support/env.h"
#include "support/sys_report.h"
#include "support/trash_home.h"

using namespace qorv;
using qorv::testing::exists;
using qorv::testing::file;
using qorv::testing::find_item;
using qorv::testing::ScopedEnv;
using qorv::testing::TrashHome;

namespace fs = std::filesystem;

namespace {

const auto* const trash_home = ::testing::AddGlobalTestEnvironment(new TrashHome("syscut"));

constexpr int FILES_PER_ENTRY = 5;

int64_t wall_now() { return static_cast<int64_t>(::time(nullptr)); }

DirId id_of(const std::string& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

class CutHome : public ::testing::Test {
protected:
    CutHome() {
        base_ = TrashHome::base() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        env.unset("XDG_CACHE_HOME").unset("XDG_DATA_HOME").unset("FLATPAK_ID").unset("XDG_CONFIG_HOME");
        fs::create_directories(at("tmp"));
        fs::create_directories(files());
        fs::create_directories(info());
        paths.home = at("home");
        paths.tmp = at("tmp");
        paths.downloads = at("home/Downloads");
    }
    ~CutHome() override {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    std::string at(const std::string& rel) const { return base_ + "/" + rel; }
    std::string files() const { return at("home/.local/share/Trash/files/"); }
    std::string info() const { return at("home/.local/share/Trash/info/"); }
    // A trashed folder with files and a subfolder "sub" holding as many, and its record.
    void trashed(const std::string& name) {
        for (int i = 0; i < FILES_PER_ENTRY; ++i) {
            file(files() + name + "/f" + std::to_string(i), 100);
            file(files() + name + "/sub/f" + std::to_string(i), 100);
        }
        file(info() + name + ".trashinfo", 10);
    }
    static std::string entry(int i) { return "entry-" + std::to_string(i); }
    SysEnv sys_env() const {
        SysEnv e;
        e.user = ::geteuid();
        e.now = wall_now;
        e.running = [] { return RunningList(std::vector<std::string>{"bash"}); };
        e.in_use = [](uid_t) { return InUse{}; };
        e.journal_dir = at("state");
        return e;
    }
    SysOptions options() const { return SysOptions::make(paths, 1, 30, {}); }
    SysItem trash_item(const SysEnv& e) const {
        SysReport r = measure({}, nullptr, options(), e);
        const SysItem* t = find_item(r, "trash");
        EXPECT_TRUE(t);
        return t ? *t : SysItem{};
    }
    size_t private_names() const {
        size_t n = 0;
        for (const auto& d : fs::directory_iterator(files())) n += is_aside_name(d.path().filename().string());
        return n;
    }
    size_t journals() const {
        size_t n = 0;
        std::error_code ec;
        for ([[maybe_unused]] const auto& d : fs::directory_iterator(at("state"), ec)) ++n;
        return n;
    }
    // Every entry is whole under its own name with its record, or gone with its record; how many are whole.
    size_t whole_entries(int count) const {
        size_t whole = 0;
        for (int i = 0; i < count; ++i) {
            const std::string e = files() + entry(i);
            SCOPED_TRACE(e);
            EXPECT_EQ(exists(e), exists(info() + entry(i) + ".trashinfo"));
            if (!exists(e)) continue;
            size_t n = 0;
            for ([[maybe_unused]] const auto& f : fs::recursive_directory_iterator(e)) ++n;
            EXPECT_EQ(n, size_t{2 * FILES_PER_ENTRY + 1}) << "an entry kept must be whole";
            ++whole;
        }
        return whole;
    }
    std::string base_;
    ScopedEnv env;
    SysPaths paths;
};

}  // namespace

// A cancel (the window's quit) is honoured within a batch: the entries set aside and not yet looked at go back
// at once under their own names, beside their records, and the run ends as cancelled.
TEST_F(CutHome, ACancelWithinABatchPutsBackAtOnce) {
    constexpr int N = 20;
    for (int i = 0; i < N; ++i) trashed(entry(i));
    SysEnv e = sys_env();
    const SysItem t = trash_item(e);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    int looks = 0;
    e.in_use = [&](uid_t) {
        if (++looks == 2) cancel->store(true);  // asked while the batch lies under private names
        return InUse{};
    };
    auto out = clean_system({}, cancel, {t}, options().targets, e);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), JobError::Cancelled);
    EXPECT_EQ(private_names(), 0u);
    EXPECT_GE(whole_entries(N), size_t{N - 1});  // the one looked at before the cancel may have gone
    EXPECT_EQ(journals(), 0u);
}

// A run killed part-way leaves its private names written down; the next run (a measurement is enough) puts back
// what had not been looked at and finishes the removal that had begun, its record included.
TEST_F(CutHome, ARunKilledPartWayIsPutRightByTheNext) {
    struct Case {
        const char* name;
        bool while_removing;  // killed in the middle of removing an entry, else right after the renames
        size_t whole_after;
    };
    constexpr int N = 30;
    const Case cases[] = {
        {"killed after the renames", false, N},
        {"killed while removing the second entry", true, N - 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < N; ++i) trashed(entry(i));
        SysEnv e = sys_env();
        const SysItem t = trash_item(e);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The whole batch lies under private names once the look before each rename and each rename are
            // done: from then on, each entry's "sub" is opened by its last look, then by its removal.
            static std::string folder;
            folder = files();
            static auto all_aside = [] {
                static bool seen = false;
                size_t n = 0;
                if (!seen)
                    for (const auto& d : fs::directory_iterator(folder)) n += is_aside_name(d.path().filename().string());
                return seen = seen || n == size_t{N};
            };
            if (c.while_removing) {
                // The fourth such open is the removal of the second entry, its files gone and "sub" not yet.
                before_walk_open = [](int, const char* name) {
                    static int subs = 0;
                    if (std::strcmp(name, "sub") == 0 && all_aside() && ++subs == 4) ::raise(SIGKILL);
                };
            } else {
                e.in_use = [](uid_t) {
                    if (all_aside()) ::raise(SIGKILL);  // the look after the renames
                    return InUse{};
                };
            }
            (void)clean_system({}, nullptr, {t}, options().targets, e);
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_GE(private_names(), size_t{N - 2});
        EXPECT_EQ(journals(), 1u);

        measure({}, nullptr, options(), sys_env());
        EXPECT_EQ(private_names(), 0u);
        EXPECT_EQ(whole_entries(N), c.whole_after);
        EXPECT_EQ(journals(), 0u);
        fs::remove_all(files());
        fs::remove_all(info());
        fs::create_directories(files());
        fs::create_directories(info());
    }
}

// A run still going is told by the lock on its journal, not by the age of its private names: what it set
// aside is left to it. A name that merely looks like one of ours (a trash entry the user named so) is an entry
// like any other, and goes with its record.
TEST_F(CutHome, ABusyRunIsToldByItsLock) {
    trashed("a");
    trashed("b");
    trashed(".qorv-aside-mine");
    auto busy = AsideJournal::create(at("state"));
    ASSERT_TRUE(busy) << busy.error().text();
    UniqueFd dir(::open(files().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueFd records(::open(info().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const EntryId b = entry_id(dir.get(), "b");
    const std::string aside = fresh_aside_name();
    busy->folder(files(), id_of(files()), info(), id_of(info()));
    ASSERT_TRUE(busy->plan({{"b", aside, b, entry_id(records.get(), "b.trashinfo")}}));
    ASSERT_TRUE(set_aside_as(dir.get(), "b", aside, &b));

    SysEnv e = sys_env();
    const SysItem t = trash_item(e);
    EXPECT_EQ(t.paths.size(), 3u);
    auto out = clean_system({}, nullptr, {t}, options().targets, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->removed, 2u);
    EXPECT_EQ(out->failed, 0u);
    EXPECT_TRUE(exists(files() + aside)) << "the busy run's entry is its own";
    EXPECT_TRUE(exists(info() + "b.trashinfo"));
    for (const char* gone : {"a", ".qorv-aside-mine"}) {
        EXPECT_FALSE(exists(files() + gone)) << gone;
        EXPECT_FALSE(exists(info() + gone + ".trashinfo")) << gone;
    }
    EXPECT_EQ(journals(), 1u);  // the busy run's
}

// Nothing is set aside that the next run could not find: without a journal nothing is deleted.
TEST_F(CutHome, NoJournalNoDeletion) {
    trashed("a");
    file(at("not-a-folder"), 10);
    SysEnv e = sys_env();
    e.journal_dir = at("not-a-folder/aside");
    const SysItem t = trash_item(e);
    auto out = clean_system({}, nullptr, {t}, options().targets, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->removed, 0u);
    EXPECT_EQ(out->failed, 1u);
    EXPECT_TRUE(exists(files() + "a/sub/f0"));
    EXPECT_TRUE(exists(info() + "a.trashinfo"));
}

// A journal that stops taking lines part-way (a full disk, the file size limit): an entry whose removal could
// not be written down is not removed, since a run cut off in the middle of it would leave it half gone with
// nothing to tell the next run; it goes back whole under its own name, beside its record.
TEST_F(CutHome, ARemovalThatCannotBeWrittenDownDoesNotBegin) {
    constexpr int N = 3;
    for (int i = 0; i < N; ++i) trashed(entry(i));
    SysEnv e = sys_env();
    const SysItem t = trash_item(e);
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto handler = ::signal(SIGXFSZ, SIG_IGN);
    int looks = 0;
    e.in_use = [&](uid_t) {
        if (++looks == 2) {  // the plan is written: from now on the journal takes no more
            const rlimit full{1, was.rlim_max};
            ::setrlimit(RLIMIT_FSIZE, &full);
        }
        return InUse{};
    };
    auto out = clean_system({}, nullptr, {t}, options().targets, e);
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::signal(SIGXFSZ, handler);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->removed, 0u);
    EXPECT_EQ(out->failed, size_t{N});
    EXPECT_EQ(private_names(), 0u);
    EXPECT_EQ(whole_entries(N), size_t{N});
    EXPECT_EQ(journals(), 0u);
}
