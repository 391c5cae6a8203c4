// The interface preferences (language, appearance, developer data) and their file "gui.toml", which lies next
// to the configuration file and is the only settings file the program writes itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace qorv {

enum class Appearance : uint8_t { System = 0, Light = 1, Dark = 2 };

// "system", "light", "dark": the file's spelling.
std::string_view to_string(Appearance a);

struct Prefs {
    std::optional<std::string> language;  // none: follow the system locale
    bool developer = false;
    Appearance appearance = Appearance::System;
    // The desktop's light or dark scheme as last answered, for the first frame of the next start, which
    // does not wait for the desktop's answer.
    bool desktop_dark = false;

    bool operator==(const Prefs&) const = default;

    // "gui.toml" in the folder of the configuration file; none without a configuration path or when that
    // path has no parent (a root, an empty path). Reads the environment on each call.
    static std::optional<std::filesystem::path> path();
    // The same rule for a given configuration path; a bare file name gives "gui.toml" in the working folder.
    static std::optional<std::filesystem::path> path_beside(const std::filesystem::path& config);

    // Lenient line reader: "key = value" split at the first "=", both trimmed of white space and the value of
    // surrounding double quotes; unknown keys and lines without "=" are skipped; the last line of a key wins.
    // A value that is exactly one escaped string, as to_text writes it, is read with its escapes.
    static Prefs parse(std::string_view text);
    // The start-up reader: the file at path(), or the defaults when it is missing, unreadable, not a
    // regular file, over MAX_BYTES or not UTF-8; a problem other than a missing file is written to err
    // as "settings: {path}: {reason}". Never creates the file.
    static constexpr uint64_t MAX_BYTES = uint64_t{1} << 20;
    static Prefs load(std::ostream* err = nullptr);
    static Prefs load_from(const std::filesystem::path& file, std::ostream* err = nullptr);

    // The whole file: header comment, language line (only when set), appearance and developer lines, and the
    // desktop's scheme only when dark.
    std::string to_text() const;
    // Writes the whole file at path(), creating missing folders. A missing file or a regular one with a single
    // link that the user may write is replaced atomically (temporary file in the same folder, then rename), so
    // a failure leaves the previous file as it was; anything else (a symbolic link, a hard-linked or read-only
    // file) is written in place through the link, and a file the user may not write fails.
    // Returns the error text, "no settings directory" when path() gives none.
    std::optional<std::string> save() const;
    std::optional<std::string> save_to(const std::filesystem::path& file) const;
    // save(), writing "settings: {error}" to err on failure. True when saved.
    bool save_or_report(std::ostream& err) const;
};

}  // namespace qorv
