/*
 * Finds out which paths of a work tree Git tracks by reading the index file directly, without
 * running Git. IndexReader checks the system and user configuration once when built; answer then
 * checks the .git folder, the index header and the repository's configuration before parse_index
 * hands it the entries. The approach is to refuse when in doubt: an unknown setting, an unexpected
 * structure or a read error leaves the question to Git. A claim that nothing is tracked therefore
 * rests on a fully parsed index, or on there being none.
 */
#include "core/clean/git_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/fs.h"
#include "core/clean/sha1.h"
#include "core/text.h"

namespace qorv::cleaner {

namespace {

// Four bytes each for the signature, the version and the entry count.
constexpr size_t HEADER = 12;
constexpr size_t HASH = 20;
// When set, a second 16-bit flags word follows the first and the name starts two bytes later.
constexpr uint16_t FLAG_EXTENDED = 0x4000;
// The low 12 bits hold the name's length, capped at 4095; a longer name stores 4095 and is
// measured by its terminating NUL.
constexpr uint16_t NAME_MASK = 0x0fff;
constexpr uint16_t FLAG2_KNOWN = 0x4000 | 0x2000;  // skip-worktree, intent-to-add
// The mode of an entry that records a submodule's commit instead of a file.
constexpr uint32_t MODE_GITLINK = 0160000;
constexpr uint32_t MODE_TYPE = 0170000;
constexpr uint32_t MODE_TREE = 0040000;
constexpr uint64_t INDEX_CAP = uint64_t{512} << 20;
constexpr uint64_t CONFIG_CAP = uint64_t{1} << 20;

// Reading byte by byte needs no alignment and works on either byte order; unsigned char keeps
// bytes above 127 from turning negative. The caller makes sure that four bytes are there.
uint32_t be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | u[3];
}
uint16_t be16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(u[0] << 8 | u[1]);
}

// Git's offset varint (each continuation adds one before shifting); none when it runs past end.
std::optional<uint64_t> varint(const char*& p, const char* end) {
    if (p >= end) return std::nullopt;
    auto c = static_cast<unsigned char>(*p++);
    uint64_t v = c & 127;
    // One byte covers 0 to 127. The bytes 0x80 0x00 give ((0 + 1) << 7) | 0 = 128, so two-byte
    // values start where one-byte values end and no number has two encodings.
    while (c & 128) {
        // Stopping at 2^50 keeps the next shift by seven well inside 64 bits.
        if (p >= end || v >= (uint64_t{1} << 50)) return std::nullopt;
        c = static_cast<unsigned char>(*p++);
        v = ((v + 1) << 7) | (c & 127);
    }
    return v;
}

