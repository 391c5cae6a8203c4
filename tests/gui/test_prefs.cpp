/*
 * Checks the settings of the interface from text to disk: lenient parsing, the exact text written,
 * the place of gui.toml beside the config file, and loading and saving under awkward file
 * conditions. Loading answers bad input with defaults and can give a reason on a stream; saving
 * returns an error text, or nothing on success. The file tests work in a temporary folder and
 * compare whole contents and folder listings, so a half-written file or a leftover temporary shows
 * up. Tests that need a permission error run the save through as_nobody, because root passes
 * ordinary permission checks.
 */
#include "gui/app/prefs.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/env.h"

namespace fs = std::filesystem;

namespace qorv {
namespace {

// Reads the raw bytes, without newline translation. A file that can't be opened gives an empty
// string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Truncates and rewrites the existing file, so its mode and hard links survive. The stream closes
// on return, so the text is on file before the next step reads it.
void spit(const fs::path& p, std::string_view text) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

// Sorted, because directory_iterator promises no order and the tests compare the whole list.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PrefsFile : public ::testing::Test {
protected:
    testing::TempDir tmp_;
    // Initialised from tmp_, so it must stay declared after it: members are initialised in
    // declaration order.
    const fs::path& dir_ = tmp_.path();
};

// Differs from the defaults in language, appearance and developer, so a round trip that loses one
// of them fails the comparison.
Prefs german_dark_dev() {
    Prefs p;
    p.language = "de";
    p.appearance = Appearance::Dark;
    p.developer = true;
    return p;
}

struct ParseCase {
    std::string_view text;
    // nullopt means that no language was stored, which is not the same as an unknown one such as
    // "fr".
    std::optional<std::string> language;
    Appearance appearance;
    bool developer;
};

TEST(PrefsParse, Lenient) {
    using enum Appearance;
    // Repeated keys follow two rules: an empty language keeps the earlier value, but an unknown
    // appearance resets it, so "dark" then "whatever" gives System. Keys and values are
    // case-sensitive, and quotes are stripped only at the ends: d"e keeps its inner one.
    const ParseCase cases[] = {
        {"", std::nullopt, System, false},
        {"# Qorvane: header\nlanguage = \"de\"\nappearance = \"dark\"\ndeveloper = true\n", "de", Dark, true},
        {"language = \"de\"\r\nappearance = \"light\"\r\ndeveloper = true\r\n", "de", Light, true},
        {"language = de", "de", System, false},
        {"language = \"\"", std::nullopt, System, false},
        {"language =", std::nullopt, System, false},
        {"language = de\nlanguage = \"\"", "de", System, false},  // an empty value keeps the earlier one
        {"language = fr", "fr", System, false},                  // not validated here
        {"language = \"\"de\"\"", "de", System, false},
        {"language = \"d\"e\"", "d\"e", System, false},  // inner quotes stay
        {"language = b = c", "b = c", System, false},    // split at the first "="
        {"appearance = \"Dark\"", std::nullopt, System, false},
        {"appearance = dark\nappearance = light", std::nullopt, Light, false},
        {"appearance = dark\nappearance = whatever", std::nullopt, System, false},
        {"developer = \"true\"", std::nullopt, System, true},
        {"developer = yes", std::nullopt, System, false},
        {"developer = True", std::nullopt, System, false},
        {"developer = true\ndeveloper = false", std::nullopt, System, false},
        {"developer true\nLanguage = de\n# language = de", std::nullopt, System, false},
        {"\tdeveloper\t=\ttrue\t\r", std::nullopt, System, true},  // last line without line feed
        {"\xc2\xa0language\xe3\x80\x80=\xe2\x80\x83" "de\xc2\xa0", "de", System, false},  // Unicode white space
        {"language = \xc3\xa9", "\xc3\xa9", System, false},
    };
    for (const ParseCase& c : cases) {
        Prefs p = Prefs::parse(c.text);
        EXPECT_EQ(p.language, c.language) << c.text;
        EXPECT_EQ(p.appearance, c.appearance) << c.text;
        EXPECT_EQ(p.developer, c.developer) << c.text;
    }
}

// Read line by line, a file that would drive a TOML reader's recursion off the stack is only text.
TEST(PrefsParse, DeeplyNestedLinesAreOnlyText) {
    const auto times = qorv::testing::repeated;
    // The longest line here has 240006 bytes (4 + 5 * 40000 + 1 + 40000 + 1), well under the 1 MiB
    // limit for loading, so the size check alone would not keep such a file out.
    constexpr size_t HUGE = 40000;
    const std::string hostile[] = {
        "[" + times("k.", HUGE) + "z]\n",
        times("k.", HUGE) + "z = 1\n",
        "a = " + times("[", HUGE) + times("]", HUGE) + "\n",
        "a = " + times("{b = ", HUGE) + "1" + times("}", HUGE) + "\n",
    };
    for (const std::string& h : hostile) {
        // Alone, the hostile line sets nothing; followed by real keys, it must not swallow them
        // either. The label is cut to 20 characters to keep a failure readable.
        EXPECT_EQ(Prefs::parse(h), Prefs{}) << h.substr(0, 20);
        const Prefs p = Prefs::parse(h + "language = \"de\"\nappearance = \"dark\"\n");
        EXPECT_EQ(p.language, "de") << h.substr(0, 20);
        EXPECT_EQ(p.appearance, Appearance::Dark) << h.substr(0, 20);
    }
    // A value that merely looks nested stays as written.
    EXPECT_EQ(Prefs::parse("language = " + times("[", 100)).language, times("[", 100));
}

TEST(PrefsText, ExactLines) {
    EXPECT_EQ(german_dark_dev().to_text(),
              "# Qorvane: Einstellungen der Oberfläche (von der App geschrieben)\n"
              "language = \"de\"\n"
              "appearance = \"dark\"\n"
              "developer = true\n");
    // An unset language gets no line at all, while appearance and developer are written even at
    // their defaults.
    EXPECT_EQ(Prefs{}.to_text(),
              "# Qorvane: Einstellungen der Oberfläche (von der App geschrieben)\n"
              "appearance = \"system\"\n"
              "developer = false\n");
    Prefs light;
    light.appearance = Appearance::Light;
    EXPECT_EQ(Prefs::parse(light.to_text()), light);
    // desktop_dark is written only when true; parsing a text without it gives false, so both
    // states survive the round trip.
    Prefs desktop_dark;
    desktop_dark.desktop_dark = true;
    EXPECT_EQ(desktop_dark.to_text(),
              "# Qorvane: Einstellungen der Oberfläche (von der App geschrieben)\n"
              "appearance = \"system\"\n"
              "developer = false\n"
              "desktop_dark = true\n");
    EXPECT_EQ(Prefs::parse(desktop_dark.to_text()), desktop_dark);
    EXPECT_FALSE(Prefs::parse("desktop_dark = yes").desktop_dark);
    EXPECT_EQ(Prefs::parse(german_dark_dev().to_text()), german_dark_dev());
}

TEST(PrefsText, ValuesAreEscapedAndReadBack) {
    // A value that a plain quote would let end its line and start another key.
    const std::string languages[] = {"de\nappearance = \"dark\"", "a\"b", "back\\slash", "tab\tand \xC3\xA4"};
    for (const std::string& language : languages) {
        Prefs p;
        p.language = language;
        const std::string text = p.to_text();
        // Four line feeds: header, language, appearance and developer. A raw line feed from the
        // first value would make five and let its second half be read as an appearance key.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
        EXPECT_EQ(Prefs::parse(text), p) << text;
    }
    // TOML escapes are read as TOML.
    EXPECT_EQ(Prefs::parse("language = \"d\\u00e9\"\ndeveloper = true\n").language, "d\xC3\xA9");
}

// The path is handled as text, without looking at the disk: "a/.." loses its last component ".."
// and becomes "a/gui.toml". A path without a last component has no place beside it and gives
// nullopt.
TEST(PrefsPath, BesideTheConfigFile) {
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"/home/u/.config/qorvane/config.toml", "/home/u/.config/qorvane/gui.toml"},
        {"/etc/other.toml", "/etc/gui.toml"},
        {"/config.toml", "/gui.toml"},
        {"config.toml", "gui.toml"},  // a bare name: the working folder
        {"sub/config.toml", "sub/gui.toml"},
        {"a//b", "a/gui.toml"},
        {"a/..", "a/gui.toml"},
        {"dir/", "gui.toml"},  // trailing slashes belong to the last component
        {"", std::nullopt},
        {"/", std::nullopt},
        {"//", std::nullopt},
    };
    for (const auto& [config, want] : cases) {
        std::optional<fs::path> got = Prefs::path_beside(config);
        if (!want) {
            EXPECT_FALSE(got) << config;
        } else {
            // ASSERT, not EXPECT, since the next line dereferences the optional.
            ASSERT_TRUE(got) << config;
            EXPECT_EQ(got->string(), *want) << config;
        }
    }
}

