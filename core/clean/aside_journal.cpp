/*
 * Keeps a line-based log of renames to private names and uses it to undo or finish them after a
 * run was cut off. A run calls create, then folder and plan before its renames, and removing
 * before each deletion; the lines go to one append-only file that stays locked through fd_.
 * recover_aside takes the journals whose lock is free, parses them into folders and entries,
 * compares each entry's recorded identity with the disk, and rewrites or deletes the journal.
 * AsideNames reads the same lines without locking, so it also sees the journals of live runs.
 */
#include "core/clean/aside_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include "core/clean/remove.h"
#include "core/paths.h"
#include "core/text.h"

namespace qorv {
namespace {

constexpr std::string_view JOURNAL_SUFFIX = ".run";
constexpr std::string_view FRESH_SUFFIX = ".new";  // made and locked, not yet named: holds nothing yet

// A DirId makes two words and an EntryId three. The read_id overloads and the word counts in parse
// (7 for "F", 9 for "A") depend on this, so a field added here must be added there as well.
std::string id_words(const DirId& id) { return std::to_string(id.dev) + " " + std::to_string(id.ino); }
std::string id_words(const EntryId& id) { return id_words(id.id) + " " + std::to_string(id.type); }

bool read_id(const std::vector<std::string_view>& w, size_t at, DirId& id) {
    return w.size() >= at + 2 && parse_decimal(w[at], id.dev) && parse_decimal(w[at + 1], id.ino);
}
bool read_id(const std::vector<std::string_view>& w, size_t at, EntryId& id) {
    uint64_t type = 0;
    if (!read_id(w, at, id.id) || w.size() < at + 3 || !parse_decimal(w[at + 2], type)) return false;
    id.type = static_cast<uint32_t>(type);
    return true;
}

// One journal as read: its folders, each with the entries set aside there.
struct Entry {
    std::string name, aside;
    EntryId id, record;
    bool removing = false;
};
struct Folder {
    std::string path, records;
    DirId id, records_id;
    std::vector<Entry> entries;
};

// Lines cut short (the run was killed while writing) and lines it cannot read are left out.
std::vector<Folder> parse(std::string_view text) {
    // The format depends on order: an "A" line belongs to the last folder accepted, and an "R"
    // line marks entries of that folder only. A removal therefore has to be logged before the line
    // of the next folder is written.
    std::vector<Folder> out;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) break;
        const auto w = split_words(text.substr(0, end));
        text.remove_prefix(end + 1);
        if (w.empty()) continue;
        if (w[0] == "F" && w.size() == 7) {
            Folder f;
            if (unhex_bytes(w[1], f.path) && read_id(w, 2, f.id) && unhex_bytes(w[4], f.records) && read_id(w, 5, f.records_id))
                out.push_back(std::move(f));
        } else if (w[0] == "A" && w.size() == 9 && !out.empty()) {
            Entry e;
            e.aside = std::string(w[1]);
            // Both names are later used relative to the folder's descriptor, so one with a slash
            // is refused: it would lead out of that folder.
            if (is_aside_name(e.aside) && e.aside.find('/') == std::string::npos && unhex_bytes(w[2], e.name) &&
                !e.name.empty() && e.name.find('/') == std::string::npos && read_id(w, 3, e.id) && read_id(w, 6, e.record))
                out.back().entries.push_back(std::move(e));
        } else if (w[0] == "R" && w.size() == 2 && !out.empty()) {
            for (Entry& e : out.back().entries)
                if (e.aside == w[1]) e.removing = true;
        }
    }
    return out;
}

// Paths and own names are written in hex because they may hold spaces or newlines, which would
// split the line in the wrong place.
std::string folder_line(const std::string& path, const DirId& id, const std::string& records, const DirId& records_id) {
    return "F " + hex_bytes(path) + " " + id_words(id) + " " + hex_bytes(records) + " " + id_words(records_id) + "\n";
}
std::string entry_line(const std::string& name, const std::string& aside, const EntryId& id, const EntryId& record) {
    return "A " + aside + " " + hex_bytes(name) + " " + id_words(id) + " " + id_words(record) + "\n";
}


