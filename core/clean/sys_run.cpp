#include "core/clean/sys_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "core/actions.h"
#include "core/clean/aside_journal.h"
#include "core/clean/fresh_use.h"
#include "core/clean/remove.h"
#include "core/fs.h"
#include "core/paths.h"

namespace qorv {
namespace {

dev_t dev_of(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? st.st_dev : 0;
}

DirId dir_id(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return {};
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

const SysTarget* target_of(const SysItem& item, const std::vector<SysTarget>& targets) {
    std::string_view id = item.id;
    id = id.substr(0, id.find('/'));
    for (const SysTarget& t : targets)
        if (t.id == id) return &t;
    return nullptr;
}

bool same_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

// The last component of a path whose parent is `parent`; empty when it lies elsewhere.
std::string name_below(const std::string& path, const std::string& parent) {
    auto parts = path_components(path);
    if (parts.size() < 2 || parts.back() == "/" || parts.back() == "." || parts.back() == "..") return {};
    std::string_view last = parts.back();
    parts.pop_back();
    if (parts != path_components(parent)) return {};
    return std::string(last);
}

// The folder an item's folders are reached from (target_base); without a target, a folder to empty
// must lie on the mount of the folder above it, and listed entries are reached from their own folder.
std::string item_base(const SysItem& item, const SysTarget* target) {
    if (target) return target_base(*target);
    return item.kind == SysItemKind::ClearContents ? parent_folder(item.path) : item.path;
}

// The run's journal of private names (see AsideJournal), made when the first entry is to be set aside.
class RunJournal {
public:
    explicit RunJournal(std::string dir) : dir_(std::move(dir)) {}
    const std::string& dir() const { return dir_; }
    std::string own() const { return journal_ ? journal_->path() : std::string(); }
    // An entry stays under its private name: the journal outlives the run, and the next run tries again.
    void keep() {
        if (journal_) journal_->keep();
    }
    // None when it cannot be written: nothing is set aside then.
    AsideJournal* get() {
        if (!std::exchange(tried_, true)) {
            auto made = AsideJournal::create(dir_);
            if (made)
                journal_.emplace(std::move(*made));
            else
                std::fprintf(stderr, "sysclean: nothing is deleted: %s\n", made.error().text().c_str());
            way_up_.reset();  // made now, perhaps below a folder of an item yet to come
        }
        return journal_ ? &*journal_ : nullptr;
    }
    // Whether `id` is the journal's folder or one above it, which no item may take.
    bool leads_here(const EntryId& id) {
        if (id.type != S_IFDIR) return false;
        if (!way_up_) way_up_ = dir_.empty() ? std::vector<DirId>{} : guarded_dirs({dir_});
        return std::find(way_up_->begin(), way_up_->end(), id.id) != way_up_->end();
    }

private:
    std::string dir_;
    std::optional<AsideJournal> journal_;
    bool tried_ = false;
    std::optional<std::vector<DirId>> way_up_;
};

// What the run takes once and hands to every item: the first look at what programs use leaves alone what is
// known to be used, without setting it aside.
struct RunContext {
    const SysEnv& env;
    const InUse& use;
    const CancelFlag& cancel;
    RunJournal& journal;
    tbb::task_arena& arena;
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
    // Calls f(0) .. f(n - 1) side by side on the run's threads; returns once all have returned.
    template <class F>
    void each(size_t n, F&& f) const {
        if (n == 0) return;
        arena.execute([&] { tbb::parallel_for(size_t(0), n, [&](size_t j) { f(j); }); });
    }
};

// Threads the run's walks share: each file costs a few system calls under two leases, most of it waits on the
// kernel and the disk, which several walks overlap.
constexpr int RUN_THREADS = 4;

// Whether a program may use something on the file system `dev`: none holds anything there and none hides.
bool may_be_used_on(const InUse& use, dev_t dev) {
    if (!use.hidden.empty()) return true;
    const DirId first{static_cast<uint64_t>(dev), 0};
    auto it = std::lower_bound(use.ids.begin(), use.ids.end(), first, id_less);
    return it != use.ids.end() && it->dev == first.dev;
}

// A program may have started using the folder since it was measured: the whole item stays then. Skipped
// outright when nothing on the folder's file system is used by anyone. What /proc cannot see is left to
// each entry's leases: here only a recent write counts for it.
std::optional<std::string> folder_user(int fd, const RunContext& c) {
    if (!may_be_used_on(c.use, dev_of(fd))) return std::nullopt;
    auto size = dir_size(fd, nullptr, &c.use.ids);
    if (!size) return std::nullopt;
    if (size->held != DirId{})
        if (auto name = c.use.holder(size->held)) return name;
    return c.use.folder_writer(size->newest_write, c.env.now());
}

// Entries set aside at once: one look at what programs use serves them all.
constexpr size_t BATCH = 1024;
// Entries looked at side by side before their renames (one look at what programs use serves a chunk); the
// renames, the last looks and the removals then follow one by one, in order, so that an entry in use stops
// the rest and a look grown old is taken again between two entries.
constexpr size_t CHUNK = 64;

// What became of one entry.
struct Outcome {
    // Kept: stays whole under its own name by rule, counted nowhere.
    enum Kind : uint8_t { Gone, Removed, Failed, InUse, Kept } kind = Failed;
    uint64_t freed = 0;
    std::string program;  // InUse
    bool stops = false;   // InUse: the rest of the item stays too
};
Outcome outcome(Outcome::Kind kind, uint64_t freed = 0) {
    Outcome o;
    o.kind = kind;
    o.freed = freed;
    return o;
}
Outcome used_by(std::string program, bool stops) {
    Outcome o;
    o.kind = Outcome::InUse;
    o.program = std::move(program);
    o.stops = stops;
    return o;
}

struct Candidate {
    std::string name;
    std::optional<EntryId> expect;  // the entry as measured
    EntryId record{};               // its trash record as measured, to go once it has gone; zero: none
    bool leased = false;            // the look before the rename leased every regular file of it
};

// One folder's entries, deleted for good through private names. `prepare` looks at an entry before it is set
// aside (none: on), `judge` gives the last look at it once set aside (Removed: it goes), `done` hears what
// became of each.
struct Sweep {
    int dir;
    const std::string& folder;
    RemoveLimits limits;
    std::function<std::optional<Outcome>(size_t, Candidate&, const InUse&)> prepare;
    std::function<Outcome(const Aside&, size_t, const InUse&)> judge;
    std::function<void(size_t, const Outcome&)> done;
    bool stops = false;     // an entry in use keeps the rest of the item too (a cache)
    std::string records{};  // the trash's folder of records, for the journal
    DirId records_id{};
};

// A folder of an overlay's lower layer cannot be renamed (EXDEV without redirects): it is judged and deleted
// where it lies, each of its files under its lease. Its name stays reachable meanwhile, which the leases
// make up for files; none when it is no longer the entry expected.
std::optional<Aside> in_place(int dir, const Candidate& c) {
    struct stat st;
    if (::fstatat(dir, c.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    Aside e{c.name, c.name, EntryId{{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}, st.st_mode & S_IFMT},
            static_cast<int64_t>(st.st_ctime)};
    if (c.expect && *c.expect != e.id) return std::nullopt;
    return e;
}

// An entry that fails its last look goes back under its own name. When that name was taken meanwhile, it
// stays under the private one, whole, and the run says where: false then.
bool restore(const Sweep& s, const Aside& e, RunJournal& journal, SysCleanResult& r) {
    if (e.aside == e.name) return true;  // judged in place
    auto back = put_back(s.dir, e);
    const int err = back ? 0 : back.error().code;
    if (err != 0 && err != ENOENT) {  // ENOENT: it vanished from under the private name, nothing to keep
        journal.keep();  // its line stays, so that no run takes it for an entry of its own
        const std::string where = join_path(s.folder, e.aside);
        std::fprintf(stderr, "sysclean: %s kept as %s: %s\n", join_path(s.folder, e.name).c_str(), where.c_str(),
                     std::strerror(err));
        r.stranded.push_back({where, join_path(s.folder, e.name), err});
        return false;
    }
    return true;
}

// The look right before an entry is set aside, for a program that uses it now: what /proc shows of it with a
// fresh look, and a lease on each of its regular files.
std::optional<Outcome> used_now(const Sweep& s, Candidate& c, const InUse& use, int64_t now) {
    auto facts = tree_facts(s.dir, c.name.c_str(), s.limits.owner, &use.ids, true);
    if (!facts) return std::nullopt;  // set_aside tells what became of it
    if (auto who = use.user(*facts, now)) return used_by(*who, s.stops);
    // A walk cut short (another's entry, a socket, a mount) has not asked about every file.
    c.leased = !facts->unleased && !facts->foreign && !facts->special && !facts->crossing;
    return std::nullopt;
}

// The facts of the last look, walked without leases, judged as the look before the rename found its files:
// each then goes under its own lease.
TreeFacts& with_leases_of(TreeFacts& facts, const Candidate& c) {
    facts.leases = c.leased;
    facts.unleased = false;
    return facts;
}

// Sets the entries aside BATCH at a time, then gives each its last look with a look at what programs use taken
// after the renames, and removes it by its private name or puts it back. Each batch is written down in the run's
// journal before its renames, each removal before it begins. False when an entry in use stopped the item (the
// rest was put back) or the run was cancelled: what was set aside and not yet looked at goes back at once.
bool sweep(const Sweep& s, std::vector<Candidate>& candidates, const RunContext& c, FreshUse& fresh, SysCleanResult& r) {
    const DirId folder = dir_id(s.dir);
    std::optional<AsideNames> known;  // read when the first private name is met
    constexpr size_t UNPLANNED = static_cast<size_t>(-1);
    for (size_t from = 0; from < candidates.size(); from += BATCH) {
        if (c.cancelled()) return false;
        const size_t to = std::min(candidates.size(), from + BATCH);
        std::vector<AsidePlan> plans;
        std::vector<size_t> plan_of(to - from, UNPLANNED);
        for (size_t i = from; i < to; ++i) {
            const Candidate& cand = candidates[i];
            // Only a name the journals know is another run's; any other is an entry like the rest.
            if (is_aside_name(cand.name)) {
                if (!known) known = AsideNames::read(c.journal.dir(), c.journal.own());
                if (known->contains(folder, cand.name)) continue;
            }
            AsidePlan p{cand.name, fresh_aside_name(), cand.expect ? *cand.expect : entry_id(s.dir, cand.name.c_str()),
                        cand.record};
            if (p.id == EntryId{}) {
                s.done(i, outcome(Outcome::Gone));
                continue;
            }
            if (c.journal.leads_here(p.id)) {  // the state folder put inside a cache or the trash
                s.done(i, outcome(Outcome::Kept));
                continue;
            }
            plan_of[i - from] = plans.size();
            plans.push_back(std::move(p));
        }
        if (plans.empty()) continue;
        AsideJournal* journal = c.journal.get();
        if (journal) journal->folder(s.folder, folder, s.records, s.records_id);
        if (!journal || !journal->plan(plans)) {
            // Nothing is renamed that the next run could not find.
            for (size_t i = from; i < to; ++i)
                if (plan_of[i - from] != UNPLANNED) s.done(i, outcome(Outcome::Failed));
            continue;
        }
        std::vector<std::pair<Aside, size_t>> batch;
        bool cancelled = false;
        bool stopped = false;
        std::vector<size_t> planned;
        for (size_t i = from; i < to; ++i)
            if (plan_of[i - from] != UNPLANNED) planned.push_back(i);
        for (size_t at = 0; at < planned.size() && !cancelled && !stopped; at += CHUNK) {
            const size_t end = std::min(planned.size(), at + CHUNK);
            // The looks before the renames run side by side; the renames then follow one by one, in order.
            std::vector<std::optional<Outcome>> looked(end - at);
            if (s.prepare) {
                const InUse& use = fresh.get();
                c.each(end - at, [&](size_t j) { looked[j] = s.prepare(planned[at + j], candidates[planned[at + j]], use); });
            }
            for (size_t j = 0; j < end - at; ++j) {
                const size_t i = planned[at + j];
                if ((cancelled = c.cancelled())) break;
                Candidate& cand = candidates[i];
                const AsidePlan& p = plans[plan_of[i - from]];
                if (looked[j]) {
                    s.done(i, *looked[j]);
                    if ((stopped = looked[j]->kind == Outcome::InUse && looked[j]->stops)) break;
                    continue;
                }
                if (cand.expect && *cand.expect != p.id) {  // changed since it was written down
                    s.done(i, outcome(Outcome::Failed));
                    continue;
                }
                auto e = set_aside_as(s.dir, cand.name, p.aside, &p.id);
                if (!e && e.error().code == EXDEV)
                    if (auto here = in_place(s.dir, cand)) {
                        batch.emplace_back(std::move(*here), i);
                        continue;
                    }
                if (!e) {
                    s.done(i, outcome(e.error().code == ENOENT ? Outcome::Gone : Outcome::Failed));
                    continue;
                }
                batch.emplace_back(std::move(*e), i);
            }
        }
        if (!batch.empty()) fresh.outdate();
        for (const auto& [e, i] : batch) {
            if (stopped || cancelled || (cancelled = c.cancelled())) {
                if (!restore(s, e, c.journal, r)) s.done(i, outcome(Outcome::Failed));
                continue;
            }
            const InUse& use = fresh.get();
            Outcome out = s.judge(e, i, use);
            bool back = true;  // it has its own name again, or is gone
            if (out.kind == Outcome::Removed && e.aside != e.name && !journal->removing(e.aside)) {
                // Not written down, a removal cut off would leave the entry half gone with nothing to tell.
                out = outcome(Outcome::Failed);
                back = restore(s, e, c.journal, r);
            } else if (out.kind == Outcome::Removed) {
                // Each file goes under its lease: one a program opened since the look stays, with what holds it.
                Removal gone = remove_entry(s.dir, e.aside.c_str(), s.limits, &e.id);
                out = gone.ok                ? outcome(Outcome::Removed, gone.freed)
                      : gone.open != DirId{} ? used_by(use.holder(gone.open).value_or(std::string(USE_OPEN)), s.stops)
                                             : outcome(Outcome::Failed);
                if (!gone.ok) back = restore(s, e, c.journal, r);  // what could not go keeps its own name (a trash entry its record)
            } else if (out.kind != Outcome::Gone) {
                back = restore(s, e, c.journal, r);
            }
            stopped = out.kind == Outcome::InUse && out.stops;
            if (!back && out.kind == Outcome::InUse) {
                s.done(i, out);  // the program is named, and the entry, hidden under its private name, is not cleaned
                out = outcome(Outcome::Failed);
            }
            s.done(i, out);
        }
        if (stopped || cancelled) return false;
    }
    return true;
}

// The last look at an entry set aside for a program holding a part of it, or a hidden one that may be writing
// it: `facts` when it was walked. A program that cannot be looked into counts for what it may be writing, the
// newest modification, which a rename or a move into the trash leaves alone.
Outcome in_use(const InUse& use, const TreeFacts& facts, int64_t now, bool stops) {
    if (auto who = use.user(facts, now)) return used_by(*who, stops);
    return outcome(Outcome::Removed);
}

// The same, and an entry holding a socket, FIFO or device node stays whole: a program reaches those by their
// path, and the deleter never removes them. One with a mount below it stays whole too, refused: the deleter
// would keep the mount and empty what lies around it.
Outcome last_look(const InUse& use, const TreeFacts& facts, int64_t now, bool stops) {
    Outcome out = in_use(use, facts, now, stops);
    if (out.kind != Outcome::Removed) return out;
    return facts.crossing ? outcome(Outcome::Failed) : facts.special ? outcome(Outcome::Kept) : out;
}

void clear_contents(const SysItem& item, const SysTarget* target, const RunContext& c, FreshUse& fresh,
                    SysCleanResult& r) {
    const std::string root = item_base(item, target);
    std::vector<std::string> folders = item.paths.empty() ? std::vector<std::string>{item.path} : item.paths;
    const size_t counted = folders.size();
    folders.insert(folders.end(), item.extra.begin(), item.extra.end());
    const bool known = item.folder_ids.size() == counted;
    std::vector<UniqueFd> dirs;
    std::vector<int> errors;
    for (size_t i = 0; i < folders.size(); ++i) {
        // Only the folder that was measured, reached without a link swapped in on the way.
        auto dir = open_dir_measured(folders[i], root, known && i < counted ? &item.folder_ids[i] : nullptr);
        errors.push_back(dir ? 0 : dir.error().code);
        dirs.push_back(std::move(dir).value_or({}));
    }
    for (size_t i = 0; i < counted; ++i)
        if (dirs[i])
            if (auto name = folder_user(dirs[i].get(), c)) {
                r.running.push_back(*name);
                return;
            }
    for (size_t i = 0; i < folders.size(); ++i) {
        const std::string& f = folders[i];
        bool counts = i < counted && std::none_of(item.extra.begin(), item.extra.end(),
                                                   [&](const std::string& e) { return same_path(e, f); });
        const UniqueFd& dir = dirs[i];
        if (!dir) {
            if (counts && errors[i] != ENOENT) ++r.failed;  // refused or unreadable: told, not hidden
            continue;
        }
        struct stat st;
        if (::fstat(dir.get(), &st) != 0) continue;
        // The folder as it was before its entries were renamed, which changes it; a writer moves its
        // modification time.
        const DirId folder{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        const int64_t folder_changed = st.st_mtime;
        std::vector<Candidate> candidates;
        for (std::string& name : entry_names(dir.get())) candidates.push_back({std::move(name), {}});
        Sweep s{dir.get(), f, RemoveLimits{st.st_dev, c.env.user, true},
                [&](size_t, Candidate& cand, const InUse& use) { return used_now(s, cand, use, c.env.now()); },
                [&](const Aside& e, size_t k, const InUse& use) {
                    const int64_t now = c.env.now();
                    // The folder cannot be leased: what /proc cannot see of it is judged by a recent write.
                    if (auto who = use.holder(folder)) return used_by(*who, true);
                    const bool leased = candidates[k].leased;
                    if (auto who = leased ? use.folder_writer(folder_changed, now) : use.hidden_writer(folder_changed, now))
                        return used_by(*who, true);
                    // Walked even where nothing may be used: a socket, FIFO or device keeps its entry whole.
                    auto facts = aside_facts(dir.get(), e, c.env.user, may_be_used_on(use, st.st_dev) ? &use.ids : nullptr);
                    if (!facts) return outcome(Outcome::Failed);
                    return last_look(use, with_leases_of(*facts, candidates[k]), now, true);
                },
                [&](size_t, const Outcome& out) {
                    if (out.kind == Outcome::InUse) r.running.push_back(out.program);
                    if (!counts) return;
                    if (out.kind == Outcome::Removed) {
                        r.freed += out.freed;
                        ++r.removed;
                    } else if (out.kind == Outcome::Failed) {
                        ++r.failed;
                    }
                },
                true};
        if (!sweep(s, candidates, c, fresh, r)) return;
    }
}

// Facts of a walk, without what the look at programs adds, to tell whether an entry changed between two walks.
bool same_facts(TreeFacts a, TreeFacts b) {
    a.held = b.held = a.open = b.open = DirId{};
    a.leases = b.leases = a.unleased = b.unleased = false;
    a.size.held = b.size.held = DirId{};
    a.size.newest_change = b.size.newest_change = 0;
    return a == b;
}

// Old temporary entries and trash entries: only what measuring listed, checked again.
void remove_listed(const SysItem& item, const SysTarget* target, const RunContext& c, FreshUse& fresh,
                   SysCleanResult& r) {
    const SysEnv& env = c.env;
    const std::string base = item_base(item, target);
    auto opened = open_dir_measured(item.path, base, item.folder_ids.empty() ? nullptr : &item.folder_ids.front());
    const int open_error = opened ? 0 : opened.error().code;
    const UniqueFd dir = std::move(opened).value_or({});
    const SysMode::OlderThan* older = target ? target->mode.get<SysMode::OlderThan>() : nullptr;
    const SysMode::OlderThan* temp = older && older->own_only ? older : nullptr;
    // Trash entries measured one by one: each goes only as it was, its record only as it was.
    const bool known = item.entry_ids.size() == item.paths.size() && item.record_ids.size() == item.paths.size();
    UniqueFd info;  // the trash's restore records, the folder measured
    if (item.category == SysCategory::Trash && !item.extra.empty())
        info = open_dir_measured(item.extra.front(), base, item.folder_ids.size() > 1 ? &item.folder_ids[1] : nullptr)
                   .value_or({});
    std::vector<Candidate> candidates;
    std::vector<size_t> listed;  // index in paths of each candidate
    for (size_t i = 0; i < item.paths.size(); ++i) {
        std::string name = name_below(item.paths[i], item.path);
        if (name.empty()) continue;
        if (!dir) {
            if (open_error != ENOENT) ++r.failed;
            continue;
        }
        candidates.push_back({std::move(name), known ? std::optional<EntryId>(item.entry_ids[i]) : std::nullopt,
                              known ? item.record_ids[i] : EntryId{}});
        listed.push_back(i);
    }
    if (!dir) return;
    struct stat st;
    if (::fstat(dir.get(), &st) != 0) return;
    std::vector<TreeFacts> checked(candidates.size());  // temporary entries: as the check before the rename saw them
    Sweep s{dir.get(), item.path, RemoveLimits{st.st_dev, env.user, true}, nullptr, nullptr,
            [&](size_t k, const Outcome& out) {
                switch (out.kind) {
                    case Outcome::Gone:
                    case Outcome::Kept: break;
                    case Outcome::InUse: r.running.push_back(out.program); break;
                    case Outcome::Failed: ++r.failed; break;
                    case Outcome::Removed: {
                        r.freed += out.freed;
                        ++r.removed;
                        // A record goes only once its file is gone, so nothing that stays loses its way back;
                        // one written since measuring belongs to another entry.
                        const size_t i = listed[k];
                        const std::string record = candidates[k].name + ".trashinfo";
                        if (info && (!known || (item.record_ids[i] != EntryId{} &&
                                                entry_id(info.get(), record.c_str()) == item.record_ids[i])))
                            ::unlinkat(info.get(), record.c_str(), 0);
                        break;
                    }
                }
            }};
    if (temp) {
        // The full check right before the rename, with a fresh look and the leases; the last look then only
        // has to find the entry unchanged and unused.
        s.prepare = [&](size_t k, Candidate& cand, const InUse& use) -> std::optional<Outcome> {
            const EntryId id = entry_id(dir.get(), cand.name.c_str());
            if (id == EntryId{}) return outcome(Outcome::Gone);
            EntryCheck check = check_temp_entry(dir.get(), cand.name.c_str(), temp->days, env.user, env.now(),
                                                temp->keep, &use, true);
            if (check.verdict == EntryVerdict::Gone) return outcome(Outcome::Gone);
            if (check.verdict == EntryVerdict::InUse) return used_by(check.program, false);
            if (check.verdict != EntryVerdict::Goes) return outcome(Outcome::Failed);  // changed, or no longer the user's alone
            cand.expect = id;
            cand.leased = !check.facts->unleased;
            checked[k] = std::move(*check.facts);
            return std::nullopt;
        };
        s.judge = [&](const Aside& e, size_t k, const InUse& use) {
            auto facts = aside_facts(dir.get(), e, env.user, &use.ids);
            if (!facts) return outcome(Outcome::Failed);
            Outcome out = in_use(use, with_leases_of(*facts, candidates[k]), env.now(), false);
            if (out.kind == Outcome::Removed && !same_facts(*facts, checked[k])) return outcome(Outcome::Failed);
            return out;
        };
    } else {
        // A trash entry a program opened since it was shown stays until it lets go.
        s.prepare = [&](size_t, Candidate& cand, const InUse& use) { return used_now(s, cand, use, env.now()); };
        s.judge = [&](const Aside& e, size_t k, const InUse& use) {
            auto facts = aside_facts(dir.get(), e, env.user, may_be_used_on(use, st.st_dev) ? &use.ids : nullptr);
            if (!facts) return outcome(Outcome::Failed);
            return last_look(use, with_leases_of(*facts, candidates[k]), env.now(), false);
        };
    }
    if (info) {
        s.records = item.extra.front();
        s.records_id = dir_id(info.get());
    }
    sweep(s, candidates, c, fresh, r);
}

// Installers: only the very files measured, unchanged since (another file put there under the same name is
// not the one shown), and none that a program has started using.
void move_listed(const SysItem& item, const RunContext& c, SysCleanResult& r) {
    const bool known = item.stamps.size() == item.paths.size();
    for (size_t i = 0; i < item.paths.size(); ++i) {
        const std::string& p = item.paths[i];
        std::string name = name_below(p, item.path);
        if (name.empty()) continue;
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) ++r.failed;  // gone: moved by another run, or by the user
            continue;
        }
        if (!known || !S_ISREG(st.st_mode) || file_stamp(st) != item.stamps[i]) {
            ++r.failed;
            continue;
        }
        const FileStamp& was = item.stamps[i];
        if (auto who = c.use.user(was.id.id, st.st_mtime, c.env.now())) {
            r.running.push_back(*who);
            continue;
        }
        const uint64_t w = static_cast<uint64_t>(st.st_blocks) * 512;
        // The move re-checks that the installer is still this regular file, reached without links.
        TrashItem installer{p, item.path, {name}, Kind::File, was.size, was.id.id};
        if (move_to_trash({installer})) {
            r.freed += w;
            ++r.removed;
        } else {
            ++r.failed;
        }
    }
}

}  // namespace

JobResult<SysCleanResult> clean_system(const ProgressSender& sender, const CancelFlag& cancel,
                                       const std::vector<SysItem>& items, const std::vector<SysTarget>& targets,
                                       const SysEnv& env) {
    const std::string journal_dir = env.journal_dir.empty() ? aside_journal_dir() : env.journal_dir;
    SysCleanResult r;
    // What a run cut off left under private names is put right before anything else is looked at.
    r.stranded = recover_cut_off(journal_dir, env.user);
    RunningList running = env.running();
    const InUse use = env.in_use ? env.in_use(env.user) : InUse{};
    tbb::task_arena arena(std::min<int>(RUN_THREADS, tbb::this_task_arena::max_concurrency()));
    std::vector<const SysItem*> eligible;
    for (const SysItem& it : items)
        if (!it.info_only && !it.running && !it.status && it.bytes > 0) eligible.push_back(&it);
    const uint64_t n = eligible.size();
    // Items lie in folders of their own and are cleaned side by side, each as a run of its own would clean it:
    // its own journal, its own looks at what programs use after its own renames, its entries one by one.
    // Installers go to the trash one item at a time, after the rest.
    std::vector<SysCleanResult> parts(n);
    std::mutex progress_lock;
    uint64_t finished = 0;
    if (n > 0) sender.send(SystemProgress{0, n});
    auto clean_item = [&](size_t i) {
        if (cancel && cancel->load()) return;
        const SysItem& item = *eligible[i];
        const SysTarget* target = target_of(item, targets);
        SysCleanResult& part = parts[i];
        if (auto name = item_running(item, target, running)) {
            part.running.push_back(*name);
        } else if (item.kind == SysItemKind::ClearContents || item.kind == SysItemKind::RemoveListed) {
            RunJournal journal(journal_dir);
            const RunContext context{env, use, cancel, journal, arena};
            FreshUse fresh(env);
            if (item.kind == SysItemKind::ClearContents)
                clear_contents(item, target, context, fresh, part);
            else if (item.permanent)
                remove_listed(item, target, context, fresh, part);
            else
                move_listed(item, context, part);
        }
        std::lock_guard hold(progress_lock);
        if (++finished < n) sender.send(SystemProgress{finished, n});
    };
    const auto to_trash = [&](size_t i) {
        return eligible[i]->kind == SysItemKind::RemoveListed && !eligible[i]->permanent;
    };
    arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1), [&](const tbb::blocked_range<size_t>& range) {
            for (size_t i = range.begin(); i != range.end(); ++i)
                if (!to_trash(i)) clean_item(i);
        }, tbb::simple_partitioner());
    });
    for (size_t i = 0; i < n; ++i)
        if (to_trash(i)) clean_item(i);
    if (cancel && cancel->load()) return Err{JobError::Cancelled};  // honoured within the last item too
    for (SysCleanResult& part : parts) {
        r.running.insert(r.running.end(), part.running.begin(), part.running.end());
        r.freed += part.freed;
        r.removed += part.removed;
        r.failed += part.failed;
        r.stranded.insert(r.stranded.end(), part.stranded.begin(), part.stranded.end());
    }
    sender.send(SystemProgress{n, n});
    return r;
}

Job<SysCleanResult> start_system_clean(std::vector<SysItem> items, std::vector<SysTarget> targets) {
    return Job<SysCleanResult>::spawn(
        std::string(SYS_CLEAN_THREAD),
        [items = std::move(items), targets = std::move(targets)](ProgressSender sender, CancelFlag cancel) {
            return clean_system(sender, cancel, items, targets);
        });
}

}  // namespace qorv