TEST_F(PrefsFile, MissingOrUnreadableGivesDefaults) {
    fs::path file = dir_ / "gui.toml";
    EXPECT_EQ(Prefs::load_from(file), Prefs{});
    EXPECT_FALSE(fs::exists(file));  // reading never creates it

    // The first two lines are valid, so defaults here prove that one bad byte discards the whole
    // text, not just its own line.
    spit(file, "language = \"de\"\ndeveloper = true\n\xff\n");
    EXPECT_EQ(Prefs::load_from(file), Prefs{});  // not UTF-8: nothing of it counts

    fs::remove(file);
    // A folder under the file's name can't be read as a file, and must also end in defaults.
    fs::create_directory(file);
    EXPECT_EQ(Prefs::load_from(file), Prefs{});

    fs::remove(file);
    spit(file, "language = \"de\"\n");
    EXPECT_EQ(Prefs::load_from(file).language, "de");
}

TEST_F(PrefsFile, SaveCreatesFoldersAndReplacesWhole) {
    // Neither a nor b exists yet, so the save has to create both levels.
    fs::path file = dir_ / "a" / "b" / "gui.toml";
    ASSERT_EQ(german_dark_dev().save_to(file), std::nullopt);
    EXPECT_EQ(slurp(file), german_dark_dev().to_text());

    // Lines added by hand are not merged: the next save writes only its own text.
    spit(file, slurp(file) + "# a line added by hand\nextra = 1\n");
    ASSERT_EQ(Prefs{}.save_to(file), std::nullopt);
    EXPECT_EQ(slurp(file), Prefs{}.to_text());
    EXPECT_EQ(listing(file.parent_path()), std::vector<std::string>{"gui.toml"});  // no temporary left
}