std::string random_hex() {
    uint64_t bits = 0;
    // When the kernel gives no full 8 bytes, process id and time stand in: pid 0x1234 at time 1
    // gives "0000123400000001". Such a name can be guessed or repeated, but O_EXCL and
    // RENAME_NOREPLACE still keep two files from sharing it.
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
        bits = static_cast<uint64_t>(::getpid()) << 32 ^ static_cast<uint64_t>(::time(nullptr));
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// A new file of `dirfd` locked before it gets its name `base` + JOURNAL_SUFFIX, so that no run takes it
// for one left behind in between. Its text is written and made durable first.
Result<std::pair<UniqueFd, std::string>, SysError> fresh_journal(int dirfd, std::string_view text) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::string base = random_hex();
        const std::string fresh = base + std::string(FRESH_SUFFIX);
        UniqueFd fd(::openat(dirfd, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) {
            // Only a clash of names is worth another try, with new random digits; other errors
            // would most likely come again.
            if (errno == EEXIST) continue;
            return Err{SysError{errno, "journal of private names"}};
        }
        // The lock belongs to the open file, not to its name, so it survives the rename.
        // RENAME_NOREPLACE makes the call fail rather than overwrite a journal that already has
        // this name.
        const std::string name = base + std::string(JOURNAL_SUFFIX);
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !write_all(fd.get(), text) ||
            (!text.empty() && ::fdatasync(fd.get()) != 0) ||
            ::renameat2(dirfd, fresh.c_str(), dirfd, name.c_str(), RENAME_NOREPLACE) != 0) {
            // Saved first, since unlinkat may overwrite errno.
            const int err = errno;
            ::unlinkat(dirfd, fresh.c_str(), 0);
            return Err{SysError{err, "journal of private names"}};
        }
        return std::make_pair(std::move(fd), name);
    }
    return Err{SysError{EEXIST, "journal of private names"}};
}

// AsideNames sorts and searches with this same order; a different one in either place would make
// the binary search miss names.
bool name_less(const std::pair<DirId, std::string>& a, const std::pair<DirId, std::string>& b) {
    return id_less(a.first, b.first) || (a.first == b.first && a.second < b.second);
}

bool journal_name(std::string_view name) { return name.ends_with(JOURNAL_SUFFIX) && name.size() > JOURNAL_SUFFIX.size(); }

std::string text_of(int fd) {
    auto text = read_all(fd);
    return text ? std::move(*text) : std::string();
}

// The entry's own name is free, so its record has no file: the record goes, when it is the one measured.
bool drop_record(int dir, int records, const Entry& e) {
    // An entry found under the own name may be the file the record describes, so the record stays.
    // It also stays when no record was measured or its folder could not be opened.
    if (records < 0 || e.record == EntryId{} || entry_id(dir, e.name.c_str()) != EntryId{}) return false;
    const std::string record = e.name + ".trashinfo";
    // For "a.txt" this is "a.txt.trashinfo". One with another identity describes some other file
    // and is left alone.
    return entry_id(records, record.c_str()) == e.record && ::unlinkat(records, record.c_str(), 0) == 0;
}

