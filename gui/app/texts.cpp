/*
 * Turns errors, counts, paths and durations into text for the window. Most functions pick a
 * translation key and fill in its values, and names and paths pass through shown_name first. For a
 * failed action, action_reason tries the sources of an explanation from the most specific to the
 * most general, using the key tables above it. relative_to compares paths by component, and
 * debug_duration formats without any translation.
 */
#include "gui/app/texts.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/clean/sys_measure.h"
#include "core/text.h"
#include "gui/app/i18n.h"

namespace qorv {
namespace {

// A path component with its byte offset in the path.
struct Component {
    // A view into the path given to components, so it is valid only as long as that path's
    // characters are.
    std::string_view text;
    size_t offset;
};

// Components as the path-joining rules see them: a leading "/" is one, repeated and trailing
// separators and "." (except a leading one) are none.
std::vector<Component> components(std::string_view p) {
    // "/usr//lib/." gives "/" at 0, "usr" at 1 and "lib" at 6; the empty part and the final "."
    // are dropped. "./a" keeps its "." at 0, while "/./a" does not, because the "/" already counts
    // as the first component.
    std::vector<Component> out;
    size_t i = 0;
    if (!p.empty() && p[0] == '/') {
        out.push_back({p.substr(0, 1), 0});
        i = 1;
    }
    bool first = out.empty();
    while (i < p.size()) {
        size_t end = p.find('/', i);
        if (end == std::string_view::npos) end = p.size();
        std::string_view part = p.substr(i, end - i);
        if (!part.empty() && (part != "." || first)) out.push_back({part, i});
        if (!part.empty()) first = false;
        i = end + 1;
    }
    return out;
}

}  // namespace

// Searches the errors from the front, so the first record for the node decides. A node without a
// record, or with a kind other than the two tested, gets the general text.
std::string error_text(std::span<const NodeError> errors, NodeId node) {
    auto it = std::find_if(errors.begin(), errors.end(), [&](const NodeError& e) { return e.node == node; });
    if (it != errors.end()) {
        if (it->kind == ErrorKind::PermissionDenied) return translate("error.permission");
        if (it->kind == ErrorKind::NotFound) return translate("error.not_found");
    }
    return translate("error.other");
}

std::string kind_text(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::PermissionDenied: return translate("error.permission");
        case ErrorKind::NotFound: return translate("error.not_found");
        case ErrorKind::Changed: return translate("error.changed");
        case ErrorKind::Other: break;
    }
    return translate("error.other");
}

namespace {

// The key of a refusal of the trash's own; none for a system error, which the detail tells.
const char* trash_cause_key(TrashCause cause) {
    switch (cause) {
        // A null key tells action_reason to go on to the error's kind, system number and detail.
        case TrashCause::None: return nullptr;
        case TrashCause::NoHome: return "trash.why_no_home";
        case TrashCause::HomeTrashLink: return "trash.why_home_link";
        case TrashCause::TrashLink: return "trash.why_link";
        case TrashCause::AcrossMounts: return "trash.why_across_mounts";
        case TrashCause::PathTooLong: return "trash.why_too_long";
        case TrashCause::Unreachable: return "trash.why_unreachable";
        case TrashCause::SystemMount: return "trash.why_system_mount";
        case TrashCause::OtherOwner: return "trash.why_other_owner";
        case TrashCause::NoSpace: return "trash.why_no_space";
        case TrashCause::TrashChanged: return "trash.why_changed";
        case TrashCause::NoTopTrash: return "trash.why_no_top_trash";
        case TrashCause::SeparateFs: return "trash.why_separate_fs";
        case TrashCause::ReadOnly: return "trash.why_read_only";
        case TrashCause::InUse: return nullptr;  // words naming its user: in_use_text
    }
    return nullptr;
}

// The system's reasons a move meets, in words of the window's languages; none for the rarer ones.
const char* os_error_key(int err) {
    // Some numbers share their key with a trash cause, so a full disk reads the same whether the
    // trash or the system reported it. For a number without a key, action_reason shows the number
    // itself.
    switch (err) {
        case ENOSPC: return "trash.why_no_space";
        case EXDEV: return "trash.why_across_mounts";
        case ENAMETOOLONG: return "trash.why_too_long";
        case EDQUOT: return "error.os_quota";
        case EROFS: return "error.os_read_only";
        case EBUSY:
        case ETXTBSY: return "error.os_busy";
        case EIO: return "error.os_io";
        case ENOTDIR:
        case ELOOP: return "error.os_path";
        case EEXIST:
        case ENOTEMPTY: return "error.os_exists";
        case ENOMEM: return "error.os_memory";
        default: return nullptr;
    }
}

}  // namespace

// Each row pairs a marker that can stand in place of a program's name with the keys of its long
// and short texts.
constexpr UnnamedUse UNNAMED_USES[] = {
    {USE_CHANGED_LATELY, "sys.changed_lately", "sys.changed_lately_short"},
    {USE_UNSEEN, "sys.unseen", "sys.unseen_short"},
    {USE_KERNEL, "sys.kernel", "sys.kernel_short"},
    {USE_SOCKET, "sys.socket", "sys.socket_short"},
    {USE_OPEN, "sys.open_unnamed", "sys.open_unnamed_short"},
};

// Matches the whole string exactly. The result points into the static table, so it stays valid and
// must not be freed; null means that user is to be shown as a name.
const UnnamedUse* unnamed_use(std::string_view user) {
    for (const UnnamedUse& u : UNNAMED_USES)
        if (u.user == user) return &u;
    return nullptr;
}

std::string in_use_text(std::string_view user) {
    if (const UnnamedUse* u = unnamed_use(user)) return translate(u->badge);
    return translate("trash.why_in_use", {{"app", shown_name(user)}});
}