TEST_F(PrefsFile, SaveKeepsModeAndFollowsLink) {
    fs::create_directory(dir_ / "real");
    fs::path real = dir_ / "real" / "gui.toml";
    spit(real, "old\n");
    ::chmod(real.c_str(), 0600);
    // The target is relative to the folder of the link, not to the working folder.
    fs::create_symlink("real/gui.toml", dir_ / "gui.toml");

    ASSERT_EQ(german_dark_dev().save_to(dir_ / "gui.toml"), std::nullopt);
    // Renaming a new file onto the link's own path would replace the link and leave the real file
    // with its old text.
    EXPECT_TRUE(fs::is_symlink(dir_ / "gui.toml"));
    EXPECT_EQ(slurp(real), german_dark_dev().to_text());
    struct stat st{};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Declared ahead because tests above its definition use it.
std::string as_nobody(const std::function<std::string()>& f);

// A replace by rename would give this name a new inode, leaving the other name with "old" and a
// link count of 1. Writing in place keeps both names on one file.
TEST_F(PrefsFile, HardLinkedFileIsWrittenInPlace) {
    fs::path file = dir_ / "gui.toml";
    spit(file, "old\n");
    fs::create_hard_link(file, dir_ / "other-name");
    ASSERT_EQ(german_dark_dev().save_to(file), std::nullopt);
    EXPECT_EQ(slurp(dir_ / "other-name"), german_dark_dev().to_text());
    EXPECT_EQ(fs::hard_link_count(file), 2u);
}

TEST_F(PrefsFile, ReadOnlyFileRefusesAndStays) {
    fs::path file = dir_ / "gui.toml";
    spit(file, "old\n");
    ::chmod(dir_.c_str(), 0777);  // the folder would allow a replace
    ::chmod(file.c_str(), 0444);
    // Under root the file goes to the id that as_nobody switches to, so the refusal comes from
    // mode 0444 and not from a foreign owner.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    // The result is a plain string because it may have to cross a process boundary; "saved" stands
    // for success.
    std::string e = as_nobody([&] {
        std::optional<std::string> err = german_dark_dev().save_to(file);
        return err ? *err : std::string("saved");
    });
    EXPECT_EQ(e, "Permission denied (os error 13)");
    EXPECT_EQ(slurp(file), "old\n");
    EXPECT_EQ(listing(dir_), std::vector<std::string>{"gui.toml"});
}

TEST_F(PrefsFile, NotARegularFileGivesDefaultsAndAReason) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // One byte above the limit, the smallest size to be refused. The content would parse as a
    // comment and give defaults anyway, so only the reason shows that the limit applied.
    spit(dir_ / "huge", std::string(Prefs::MAX_BYTES + 1, '#'));
    struct Case {
        fs::path file;
        std::string reason;
    } cases[] = {
        {dir_ / "fifo", "not a regular file"},  // would block an ordinary open for ever
        {"/dev/zero", "not a regular file"},    // would grow without end
        {dir_ / "huge", "larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        std::ostringstream err;
        EXPECT_EQ(Prefs::load_from(c.file, &err), Prefs{}) << c.file;
        EXPECT_EQ(err.str(), "settings: " + c.file.string() + ": " + c.reason + "\n");
    }
    std::ostringstream err;
    EXPECT_EQ(Prefs::load_from(dir_ / "missing", &err), Prefs{});
    EXPECT_EQ(err.str(), "");  // a missing file is the normal first start
}

TEST_F(PrefsFile, FailureNamesTheErrorAndLosesNothing) {
    // The parent "folder" is a file: nothing can be created below it.
    spit(dir_ / "plain", "x");
    std::optional<std::string> e = german_dark_dev().save_to(dir_ / "plain" / "gui.toml");
    ASSERT_TRUE(e);
    // Checks only that a system error is named, not which number it has.
    EXPECT_NE(e->find("(os error "), std::string::npos) << *e;
    EXPECT_EQ(slurp(dir_ / "plain"), "x");

    // The target is a folder: the rename fails and the temporary file goes again.
    fs::create_directories(dir_ / "gui.toml" / "inner");
    // The folder holds an entry, so it can be neither overwritten by a file nor quietly removed as
    // empty.
    e = german_dark_dev().save_to(dir_ / "gui.toml");
    ASSERT_TRUE(e);
    EXPECT_EQ(listing(dir_), (std::vector<std::string>{"gui.toml", "plain"}));
    EXPECT_TRUE(fs::is_directory(dir_ / "gui.toml" / "inner"));
}

// Runs f as an unprivileged user when the tests run as root (CI does), else directly; returns f's result.
std::string as_nobody(const std::function<std::string()>& f) {
    // Without root the caller is already bound by file permissions, so f runs in this process.
    if (::geteuid() != 0) return f();
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    // The child works on a copy of memory: changes f makes to captured variables never reach the
    // parent, only the string sent through the pipe and effects on disk do.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The groups go first and the user id last, because after giving up root the process may
        // no longer change its groups. Setting real, effective and saved ids together leaves no
        // way back to root.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        // The child leaves through _exit after this, which skips destructors and exit handlers, so
        // it can't clean up the temporary folder the parent still uses.
        std::string r = f();
        ssize_t n = ::write(fds[1], r.data(), r.size());
        ::_exit(n == static_cast<ssize_t>(r.size()) ? 0 : 3);
    }
    ::close(fds[1]);
    // The parent's write end has to be closed by now, or the loop below would never see the end of
    // the data.
    std::string out;
    char buf[256];
    // Reads to the end before waiting: a child with more text than the pipe holds would block in
    // write while the parent blocked in waitpid.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // WEXITSTATUS means something only after a normal exit. A crash, a failed switch of user (2)
    // or a short write (3) discards what was read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return out;
}

