// What a cleaning run sets aside under private names (see set_aside), written down before the renames
// where the next run reads it: each private name with its entry's own name and identity, and a mark once
// its removal has begun. A run holds its journal locked (flock) while it lives, so that the next run tells
// a busy run from one cut off (kill -9, a crash, a quit that could not wait), and for one cut off puts back
// what it had not yet judged and finishes the removals it had begun, their trash records included.
//
// The journals lie in the program's state folder, not beside the entries: every run reads them whichever
// items it cleans, they survive what the entries survive (a /tmp that a reboot empties takes its private
// names along, and the journal's lines for them are dropped), and no trash folder or cache gets a file
// of ours that other tools would list or clean.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs.h"
#include "core/result.h"

namespace qorv {

// "aside" in the program's state folder (state_dir()); empty when there is none.
std::string aside_journal_dir();


// One rename a run is about to make.
struct AsidePlan {
    std::string name;   // own name
    std::string aside;  // the private name it is to get
    EntryId id;         // the entry as it is now
    EntryId record{};   // its trash record as measured (own name + ".trashinfo"); zero: none to remove
};

class AsideJournal {
public:
    // A fresh journal in `dir` (made when missing, private to the user), locked until the journal goes,
    // which removes it.
    static Result<AsideJournal, SysError> create(const std::string& dir);
    AsideJournal(AsideJournal&&) noexcept = default;
    AsideJournal& operator=(AsideJournal&&) noexcept;
    ~AsideJournal();

    // The folder the following plans' entries lie in, and for the trash its folder of records.
    void folder(const std::string& path, const DirId& id, const std::string& records = {}, const DirId& records_id = {});
    // Writes the renames and makes them durable before any of them is made: one write and one fdatasync.
    // False (errno set) when that failed: none of them may be made then.
    bool plan(const std::vector<AsidePlan>& plans);
    // The removal of the entry under `aside` begins: the next run finishes one cut off. One write. False
    // when it could not be written (a full disk): the removal must not begin then.
    bool removing(std::string_view aside);
    // Something stays under a private name: the journal is left for the next run (recover_aside), not removed.
    void keep() { keep_ = true; }
    const std::string& path() const { return path_; }

private:
    AsideJournal() = default;
    UniqueFd fd_;
    std::string path_;
    std::string folder_;  // the folder line, written before the next plan
    std::string written_;  // the last folder line written
    bool keep_ = false;
    // A write failed: it may have left a line cut short, onto which the next would be glued and lost, so
    // nothing more is written.
    bool broken_ = false;
};

// The private names the journals in `dir` know, but for the journal `own`: those of runs still busy, and
// those a run cut off left that could not get their own name back. No other entry under a private name
// is ours: a run treats it as any other.
class AsideNames {
public:
    static AsideNames read(const std::string& dir, const std::string& own = {});
    bool contains(const DirId& folder, std::string_view aside) const;

private:
    std::vector<std::pair<DirId, std::string>> names_;  // sorted
};

// An entry kept whole under the private name it was given, since its own name could not be given back.
struct Stranded {
    std::string path;  // where it lies now, its private name
    std::string name;  // its own path
    int error = 0;     // why it could not get its name back, an errno value
    bool operator==(const Stranded&) const = default;
};

// What putting right the runs that were cut off did.
struct AsideRecovery {
    uint64_t put_back = 0;  // entries that got their own name back
    uint64_t removed = 0;   // entries whose removal, begun, was finished
    uint64_t records = 0;   // trash records removed once their file had gone
    std::vector<Stranded> stranded;  // entries left under a private name (their own name taken)
};

// Goes through the journals in `dir` that no run holds: an entry still under a private name goes back
// under its own, unless its removal had begun, which is finished (with what the deleter keeps, kept and
// put back); a trash record goes once its file is gone. A journal is removed once nothing is left of it;
// what stays (an own name taken meanwhile) is kept in it. Entries are removed as `user`.
AsideRecovery recover_aside(const std::string& dir, uid_t user);
// The same, said in a line on standard error when it did something; gives `stranded`.
std::vector<Stranded> recover_cut_off(const std::string& dir, uid_t user);

}  // namespace qorv