std::string action_reason(const ActionError& error) {
    // This comes first because trash_cause_key has no key for InUse: without it the error would
    // fall through to the later steps and lose the user's name.
    if (error.cause == TrashCause::InUse) return in_use_text(error.user);
    if (const char* key = trash_cause_key(error.cause)) return translate(key);
    // A specific kind wins over the system number, so a PermissionDenied error with os_error set
    // still reads "error.permission".
    if (error.kind != ErrorKind::Other) return kind_text(error.kind);
    if (error.os_error != 0) {
        // With cause None and kind Other, ENOSPC gives "trash.why_no_space", whereas EINVAL has no
        // key and is shown by its number through "error.os_other".
        if (const char* key = os_error_key(error.os_error)) return translate(key);
        return translate("error.os_other", {{"code", std::to_string(error.os_error)}});
    }
    return shown_name(error.detail);  // the engine's own words; they may quote a name
}

std::string start_error_text(const StartError& error) {
    // get_if returns null when the error holds another alternative, which then supplies its own
    // text untranslated.
    if (const auto* root = std::get_if<StartError::Root>(&error.value))
        return translate("error.cannot_read", {{"path", shown_name(root->path)}, {"reason", kind_text(root->kind)}});
    return error.text();
}

std::string config_error_text(const ConfigError& error) {
    std::string what = error.text();
    auto spot = error.spot();
    // The line and column text needs both a position and a path. If either is missing, the error's
    // own text is put into the outer message instead.
    if (spot && error.path)
        what = translate("error.config_at", {{"path", shown_name(*error.path)},
                                             {"line", i18n::count(spot->line)},
                                             {"column", i18n::count(spot->column)},
                                             {"reason", spot->reason}});
    return translate("error.config", {{"error", what}});
}

std::string entries_text(uint32_t count) { return count_text(count, "tooltip.entry_one", "tooltip.entries"); }

std::string category_name(Category category) { return translate(category_key(category)); }

std::string scan_summary(const Tree& tree, std::chrono::nanoseconds elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const uint64_t entries = tree.files + tree.dirs + tree.symlinks + tree.others;
    // The size is that of node 0, so the tree must have at least that node. Only a sum of exactly
    // one entry takes the singular key.
    std::string summary = translate(entries == 1 ? "status.summary_one" : "status.summary",
                                    {{"bytes", i18n::bytes(tree.node(0).disk_bytes)},
                                     {"entries", i18n::count(entries)},
                                     {"seconds", i18n::decimal(seconds, 2)}});
    if (tree.error_count > 0) {
        summary += " \xC2\xB7 ";
        summary += translate("status.errors", {{"count", i18n::count(tree.error_count)}});
    }
    return summary;
}

std::string count_text(uint64_t n, std::string_view one, std::string_view many) {
    // Zero takes the plural key. The singular text is translated without a count, so it has to
    // read correctly by itself.
    if (n == 1) return translate(one);
    std::string c = i18n::count(n);
    return translate(many, {{"count", c}});
}

std::string files_text(uint64_t n) { return count_text(n, "count.file_one", "count.files"); }
std::string folders_text(uint64_t n) { return count_text(n, "count.folder_one", "count.folders"); }

std::string relative_to(std::string_view path, std::string_view base) {
    if (!base.empty()) {
        std::vector<Component> p = components(path), b = components(base);
        // A base with as many components as the path, or more, is refused, so p[i] and p[b.size()]
        // stay in range. A path equal to its base is therefore shown whole.
        bool below = b.size() < p.size() && !b.empty();
        // Comparing whole components keeps "/home/ab" from counting as below "/home/a", which a
        // plain prefix test would allow.
        for (size_t i = 0; below && i < b.size(); ++i) below = p[i].text == b[i].text;
        // For "/home/a/x/y" and the base "/home/a/", the base has three components and the path's
        // fourth starts at offset 8, which leaves "x/y".
        if (below) return shown_name(path.substr(p[b.size()].offset));
    }
    return shown_name(path);
}


std::string debug_duration(std::chrono::nanoseconds d) {
    using u64 = unsigned long long;
    // A negative duration counts as zero and prints "0ns".
    const u64 total = d.count() < 0 ? 0 : static_cast<u64>(d.count());
    const u64 secs = total / 1'000'000'000u;
    const u64 nanos = total % 1'000'000'000u;
    u64 integer = 0, fraction = 0, divisor = 0;
    const char* unit = "";
    if (secs > 0) {
        // The divisor is a tenth of the chosen unit in nanoseconds, so the first division below
        // yields the first decimal digit.
        integer = secs, fraction = nanos, divisor = 100'000'000u, unit = "s";
    } else if (nanos >= 1'000'000u) {
        integer = nanos / 1'000'000u, fraction = nanos % 1'000'000u, divisor = 100'000u, unit = "ms";
    } else if (nanos >= 1'000u) {
        integer = nanos / 1'000u, fraction = nanos % 1'000u, divisor = 100u, unit = "\xC2\xB5s";
    } else {
        return std::to_string(nanos) + "ns";
    }
    std::string out = std::to_string(integer);
    if (fraction > 0) {
        out += '.';
        // Stops once nothing remains, so zeros inside the fraction are kept and trailing ones are
        // not printed. For 1,050,000 ns the fraction is 50,000: dividing by 100,000 gives 0, then
        // by 10,000 gives 5, and the result is "1.05ms".
        while (fraction > 0 && divisor > 0) {
            out += static_cast<char>('0' + fraction / divisor);
            fraction %= divisor;
            divisor /= 10;
        }
    }
    return out + unit;
}

}  // namespace qorv