TEST_F(PrefsFile, ReadOnlyFolderKeepsTheOldFile) {
    fs::path file = dir_ / "gui.toml";
    spit(file, Prefs{}.to_text());
    ::chmod(file.c_str(), 0644);
    ::chmod(dir_.c_str(), 0555);  // others may enter and read, nobody may write

    // The folder refuses the new file needed for a replace. The save must report that and leave
    // the old text whole.
    std::string e = as_nobody([&] {
        std::optional<std::string> err = german_dark_dev().save_to(file);
        return err ? *err : std::string("saved");
    });
    EXPECT_EQ(e, "Permission denied (os error 13)");
    EXPECT_EQ(slurp(file), Prefs{}.to_text());
    EXPECT_EQ(listing(dir_), std::vector<std::string>{"gui.toml"});
}

TEST_F(PrefsFile, LocationFollowsTheConfigFile) {
    testing::ScopedEnv env;
    // Only the folder of the config path counts: my.toml gives way to gui.toml, and neither folder
    // has to exist.
    fs::path config = dir_ / "new" / "folder" / "my.toml";
    env.set("QORV_CONFIG", config.string());
    EXPECT_EQ(Prefs::path(), dir_ / "new" / "folder" / "gui.toml");
    EXPECT_EQ(Prefs::load(), Prefs{});
    EXPECT_FALSE(fs::exists(dir_ / "new"));  // start-up reads only

    std::ostringstream err;
    EXPECT_TRUE(german_dark_dev().save_or_report(err));
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(slurp(dir_ / "new" / "folder" / "gui.toml"), german_dark_dev().to_text());
    EXPECT_EQ(Prefs::load(), german_dark_dev());

    // Has to go first, since a config path in the environment decides the place, as shown above.
    env.unset("QORV_CONFIG");
    env.set("HOME", dir_.string());
    // A relative XDG_CONFIG_HOME is passed over in favour of .config under HOME; the absolute one
    // below wins over HOME.
    env.set("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(Prefs::path(), dir_ / ".config" / "qorvane" / "gui.toml");
    env.set("XDG_CONFIG_HOME", (dir_ / "xdg").string());
    EXPECT_EQ(Prefs::path(), dir_ / "xdg" / "qorvane" / "gui.toml");
}

// An empty QORV_CONFIG does not fall back to the home folder. Loading still gives defaults, save
// returns the bare reason, and save_or_report adds the "settings: " prefix and a line feed.
TEST(PrefsSave, NoConfigPathIsReported) {
    testing::ScopedEnv env;
    env.set("QORV_CONFIG", "");  // an empty value names no file, so there is no folder either
    EXPECT_EQ(Prefs::path(), std::nullopt);
    EXPECT_EQ(Prefs::load(), Prefs{});
    EXPECT_EQ(Prefs{}.save(), "no settings directory");
    std::ostringstream err;
    EXPECT_FALSE(Prefs{}.save_or_report(err));
    EXPECT_EQ(err.str(), "settings: no settings directory\n");
}

}  // namespace
}  // namespace qorv
