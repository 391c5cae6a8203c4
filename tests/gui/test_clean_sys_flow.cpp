// The System tab's cleaning flow without a window: a run over a fake home with a fake ps, the
// notifications in their order, a crashed run, and whether the chosen items lay in the scanned
// folders when the scan root was typed relative or through a link.
#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "gui/app/clean/sys_results.h"
#include "gui/app/clean/sys_state.h"
#include "gui/app/i18n.h"
#include "support/env.h"
#include "support/fake_bin.h"

using namespace qorv;
using qorv::testing::FakeBin;
using qorv::testing::ScopedEnv;
using qorv::testing::TempDir;
namespace fs = std::filesystem;
using K = NoteKind;

namespace {

// The notes are compared as English texts, so the language is set before each test and does not
// depend on what ran earlier.
class SysFlow : public ::testing::Test {
protected:
    void SetUp() override { i18n::init("en"); }
};

// A folder to chdir into for one scope.
class InDir {
public:
    // was_ is initialised before the body runs, so it holds the old folder. The working directory
    // belongs to the whole process, which is why it is put back at the end of the scope.
    explicit InDir(const fs::path& p) : was_(fs::current_path()) { fs::current_path(p); }
    ~InDir() { fs::current_path(was_); }

private:
    fs::path was_;
};

SysItem at(std::string path, std::vector<std::string> paths = {}) {
    SysItem i;
    // The id takes a copy first, because the next line moves the string away.
    i.id = path;
    i.path = std::move(path);
    i.paths = std::move(paths);
    return i;
}

// Polls about once a millisecond for at least 20 seconds in all, then fails. The result goes
// through out because FAIL() can only be used in a function returning void; out keeps the last
// poll, the one that carries the notes.
void wait_clean(SysState& s, SysCleanPoll& out) {
    for (int k = 0; k < 20000; ++k) {
        out = sys_poll_clean(s);
        if (out.done) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the run did not end";
}

}  // namespace

// The order under test is: freed bytes, skipped items, programs that were open, entries kept under
// a private name, and last the hint to scan again. The first note appears even when nothing was
// freed, while the others need a reason.
TEST_F(SysFlow, NotesInTheirOrder) {
    SysCleanResult all;
    all.freed = 3 * 1024;
    // Large enough to show the thousands separator, "1,200"; the case with a single item checks
    // the singular.
    all.failed = 1200;
    all.running = {"chrome", "firefox"};
    SysCleanResult one;
    one.failed = 1;
    // Users that are no program are named in words.
    SysCleanResult unnamed;
    // Markers and a real program name are mixed, so the note must translate the markers one by
    // one, leave "vim" as it is and keep the order given.
    unnamed.running = {std::string(USE_CHANGED_LATELY), "vim", std::string(USE_UNSEEN), std::string(USE_KERNEL),
                       std::string(USE_OPEN)};
    // An entry left under its private name says where it is and why.
    SysCleanResult stranded;
    stranded.running = {"editor"};
    stranded.failed = 1;
    // First the path where the entry lies now, then the name it should have had, then the errno.
    // On Linux EEXIST is 17, the number in the expected text.
    stranded.stranded = {{"/h/.cache/ed/.qorv-aside-0123456789abcdef", "/h/.cache/ed/index", EEXIST}};
    struct Case {
        const char* name;
        JobResult<SysCleanResult> result;
        bool inside;
        std::vector<MoveNote> notes;
    };
    // The crashed case has inside set to true and still expects a single note: after a crash the
    // hint about the scanned folder is not given.
    const Case cases[] = {
        {"nothing freed", SysCleanResult{}, false, {{K::Success, "0 B freed"}}},
        {"everything", all, true,
         {{K::Success, "3.0 KiB freed"},
          {K::Warning, "1,200 items skipped (in use or no access)"},
          {K::Warning, "Skipped because open: chrome, firefox"},
          {K::Info, "Part of it was in the scanned folder. “Scan again” updates the view."}}},
        {"one skipped", one, false, {{K::Success, "0 B freed"}, {K::Warning, "1 item skipped (in use or no access)"}}},
        {"no program to name", unnamed, false,
         {{K::Success, "0 B freed"},
          {K::Warning, "Skipped because open: changed lately, vim, not visible from the sandbox, disk image or swap, "
                       "a program that cannot be named"}}},
        {"kept under its private name", stranded, false,
         {{K::Success, "0 B freed"},
          {K::Warning, "1 item skipped (in use or no access)"},
          {K::Warning, "Skipped because open: editor"},
          {K::Warning, "/h/.cache/ed/index could not get its name back (File exists (os error 17)) and is kept as "
                       "/h/.cache/ed/.qorv-aside-0123456789abcdef"}}},
        {"crashed", Err{JobError::Panicked}, true,
         {{K::Error, "The system cleaning stopped with an error; what is shown is measured again"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(sys_run_notes(c.result, c.inside), c.notes) << c.name;
}

TEST_F(SysFlow, InsideTheScanRoots) {
    TempDir d;
    fs::create_directories(d.path() / "home/u/.cache/app");
    // "home/uv" begins with the text "home/u" but is a different folder. A comparison by
    // characters would wrongly count it as inside.
    fs::create_directories(d.path() / "home/uv/.cache");
    fs::create_symlink(d.path() / "home/u", d.path() / "link");
    const std::string u = d.str("home/u");
    const SysItem cache = at(u + "/.cache/app");
    const SysItem other = at(d.str("home/uv/.cache"));
    // The item's own path lies outside the roots and just its listed entry lies inside, so the
    // answer must also look at paths.
    const SysItem listed = at(d.str("elsewhere"), {u + "/.cache/app/old"});
    // Relative roots such as "." and "../u/.cache" resolve against this folder. Declared after d,
    // it is destroyed first, so the process has left the temporary folder before that is removed.
    InDir in(d.path() / "home/u");
    struct Case {
        const char* name;
        std::vector<const SysItem*> items;
        std::vector<std::string> roots;
        bool inside;
    };
    const Case cases[] = {
        {"absolute root", {&cache}, {u}, true},
        {"the root itself", {&cache}, {u + "/.cache/app"}, true},
        {"by whole components", {&other}, {u}, false},
        {"relative root", {&cache}, {"."}, true},
        {"relative root with dots", {&cache}, {"../u/.cache"}, true},
        {"root through a link", {&cache}, {d.str("link")}, true},
        {"a listed entry", {&listed}, {u + "/.cache"}, true},
        {"second root", {&other}, {u, d.str("home/uv")}, true},
        {"no roots", {&cache}, {}, false},
        {"outside", {&cache}, {d.str("home/uv")}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(sys_inside_roots(c.items, c.roots), c.inside) << c.name;
}

// Measures a fake home, cleans what is preselected while the fake ps names a browser that started
// in between, and shows the notes in their order.
TEST_F(SysFlow, RunOverAFakeHome) {
    if (session_unseen()) GTEST_SKIP() << "this sandbox cannot see the session's programs: nothing is offered";
    TempDir d;
    ScopedEnv env;
    // With HOME moved and the XDG variables unset, the cache and data folders fall back to their
    // defaults below the fake home. A variable left over from the real session would point the
    // cleaning at the user's own files.
    env.set("HOME", d.str("home")).unset("XDG_CACHE_HOME").unset("XDG_DATA_HOME").unset("FLATPAK_ID");
    FakeBin bin;
    const std::string ps = d.str("ps-output");
    d.write("ps-output", "bash\n");
    // The fake ps prints a file, so the test changes the running programs later by rewriting that
    // file, without touching the script.
    bin.add("ps", "cat '" + ps + "'");
    d.write("home/.cache/google-chrome/Default/blob", std::string(20000, 'c'));
    d.write("home/.cache/some-app/blob", std::string(30000, 'a'));
    d.write("home/.local/share/Trash/files/old.txt", "old");
    fs::create_directories(d.path() / "tmp");
    SysPaths paths = *SysPaths::detect();
    // Replaces the detected folder for temporary files, so the run stays inside the fixture.
    paths.tmp = d.str("tmp");

    SysState s = SysIdle{};
    ASSERT_TRUE(sys_start_measure(s, SysOptions::make(paths, 1, 30, {})));
    while (!sys_poll_measure(s).done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(std::holds_alternative<SysResults>(s));
    // The trash holds a file but is not preselected. Chrome is, because ps names just bash at this
    // moment.
    EXPECT_EQ(std::get<SysResults>(s).selected, (std::set<std::string>{"browser-chrome", "app-caches/some-app"}));

    // Chrome starts after the measurement and is still among the selected items. The run must
    // therefore look at the programs again and not rely on what the measurement saw.
    d.write("ps-output", "bash\nchrome\n");
    // The fake home is passed as the scanned root, which brings the closing Info note.
    ASSERT_TRUE(sys_start_clean(s, false, {d.str("home")}, start_system_clean));
    ASSERT_TRUE(std::get<SysResults>(s).cleaning);
    SysCleanPoll end;
    wait_clean(s, end);
    EXPECT_TRUE(end.measure_again);
    EXPECT_FALSE(std::get<SysResults>(s).cleaning);
    // Freed bytes, the open browser and the scan hint. There is no note on failed items: a target
    // skipped because its program runs is reported by the program's name alone.
    ASSERT_EQ(end.notes.size(), 3u);
    EXPECT_EQ(end.notes[0].kind, K::Success);
    EXPECT_NE(end.notes[0].text, "0 B freed");
    EXPECT_EQ(end.notes[1], (MoveNote{K::Warning, "Skipped because open: chrome"}));
    EXPECT_EQ(end.notes[2].kind, K::Info);
    EXPECT_FALSE(fs::exists(d.path() / "home/.cache/some-app/blob"));
    EXPECT_TRUE(fs::exists(d.path() / "home/.cache/google-chrome/Default/blob"));
    EXPECT_TRUE(fs::exists(d.path() / "home/.local/share/Trash/files/old.txt"));  // not preselected
}

TEST_F(SysFlow, NothingStartsWithoutChosenItems) {
    SysResults r = SysResults::from_report(SysReport{}, {});
    SysState s = std::move(r);
    int started = 0;
    // Stands in for the real cleaning and counts its calls, so started tells whether a run was
    // begun at all. The job it returns would end at once.
    auto starter = [&](std::vector<SysItem>, std::vector<SysTarget>) {
        ++started;
        return Job<SysCleanResult>::spawn("qorv-test", [](ProgressSender, CancelFlag) -> JobResult<SysCleanResult> {
            return SysCleanResult{};
        });
    };
    // Starting is refused in two ways: here the results hold no item to choose, and below the
    // state is idle and has no results.
    EXPECT_FALSE(sys_start_clean(s, true, {}, starter));
    SysState idle = SysIdle{};
    EXPECT_FALSE(sys_start_clean(idle, true, {}, starter));
    EXPECT_EQ(started, 0);
    // Without a run a poll says done at once, so a waiting loop ends, and it asks for no new
    // measurement.
    EXPECT_TRUE(sys_poll_clean(s).done);
    EXPECT_FALSE(sys_poll_clean(s).measure_again);
}

TEST_F(SysFlow, CrashedRunIsToldAndMeasuredAgain) {
    SysItem i = at("/nowhere/cache");
    i.category = SysCategory::AppCache;
    i.bytes = 4096;
    // The item is selected by from_report itself; the test ticks nothing before it starts the run.
    SysState s = SysResults::from_report(SysReport{{i}}, {});
    std::vector<SysItem> got;
    // got is filled through the reference and compared before the first poll, so the starter has
    // to be called inside sys_start_clean and not later.
    ASSERT_TRUE(sys_start_clean(s, false, {}, [&](std::vector<SysItem> items, std::vector<SysTarget>) {
        got = items;
        return Job<SysCleanResult>::spawn("qorv-test", [](ProgressSender snd, CancelFlag) -> JobResult<SysCleanResult> {
            snd.send(SystemProgress{0, 1});
            // The exception leaves the job's function on purpose. It must arrive as a failed
            // result, told in one Error note, and must not end the process.
            throw std::runtime_error("disk on fire");
        });
    }));
    EXPECT_EQ(got, std::vector<SysItem>{i});
    SysCleanPoll end;
    wait_clean(s, end);
    // A run that breaks off may already have deleted something, so the sizes shown before it no
    // longer hold.
    EXPECT_TRUE(end.measure_again);
    ASSERT_EQ(end.notes.size(), 1u);
    EXPECT_EQ(end.notes[0].kind, K::Error);
}
