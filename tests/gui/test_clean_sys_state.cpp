// The System tab's state: the preselection, the items the developer preference shows and what a run
// would get, the toggles, the measuring bar, and where a measurement leads (no home, an empty
// report, a crashed worker).
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/config.h"
#include "gui/app/clean/sys_state.h"
#include "gui/app/i18n.h"
#include "sys_items.h"
#include "support/env.h"

using namespace qorv;
using qorv::testing::sys_item;
using qorv::testing::with;
using qorv::testing::ScopedEnv;
using qorv::testing::TempDir;
using Ids = std::set<std::string>;

namespace {

// The size defaults to a non-zero 4096 because an item of 0 bytes is not eligible; a test that
// wants that case passes 0 itself.
SysItem item(std::string id, SysCategory c, uint64_t bytes = 4096) { return sys_item(std::move(id), c, bytes); }

// Keeps the order of the pointers it is given, so comparing its result with a vector checks the
// order of the items as well as which ones are there.
std::vector<std::string> ids_of(const std::vector<const SysItem*>& items) {
    std::vector<std::string> out;
    for (const SysItem* i : items) out.push_back(i->id);
    return out;
}

// Every item state the eligibility rule looks at, over the categories that preselect and those that never do.
std::vector<SysItem> mixed_items() {
    // Twelve items. One DevCache entry, app-caches/pip, is the only one the developer preference
    // hides, which is where the counts 11 and 12 further down come from.
    return {
        item("chrome", SysCategory::Browser),
        with(item("firefox", SysCategory::Browser), [](SysItem& i) { i.running = "firefox"; }),
        with(item("brave", SysCategory::Browser), [](SysItem& i) { i.status = ErrorKind::PermissionDenied; }),
        item("app-caches/a", SysCategory::AppCache),
        item("app-caches/zero", SysCategory::AppCache, 0),
        item("temp", SysCategory::Temp),
        item("logs", SysCategory::Logs),
        with(item("logs-info", SysCategory::Logs), [](SysItem& i) { i.info_only = true; }),
        item("trash", SysCategory::Trash),
        with(item("installers", SysCategory::Installers), [](SysItem& i) { i.permanent = false; }),
        item("app-caches/pip", SysCategory::DevCache),
        with(item("info", SysCategory::Info), [](SysItem& i) { i.info_only = true; }),
    };
}

}  // namespace

TEST(SysSelection, PreselectsEligibleItemsOfTheCategoriesUpToLogs) {
    SysResults r = SysResults::from_report(SysReport{mixed_items()}, {});
    // Four are left out for their own state: firefox is running, brave has an error status,
    // app-caches/zero has no bytes, logs-info is info only. Trash, installers and app-caches/pip
    // are eligible but wait for the user to tick them.
    EXPECT_EQ(r.selected, (Ids{"chrome", "app-caches/a", "temp", "logs"}));
    EXPECT_FALSE(r.cleaning);
}