// Puts right one folder of a journal cut off; what stays is left in `keep`.
void recover_folder(const Folder& f, uid_t user, AsideRecovery& out, std::vector<Entry>& keep) {
    auto opened = open_dir_nofollow(f.path, &f.id);
    if (!opened) {
        // Gone, or another folder now (a /tmp emptied by a reboot): nothing of it is left to put right.
        const int err = opened.error().code;
        // Other errors, such as a denied permission, may pass, so all entries stay in the journal
        // for a later run.
        if (err != ENOENT && err != ESTALE && err != ENOTDIR) keep = f.entries;
        return;
    }
    const UniqueFd dir = std::move(opened).value();
    struct stat st;
    if (::fstat(dir.get(), &st) != 0) {
        keep = f.entries;
        return;
    }
    UniqueFd records;
    // A records folder that cannot be opened, or is no longer the same one, does not stop the
    // recovery: entries are still handled and only their records stay.
    if (!f.records.empty()) records = open_dir_nofollow(f.records, &f.records_id).value_or({});
    for (const Entry& e : f.entries) {
        const EntryId now = entry_id(dir.get(), e.aside.c_str());
        // A zero identity means that nothing lies under the private name.
        if (now == EntryId{}) {
            // Removed whole (or given back) before the run stopped.
            if (e.removing && drop_record(dir.get(), records.get(), e)) ++out.records;
            continue;
        }
        if (now != e.id) continue;  // not the entry set aside: not ours to touch
        // A removal that fails falls through to put_back, so what is left of the entry gets its
        // own name again and its record is kept. Had it worked, removed would go up by one, and
        // records too if the record could go.
        if (e.removing) {
            Removal gone = remove_entry(dir.get(), e.aside.c_str(), RemoveLimits{st.st_dev, user}, &e.id);
            if (gone.ok) {
                ++out.removed;
                if (drop_record(dir.get(), records.get(), e)) ++out.records;
                continue;
            }
        }
        Aside a{e.name, e.aside, e.id, 0};
        auto back = put_back(dir.get(), a);
        if (back) {
            ++out.put_back;
            continue;
        }
        // Reported to the caller and kept in the journal, so that the next run tries again and
        // AsideNames still knows the name.
        out.stranded.push_back({join_path(f.path, e.aside), join_path(f.path, e.name), back.error().code});
        keep.push_back(e);
    }
}

std::string journal_text(const std::vector<Folder>& folders) {
    std::string text;
    for (const Folder& f : folders) {
        // A folder with nothing left gets no line. If that holds for all of them the text is
        // empty, which tells recover_aside to delete the journal.
        if (f.entries.empty()) continue;
        text += folder_line(f.path, f.id, f.records, f.records_id);
        for (const Entry& e : f.entries) {
            text += entry_line(e.name, e.aside, e.id, e.record);
            if (e.removing) text += "R " + e.aside + "\n";
        }
    }
    return text;
}

}  // namespace

std::string aside_journal_dir() {
    const std::string state = state_dir();
    return state.empty() ? std::string{} : join_path(state, "aside");
}

Result<AsideJournal, SysError> AsideJournal::create(const std::string& dir) {
    if (dir.empty()) return Err{SysError{ENOENT, "no folder for the journal of private names"}};
    if (auto made = make_private_dirs(dir); !made) return Err{SysError{made.error().code, "journal folder " + dir}};
    UniqueFd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirfd) return Err{SysError{errno, "journal folder " + dir}};
    auto made = fresh_journal(dirfd.get(), {});
    if (!made) return Err{made.error()};
    AsideJournal j;
    j.fd_ = std::move(made->first);
    j.path_ = join_path(dir, made->second);
    return j;
}

// The journal held so far is unlinked before its descriptor and path are overwritten, while its
// lock still holds. Without the self-assignment check, an object moved onto itself would delete
// its own file.
AsideJournal& AsideJournal::operator=(AsideJournal&& o) noexcept {
    if (this != &o) {
        if (fd_ && !keep_) ::unlink(path_.c_str());
        fd_ = std::move(o.fd_);
        path_ = std::move(o.path_);
        folder_ = std::move(o.folder_);
        written_ = std::move(o.written_);
        keep_ = o.keep_;
        broken_ = o.broken_;
    }
    return *this;
}

AsideJournal::~AsideJournal() {
    // Removed while still locked: a run reading it meanwhile finds every entry settled.
    if (fd_ && !keep_) ::unlink(path_.c_str());
}

// Only stores the line; plan writes it. A folder without plans therefore leaves no trace in the
// file.
void AsideJournal::folder(const std::string& path, const DirId& id, const std::string& records, const DirId& records_id) {
    folder_ = folder_line(path, id, records, records_id);
}

bool AsideJournal::plan(const std::vector<AsidePlan>& plans) {
    if (plans.empty()) return true;
    std::string text;
    // The folder line goes out only when it changed: two plans in folder X write "F" once, and a
    // following plan in Y writes a new "F" before its entries.
    if (folder_ != written_) text = folder_;
    for (const AsidePlan& p : plans) text += entry_line(p.name, p.aside, p.id, p.record);
    if (broken_) {
        // No system call has failed here, so errno is set by hand to keep the promise made to the
        // caller.
        errno = EIO;
        return false;
    }
    if (!write_all(fd_.get(), text) || ::fdatasync(fd_.get()) != 0) {
        broken_ = true;
        return false;
    }
    // Noted only after the sync succeeded, so written_ never names a folder whose line may be
    // missing from the disk.
    written_ = folder_;
    return true;
}