// The size test also covers later code: the version and count can be read, and subtracting the
// trailing hash from the size cannot wrap.
bool header_accepted(std::string_view d) {
    if (d.size() < HEADER + HASH || d.substr(0, 4) != "DIRC") return false;
    const uint32_t version = be32(d.data() + 4);
    return version >= 2 && version <= 4;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Sections whose settings cannot change which index entries `ls-files` prints.
const std::unordered_set<std::string_view>& plain_sections() {
    // Names must be in lower case, as section_of lowers them before the lookup. Include sections
    // are absent because they pull in settings from files this reader does not open.
    static const std::unordered_set<std::string_view> s = {
        "user",  "author",   "committer", "remote", "branch",   "pull",    "push",     "fetch",  "merge",
        "mergetool", "diff", "difftool", "color",  "gc",       "lfs",     "filter",   "submodule", "credential",
        "http",  "url",      "commit",   "tag",    "alias",    "init",    "rebase",   "rerere", "gui",
        "log",   "format",   "sendemail", "status", "advice",  "help",    "maintenance", "pack", "receive",
        "transfer", "uploadpack", "protocol", "blame", "grep", "am",     "apply",    "stash",  "safe",
        "pager", "column",   "gpg",      "notes",    "clone",   "index",    "feature", "fsmonitor",
    };
    return s;
}

// Core keys that leave the listing alone, whatever their value.
const std::unordered_set<std::string_view>& plain_core_keys() {
    // Entries must be in lower case here as well, since config_is_plain lowers each key before
    // asking.
    static const std::unordered_set<std::string_view> s = {
        "filemode", "logallrefupdates", "symlinks", "autocrlf", "safecrlf", "eol", "fsmonitor", "untrackedcache",
        "splitindex", "quotepath", "editor", "pager", "whitespace", "excludesfile", "attributesfile", "hookspath",
        "sparsecheckout", "sparsecheckoutcone", "preloadindex", "checkstat", "trustctime", "sharedrepository",
        "compression", "askpass", "sshcommand", "abbrev", "commentchar", "fscache", "multipackindex",
        "commitgraph", "loosecompression", "packedgitlimit", "packedgitwindowsize", "deltabasecachesize",
        "bigfilethreshold", "filesreflocktimeout", "checkroundtripencoding", "warnambiguousrefs",
    };
    return s;
}

// A value Git reads as false; anything else (true, a number, a quoted form) is not trusted to be.
bool plainly_false(std::string_view v) {
    const std::string l = lower_ascii(v);
    // An empty value after "=" reads as false, unlike a key without "=", which means true and is
    // handled by the caller.
    return l == "false" || l == "no" || l == "off" || l == "0" || l.empty();
}

// The value of a key line with an unquoted trailing comment removed; none when quotes or escapes
// make its reading uncertain.
std::optional<std::string_view> simple_value(std::string_view v) {
    // A quote or backslash anywhere in the value, even inside its comment, gives none. "0 ; note"
    // gives "0".
    if (v.find_first_of("\"\\") != std::string_view::npos) return std::nullopt;
    const size_t c = v.find_first_of("#;");
    return trim(c == std::string_view::npos ? v : v.substr(0, c));
}

// True means the setting cannot alter the answer. Expects the section and key in lower case;
// unknown extensions and core keys are refused, so a new one has to be added deliberately.
bool plain_key(std::string_view section, std::string_view key, std::optional<std::string_view> value) {
    if (section == "extensions") {
        if (key == "partialclone") return true;
        // The parser's offsets and the trailer assume 20-byte SHA-1 ids, so any other object
        // format has to be refused.
        if (key != "objectformat" || !value) return false;
        auto v = simple_value(*value);
        return v && lower_ascii(*v) == "sha1";
    }
    if (section != "core") return plain_sections().contains(section);
    if (key == "repositoryformatversion") {
        if (!value) return false;
        auto v = simple_value(*value);
        return v && (*v == "0" || *v == "1");
    }
    // These are accepted only when off: a bare repository has no work tree, and the other two
    // change how Git compares path names, while answer compares them byte for byte.
    if (key == "bare" || key == "ignorecase" || key == "precomposeunicode") {
        if (!value) return false;  // a bare key means true
        auto v = simple_value(*value);
        return v && plainly_false(*v);
    }
    return plain_core_keys().contains(key);
}

// Used for section names and keys alike: a letter, then letters, digits or hyphens.
bool valid_key(std::string_view k) {
    if (k.empty() || !((k[0] >= 'a' && k[0] <= 'z') || (k[0] >= 'A' && k[0] <= 'Z'))) return false;
    return std::all_of(k.begin(), k.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// "[name]", "[name \"sub\"]" or "[name.sub]"; the section's name in lower case, none for any other form.
std::optional<std::string> section_of(std::string_view line) {
    const size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // Only a comment may follow the bracket, so a key on the same line, as in "[core] bare =
    // true", is refused. So is a subsection that contains "]", because the first one is taken as
    // the end.
    std::string_view rest = trim(line.substr(close + 1));
    if (!rest.empty() && rest[0] != '#' && rest[0] != ';') return std::nullopt;
    std::string_view head = line.substr(1, close - 1);
    std::string_view name = head;
    bool sub = false;
    // For [remote "origin"] this gives "remote"; the subsection is checked for its form and then
    // dropped.
    if (const size_t sp = head.find_first_of(" \t"); sp != std::string_view::npos) {
        name = head.substr(0, sp);
        std::string_view q = trim(head.substr(sp));
        if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
        if (q.substr(1, q.size() - 2).find_first_of("\"\\") != std::string_view::npos) return std::nullopt;
        sub = true;
    } else if (const size_t dot = head.find('.'); dot != std::string_view::npos) {
        name = head.substr(0, dot);
        sub = true;
    }
    if (!valid_key(name)) return std::nullopt;
    std::string s = lower_ascii(name);
    // core and extensions keys live only directly in their section.
    if (sub && (s == "core" || s == "extensions")) return std::nullopt;
    return s;
}

// fd is filled only when each check passed and plain is true.
struct GitDirCheck {
    UniqueFd fd;
    bool plain = false;
};

bool is_dir_at(int dir, const char* name) {
    struct stat st {};
    return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
           ::faccessat(dir, name, X_OK, 0) == 0;
}

// The form of a SHA-1 commit id, which HEAD holds when no branch is checked out.
bool is_hex_id(std::string_view s) {
    return s.size() == 40 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A ".git" folder that Git's discovery takes as this work tree's repository, owned by us (else Git's
// ownership check decides), with its own objects (no "commondir" pointing elsewhere).
GitDirCheck open_git_dir(const std::string& work_tree) {
    GitDirCheck out;
    const uid_t me = ::geteuid();
    struct stat wt {};
    if (::lstat(work_tree.c_str(), &wt) != 0 || !S_ISDIR(wt.st_mode) || wt.st_uid != me) return out;
    UniqueFd base(::open(work_tree.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!base) return out;
    // O_DIRECTORY refuses a ".git" that is a file pointing elsewhere, as linked work trees use,
    // and O_NOFOLLOW refuses a link. Later reads go through this descriptor, so they stay in the
    // same folder even if the path is replaced meanwhile.
    UniqueFd git(::openat(base.get(), ".git", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!git) return out;
    struct stat st {};
    if (::fstat(git.get(), &st) != 0 || st.st_uid != me) return out;
    struct stat cd {};
    // Only ENOENT proves that the file is absent; with any other error its existence is unknown,
    // and the folder is refused.
    if (::fstatat(git.get(), "commondir", &cd, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return out;
    if (!is_dir_at(git.get(), "objects") || !is_dir_at(git.get(), "refs")) return out;
    auto head = read_regular_file_at(git.get(), "HEAD", {.max_bytes = 4096, .follow_links = false});
    if (!head) return out;
    std::string_view h = head.value();
    while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.remove_suffix(1);
    if (!(h.starts_with("ref: refs/") || is_hex_id(h))) return out;
    out.fd = std::move(git);
    out.plain = true;
    return out;
}

// A non-empty XDG_CONFIG_HOME replaces ~/.config, while ~/.gitconfig is listed in either case. The
// order does not matter, because each file has to pass on its own.
std::vector<std::string> user_config_paths() {
    std::vector<std::string> paths = {"/etc/gitconfig"};
    const char* home = std::getenv("HOME");
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) paths.push_back(std::string(xdg) + "/git/config");
    else if (home && *home) paths.push_back(std::string(home) + "/.config/git/config");
    if (home && *home) paths.push_back(std::string(home) + "/.gitconfig");
    return paths;
}

}  // namespace

// Entries go to on_entry while later ones are still unchecked, so a caller must discard what it
// gathered unless the result is Ok.
IndexParse parse_index(std::string_view d, const std::function<void(const IndexEntry&)>& on_entry) {
    if (!header_accepted(d)) return IndexParse::NotAnIndex;
    const uint32_t version = be32(d.data() + 4);
    const uint32_t count = be32(d.data() + 8);
    const size_t end = d.size() - HASH;
    const std::string_view trailer = d.substr(end);
    // A zero trailer means the writer skipped the hash; nothing vouches for the content then.
    if (trailer.find_first_not_of('\0') == std::string_view::npos) return IndexParse::Unusual;
    // The trailer is the SHA-1 of everything before it, so a damaged or cut-off file is refused
    // before an entry is read.
    const Sha1::Digest sum = Sha1::of(d.substr(0, end));
    if (std::memcmp(sum.data(), trailer.data(), HASH) != 0) return IndexParse::Unusual;

    const char* base = d.data();
    size_t pos = HEADER;
    std::string name;
    std::string prev;
    unsigned prev_stage = 0;
    bool first = true;
    for (uint32_t i = 0; i < count; ++i) {
        // The fixed part of an entry is 40 bytes of file data with the mode at offset 24, a
        // 20-byte object id and 2 bytes of flags, 62 in all. pos never passes end, so the
        // subtraction cannot wrap.
        if (end - pos < 62) return IndexParse::Unusual;
        const char* e = base + pos;
        const uint32_t mode = be32(e + 24);
        const uint16_t flags = be16(e + 60);
        size_t name_at = pos + 62;
        if (flags & FLAG_EXTENDED) {
            // The second flags word exists only from version 3 on. An unknown bit in it may change
            // what the entry means, so it ends the parse.
            if (version < 3 || end - pos < 64) return IndexParse::Unusual;
            if (be16(e + 62) & ~FLAG2_KNOWN) return IndexParse::Unusual;
            name_at += 2;
        }
        const size_t stored_len = flags & NAME_MASK;
        const unsigned stage = (flags >> 12) & 3;
        size_t next = 0;
        if (version < 4) {
            const char* nul = static_cast<const char*>(std::memchr(base + name_at, '\0', end - name_at));
            if (!nul) return IndexParse::Unusual;
            const size_t len = static_cast<size_t>(nul - (base + name_at));
            // The stored length must agree with the NUL found, except at the cap of 4095, where
            // the name may be that long or longer.
            if (stored_len == NAME_MASK ? len < NAME_MASK : len != stored_len) return IndexParse::Unusual;
            name.assign(base + name_at, len);
            // Entries before version 4 are padded with one to eight NULs to a multiple of eight.
            // With 62 fixed bytes, a 9-byte name takes 72 bytes and a 10-byte name takes 80.
            next = pos + ((name_at - pos + len + 8) & ~size_t{7});
            if (next > end) return IndexParse::Unusual;
        } else {
            const char* p = base + name_at;
            // Version 4 stores how many bytes to drop from the end of the previous name, then the
            // new ending. After "src/main.c", a strip of 6 with "util.c" keeps "src/" and gives
            // "src/util.c". The first entry has no predecessor and must strip 0.
            auto strip = varint(p, base + end);
            if (!strip || (first ? *strip != 0 : *strip > prev.size())) return IndexParse::Unusual;
            const size_t rest = static_cast<size_t>(base + end - p);
            const char* nul = static_cast<const char*>(std::memchr(p, '\0', rest));
            if (!nul) return IndexParse::Unusual;
            const size_t keep = prev.size() - static_cast<size_t>(*strip);
            const size_t len = keep + static_cast<size_t>(nul - p);
            if (stored_len == NAME_MASK ? len < NAME_MASK : len != stored_len) return IndexParse::Unusual;
            name.assign(prev, 0, keep);
            name.append(p, static_cast<size_t>(nul - p));
            // Version 4 has no padding, so the next entry starts right after the NUL.
            next = static_cast<size_t>(nul + 1 - base);
        }
        if (name.empty()) return IndexParse::Unusual;
        // A sparse-directory entry stands for a whole folder that Git expands from its objects, with
        // or without the extension that announces it.
        if ((mode & MODE_TYPE) == MODE_TREE || name.back() == '/') return IndexParse::Unusual;
        // Entries must come in Git's order (by name, then stage), as Git itself insists.
        if (!first) {
            // std::string compares bytes as unsigned, which is the order the index uses for names
            // beyond ASCII too.
            const int cmp = prev.compare(name);
            if (cmp > 0) return IndexParse::Unusual;
            // A name may repeat only for the sides of a merge conflict, with stages above 0 in
            // rising order; a stage 0 entry must stand alone.
            if (cmp == 0 && (prev_stage == 0 || prev_stage >= stage)) return IndexParse::Unusual;
        }
        on_entry(IndexEntry{name, mode});
        // Keeps this name as the base for the next entry without a copy; name is overwritten
        // before it is read again.
        prev.swap(name);
        prev_stage = stage;
        first = false;
        pos = next;
    }
    // The rest is extension blocks, each a 4-byte name, a 4-byte size and the content. They have
    // to fill the space up to the trailer exactly.
    while (pos < end) {
        if (end - pos < 8) return IndexParse::Unusual;
        const char sig = base[pos];
        const uint32_t size = be32(base + pos + 4);
        // Compares with what is left instead of adding to pos first, so a huge size cannot lead
        // past the end.
        if (end - pos - 8 < size) return IndexParse::Unusual;
        // Only extensions whose name starts with an uppercase letter may be skipped ("link", "sdir" may not).
        if (sig < 'A' || sig > 'Z') return IndexParse::Unusual;
        pos += 8 + size;
    }
    return IndexParse::Ok;
}

// Reads line by line, and a single doubtful line refuses the whole text. An empty text is plain.
bool config_is_plain(std::string_view text) {
    std::optional<std::string> section;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        // Continued lines and stray bytes are read by Git in ways this reader does not follow.
        if (line.back() == '\\' || line.find('\0') != std::string_view::npos) return false;
        if (line[0] == '[') {
            section = section_of(line);
            if (!section) return false;
            if (*section != "core" && *section != "extensions" && !plain_sections().contains(*section)) return false;
            continue;
        }
        if (!section) return false;
        const size_t eq = line.find('=');
        const std::string_view key = trim(line.substr(0, eq));
        if (!valid_key(key)) return false;
        // Stays empty for a key without "=", which is different from an empty value: "bare" means
        // true, "bare =" means false.
        std::optional<std::string_view> value;
        if (eq != std::string_view::npos) value = trim(line.substr(eq + 1));
        if (!plain_key(*section, lower_ascii(key), value)) return false;
    }
    return true;
}

// Runs once per reader, so a change to these files is not noticed until a new reader is built.
IndexReader::IndexReader() {
    user_plain_ = true;
    for (const std::string& p : user_config_paths()) {
        auto text = read_regular_file(p, {.max_bytes = CONFIG_CAP, .follow_links = true});
        // A missing file is fine, since it sets nothing; one that exists but cannot be read counts
        // as not plain, because its settings are unknown.
        if (text ? !config_is_plain(text.value()) : !text.error().missing()) {
            user_plain_ = false;
            return;
        }
    }
}

// rels are paths relative to the work tree with "/" between names and none at the end, as the
// index spells them. On an Answered verdict, tracked[i] belongs to rels[i].
IndexAnswer IndexReader::answer(const std::string& work_tree, const std::vector<std::string>& rels) const {
    IndexAnswer out;
    if (!user_plain_) return out;
    GitDirCheck git = open_git_dir(work_tree);
    if (!git.plain) return out;

    std::string data;
    auto index = read_regular_file_at(git.fd.get(), "index", {.max_bytes = INDEX_CAP, .follow_links = false});
    // Only a file known to be missing counts as no index; any other read error must not pass for
    // an empty repository.
    const bool no_index = !index && index.error().missing();
    if (!index && !no_index) return out;
    if (index) {
        data = std::move(index).value();
        // Git stops at such a file before any setting could matter.
        if (!header_accepted(data)) {
            out.verdict = IndexVerdict::GitFails;
            return out;
        }
    }
    auto config = read_regular_file_at(git.fd.get(), "config", {.max_bytes = CONFIG_CAP, .follow_links = false});
    if (config ? !config_is_plain(config.value()) : !config.error().missing()) return out;

    out.tracked.assign(rels.size(), false);
    if (no_index) {  // a fresh repository: nothing is tracked, as Git says
        out.verdict = IndexVerdict::Answered;
        return out;
    }
    // The keys are views into rels, which outlives the map. The paths should differ, as a repeated
    // one keeps only its first position.
    std::unordered_map<std::string_view, size_t> wanted;
    for (size_t i = 0; i < rels.size(); ++i) wanted.emplace(rels[i], i);
    std::unordered_set<std::string> gitlinks;
    const IndexParse parsed = parse_index(data, [&](const IndexEntry& e) {
        if (e.mode == MODE_GITLINK) gitlinks.emplace(e.path);
        // The entry itself or any folder above it may be asked for.
        std::string_view p = e.path;
        // An entry "a/b/c.txt" is looked up as a/b/c.txt, a/b and a, so a folder counts as tracked
        // when any entry lies below it.
        for (;;) {
            if (auto it = wanted.find(p); it != wanted.end()) out.tracked[it->second] = true;
            const size_t slash = p.rfind('/');
            if (slash == std::string_view::npos) break;
            p = p.substr(0, slash);
        }
    });
    if (parsed != IndexParse::Ok) {
        // The callback may have set some flags before the parse failed, and these partial results
        // must not be used.
        out.tracked.clear();
        out.verdict = parsed == IndexParse::NotAnIndex ? IndexVerdict::GitFails : IndexVerdict::AskGit;
        return out;
    }
    // A path inside a submodule is the submodule's business: Git answers that.
    if (!gitlinks.empty()) {
        for (const std::string& r : rels) {
            // Tests only the folders above the path. With a submodule at libs/x, asking for
            // libs/x/build goes to Git, while libs/x itself is answered from its own entry.
            std::string_view p = r;
            for (size_t slash = p.rfind('/'); slash != std::string_view::npos; slash = p.rfind('/')) {
                p = p.substr(0, slash);
                if (gitlinks.contains(std::string(p))) {
                    out.tracked.clear();
                    return out;
                }
            }
        }
    }
    out.verdict = IndexVerdict::Answered;
    return out;
}

}  // namespace qorv::cleaner