TEST(SysSelection, ItemsAndChosenFollowTheDeveloperPreference) {
    SysResults r = SysResults::from_report(SysReport{mixed_items()}, {});
    // Everything eligible selected, plus ids of items that may never be chosen.
    r.toggle({"trash", "installers", "app-caches/pip", "firefox", "brave", "app-caches/zero", "logs-info", "info",
              "gone"},
             true);
    using V = std::vector<std::string>;
    struct Case {
        bool developer;
        size_t shown;
        V chosen;
    };
    // Both rows read the same selection, which holds app-caches/pip: the preference filters when
    // the items are read and does not edit the selection. The ids come in report order, chrome
    // before app-caches/a, and not in the sorted order of the set.
    const Case cases[] = {
        {false, 11, V{"chrome", "app-caches/a", "temp", "logs", "trash", "installers"}},
        {true, 12, V{"chrome", "app-caches/a", "temp", "logs", "trash", "installers", "app-caches/pip"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.items(c.developer).size(), c.shown) << c.developer;
        EXPECT_EQ(ids_of(r.chosen(c.developer)), c.chosen) << c.developer;
    }
    // Unticking an id that was never selected changes nothing. The pip entry is still selected
    // here but stays out of the result, as the preference is off.
    r.toggle({"chrome", "temp", "not-there"}, false);
    EXPECT_EQ(ids_of(r.chosen(false)), (V{"app-caches/a", "logs", "trash", "installers"}));
    r.selected.clear();
    EXPECT_TRUE(r.chosen(true).empty());
}

TEST(SysMeasuring, BarValue) {
    struct Case {
        uint64_t done, total;
        float value;
    };
    // 2 of 8 gives 25. 9 of 8 would be 112.5 and is held at 100. A total of 0 must not be divided
    // by: it gives 0 with nothing done and 100 once something is.
    const Case cases[] = {{0, 0, 0}, {0, 8, 0}, {2, 8, 25}, {8, 8, 100}, {9, 8, 100}, {3, 0, 100}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(sys_bar_value({c.done, c.total}), c.value) << c.done << "/" << c.total;
}

// Polls until the step says it is over.
SysPoll poll_to_end(SysState& s) {
    // There is no time limit, so the job's body has to be able to end by itself before this is
    // called.
    for (;;) {
        SysPoll p = sys_poll_measure(s);
        if (p.done) return p;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Builds the measuring state by hand instead of through sys_start_measure, so a test picks the
// worker's body and needs neither a home nor real files.
SysMeasure measuring(Job<SysReport>::Body body, std::vector<SysTarget> targets = {}) {
    SysMeasure m;
    m.targets = std::move(targets);
    m.job.emplace(Job<SysReport>::spawn("qorv-test", std::move(body)));
    return m;
}

TEST(SysMeasuring, EndOfTheJob) {
    // The error text is compared literally below, so the language has to be fixed first.
    i18n::init("en");
    SysTarget t;
    t.id = "temp";
    struct Case {
        const char* name;
        Job<SysReport>::Body body;
        size_t state;  // index in SysState
        bool error;
    };
    // An exception thrown in the worker has to end like a returned error: state 0 and a message.
    // An empty report is no error and ends in state 2 like a full one.
    const Case cases[] = {
        {"report", [](ProgressSender s, CancelFlag) -> JobResult<SysReport> {
             s.send(SystemProgress{1, 1});
             return SysReport{{item("chrome", SysCategory::Browser), item("trash", SysCategory::Trash)}};
         }, 2, false},
        {"empty report", [](ProgressSender, CancelFlag) -> JobResult<SysReport> { return SysReport{}; }, 2, false},
        {"crash", [](ProgressSender, CancelFlag) -> JobResult<SysReport> { throw std::runtime_error("boom"); }, 0, true},
        {"error", [](ProgressSender, CancelFlag) -> JobResult<SysReport> { return Err{JobError::Panicked}; }, 0, true},
    };
    for (const Case& c : cases) {
        SysState s = measuring(c.body, {t});
        SysPoll p = poll_to_end(s);
        ASSERT_EQ(s.index(), c.state) << c.name;
        EXPECT_EQ(p.error.has_value(), c.error) << c.name;
        if (c.error) {
            EXPECT_EQ(*p.error, "Measuring stopped with an error. “Measure” tries again.");
        }
        if (auto* r = std::get_if<SysResults>(&s)) {
            EXPECT_EQ(r->targets, std::vector<SysTarget>{t}) << c.name;
            // The full report also holds trash, which is not preselected, so chrome alone is
            // expected.
            EXPECT_EQ(r->selected, r->all_items.empty() ? Ids{} : Ids{"chrome"}) << c.name;
        }
        // Polled again once over: nothing more happens.
        EXPECT_TRUE(sys_poll_measure(s).done);
        EXPECT_EQ(s.index(), c.state);
    }
}

TEST(SysMeasuring, ProgressWhileRunningAndFreshSelectionAfter) {
    // Declared before the state that owns the job, so it is destroyed after it: the worker reads
    // this flag by reference.
    std::atomic<bool> go{false};
    SysState s = measuring([&go](ProgressSender snd, CancelFlag) -> JobResult<SysReport> {
        snd.send(SystemProgress{0, 4});
        snd.send(SystemProgress{1, 4});
        while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return SysReport{{item("chrome", SysCategory::Browser), item("trash", SysCategory::Trash)}};
    });
    // The worker is blocked on the flag, so no poll may say done. The first message, 0 of 4, keeps
    // the loop going and the second, 1 of 4, ends it; the 2000 rounds keep a lost message from
    // hanging the test.
    for (int k = 0; k < 2000 && std::get<SysMeasure>(s).progress.done == 0; ++k) {
        EXPECT_FALSE(sys_poll_measure(s).done);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(std::get<SysMeasure>(s).progress, (SystemProgress{1, 4}));
    // Has to come before poll_to_end, which would otherwise wait forever for a worker that waits
    // for this flag.
    go = true;
    poll_to_end(s);
    ASSERT_TRUE(std::holds_alternative<SysResults>(s));
    EXPECT_EQ(std::get<SysResults>(s).selected, Ids{"chrome"});
}

TEST(SysMeasuring, WithoutHomeNothingStarts) {
    ScopedEnv env;
    env.unset("HOME");
    SysResults kept = SysResults::from_report(SysReport{{item("chrome", SysCategory::Browser)}}, {});
    // Copied now, because the results are moved into the state on the next line.
    const Ids before = kept.selected;
    SysState s = std::move(kept);
    // A refused start must leave the earlier results and their selection in place, not drop to
    // idle or to an empty measurement.
    EXPECT_FALSE(sys_start_measure(s, Config{}.system_options()));
    ASSERT_TRUE(std::holds_alternative<SysResults>(s));
    EXPECT_EQ(std::get<SysResults>(s).selected, before);
    SysState idle = SysIdle{};
    EXPECT_FALSE(sys_start_measure(idle, std::nullopt));
    EXPECT_TRUE(std::holds_alternative<SysIdle>(idle));
}

TEST(SysMeasuring, StartReplacesResultsAndMeasuresTheHome) {
    if (session_unseen()) GTEST_SKIP() << "this sandbox cannot see the session's programs: nothing is offered";
    TempDir dir;
    ScopedEnv env;
    // With the XDG variables unset the cache and data folders fall back to their defaults under
    // HOME, here the temporary folder. This has to precede detect(), which works from the
    // environment.
    env.set("HOME", dir.str()).unset("XDG_CACHE_HOME").unset("XDG_DATA_HOME").unset("FLATPAK_ID");
    dir.write(".cache/some-app/blob", std::string(10000, 'x'));
    SysPaths paths = *SysPaths::detect();
    paths.tmp = dir.str("tmp");  // never the real one
    // Built only after tmp was redirected, since the targets are made from these paths.
    SysOptions options = SysOptions::make(paths, 1, 30, {});
    // A Browser item is preselected, so stale would show up in the final selection if anything of
    // the old results survived the start.
    SysState s = SysResults::from_report(SysReport{{item("stale", SysCategory::Browser)}}, {});
    ASSERT_TRUE(sys_start_measure(s, options));
    ASSERT_TRUE(std::holds_alternative<SysMeasure>(s));
    EXPECT_EQ(std::get<SysMeasure>(s).targets, options.targets);
    EXPECT_FALSE(poll_to_end(s).error);
    ASSERT_TRUE(std::holds_alternative<SysResults>(s));
    // The id is made of the category's prefix and the folder's name under .cache. Its 10000 bytes
    // make it eligible, and as an AppCache item it is preselected.
    EXPECT_EQ(std::get<SysResults>(s).selected, Ids{"app-caches/some-app"});
}