bool AsideJournal::removing(std::string_view aside) {
    // Not made durable: a run killed is what it is for, and the page cache outlives the process.
    if (!broken_ && !write_all(fd_.get(), "R " + std::string(aside) + "\n")) broken_ = true;
    return !broken_;
}

AsideNames AsideNames::read(const std::string& dir, const std::string& own) {
    AsideNames out;
    UniqueFd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirfd) return out;
    // Journals are compared by file name alone, so own must be a path inside dir.
    const std::string own_name = own.empty() ? std::string() : std::string(path_components(own).back());
    for (const std::string& name : entry_names(dirfd.get())) {
        if (!journal_name(name) || name == own_name) continue;
        UniqueFd fd(::openat(dirfd.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd) continue;
        for (const Folder& f : parse(text_of(fd.get())))
            for (const Entry& e : f.entries) out.names_.emplace_back(f.id, e.aside);
    }
    // contains uses a binary search, which needs the names sorted.
    std::sort(out.names_.begin(), out.names_.end(), name_less);
    return out;
}

bool AsideNames::contains(const DirId& folder, std::string_view aside) const {
    // The folder is part of the key: the same private name in another folder does not match.
    const std::pair<DirId, std::string> key{folder, std::string(aside)};
    return std::binary_search(names_.begin(), names_.end(), key, name_less);
}

AsideRecovery recover_aside(const std::string& dir, uid_t user) {
    AsideRecovery out;
    UniqueFd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirfd) return out;
    for (const std::string& name : entry_names(dirfd.get())) {
        const bool fresh = name.ends_with(FRESH_SUFFIX);
        if (!fresh && !journal_name(name)) continue;
        UniqueFd fd(::openat(dirfd.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        // Without LOCK_NB this would wait until a busy run ends. The lock is held until fd closes
        // at the end of this pass, which keeps other recoveries off the same entries.
        if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its run is still going
        struct stat st;
        // Another recovery may delete or replace the journal between openat and flock. The
        // descriptor then refers to a file without a name, whose lines are out of date.
        if (::fstat(fd.get(), &st) != 0 || st.st_nlink == 0) continue;  // settled by another run meanwhile
        if (fresh) {  // a run stopped before it named its journal: nothing was set aside under it
            ::unlinkat(dirfd.get(), name.c_str(), 0);
            continue;
        }
        std::vector<Folder> folders = parse(text_of(fd.get()));
        for (Folder& f : folders) {
            std::vector<Entry> keep;
            recover_folder(f, user, out, keep);
            f.entries = std::move(keep);
        }
        const std::string text = journal_text(folders);
        if (text.empty()) {
            ::unlinkat(dirfd.get(), name.c_str(), 0);
            continue;
        }
        // What stays keeps its lines, replaced at once so that every reader finds them.
        auto made = fresh_journal(dirfd.get(), text);
        // If the new journal cannot be made or renamed, the old one stays with all its lines. That
        // does no harm: entries already settled are no longer found under their private names and
        // are passed over next time.
        if (made) ::renameat(dirfd.get(), made->second.c_str(), dirfd.get(), name.c_str());
    }
    return out;
}

std::vector<Stranded> recover_cut_off(const std::string& dir, uid_t user) {
    AsideRecovery r = recover_aside(dir, user);
    if (r.put_back || r.removed || r.records || !r.stranded.empty())
        std::fprintf(stderr,
                     "sysclean: a run cut off had set entries aside: %llu put back, %llu removed as it had begun, "
                     "%llu trash records removed, %zu left under a private name\n",
                     static_cast<unsigned long long>(r.put_back), static_cast<unsigned long long>(r.removed),
                     static_cast<unsigned long long>(r.records), r.stranded.size());
    for (const Stranded& e : r.stranded)
        std::fprintf(stderr, "sysclean: left as %s: its own name is taken\n", e.path.c_str());
    // A member of a local is not moved implicitly on return, so without std::move the list would
    // be copied.
    return std::move(r.stranded);
}

}  // namespace qorv
