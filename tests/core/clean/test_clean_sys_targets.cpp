/*
 * Checks how the cleaner finds a user's folders and turns them into an ordered list of cleanup
 * targets, and above all which folders it refuses to empty. The tests run against a throwaway
 * home: each one sets environment variables and lays out files or links, detects the paths afresh,
 * builds the targets or options from them, and compares the results by position or id. Environment
 * and disk are the shared state, so both must be set up before the paths are detected, and
 * table-driven tests must put back what one case changed before the next begins.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/clean/sys_targets.h"
#include "core/paths.h"
#include "support/env.h"

using namespace qorv;
using qorv::testing::ScopedEnv;
using qorv::testing::TempDir;

namespace {

class SysTest : public ::testing::Test {
protected:
    // Clears the variables listed here so that the settings of the machine running the tests
    // cannot shift the expected paths. With them unset, folders fall back to places below the
    // temporary home, such as .cache and .local/share.
    SysTest() {
        env.set("HOME", home.str())
            .unset("XDG_CONFIG_HOME")
            .unset("XDG_CACHE_HOME")
            .unset("XDG_DATA_HOME")
            .unset("FLATPAK_ID")
            .unset("HOST_XDG_CACHE_HOME")
            .unset("HOST_XDG_DATA_HOME");
    }
    // Detects anew on each call, so a variable or user-dirs file changed since the last call takes
    // effect. The result is dereferenced unchecked, so HOME must be a usable absolute path; tests
    // of a bad HOME call detect() themselves.
    SysPaths paths() { return *SysPaths::detect(); }
    TempDir home;
    ScopedEnv env;
};

namespace fs = std::filesystem;

// Keeps the order of the targets, so comparing the result with a list checks order as well as
// membership.
std::vector<std::string> ids(const std::vector<SysTarget>& targets) {
    std::vector<std::string> out;
    for (const SysTarget& t : targets) out.push_back(t.id);
    return out;
}

// The order matters: tests reach targets by index, for instance 4 for app-caches, 5 for temp and 6
// for trash. A target added in the middle shifts those numbers.
const std::vector<std::string> ALL_IDS = {"browser-chrome", "browser-chromium", "browser-brave", "browser-firefox",
                                          "app-caches",     "temp",             "trash",         "installers"};

}  // namespace

TEST_F(SysTest, DetectNeedsHome) {
    SysPaths p = paths();
    EXPECT_EQ(p.home, home.str());
    EXPECT_EQ(p.tmp, "/tmp");
    EXPECT_EQ(p.downloads, home.str("Downloads"));
    // Must stop the test on a mismatch, because the next line indexes into the list.
    ASSERT_EQ(p.dev_caches.size(), 10u);
    EXPECT_EQ(p.dev_caches[6], home.str(".cache/pip"));

    // An empty or relative HOME counts the same as a missing one: detection gives no paths at all
    // rather than paths relative to the working directory.
    for (const char* bad : {"", "relative/home"}) {
        env.set("HOME", bad);
        EXPECT_FALSE(SysPaths::detect()) << bad;
    }
    env.unset("HOME");
    EXPECT_FALSE(SysPaths::detect());
}

TEST_F(SysTest, DownloadFolderFromUserDirs) {
    struct Case {
        const char* line;
        std::string downloads;
    };
    // $HOME is replaced by the home, so "$HOME/Dl" gives Dl below it, while an absolute path is
    // taken as it stands. A relative value or a missing entry falls back to Downloads. In the last
    // case the file holds My \"Files\" with backslashes, and the expected folder name has the
    // quotes without them.
    const Case cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n", home.str("Dl")},
        {"# c\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOWNLOAD_DIR=\"/srv/dl\"\n", "/srv/dl"},
        {"XDG_DOWNLOAD_DIR=\"relative\"\n", home.str("Downloads")},
        {"XDG_DESKTOP_DIR=\"$HOME/Desk\"\n", home.str("Downloads")},
        {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"\"\n", home.str("My \"Files\"")},
    };
    for (const Case& c : cases) {
        // Every case overwrites the same file, and paths() reads it again on the following line.
        home.write(".config/user-dirs.dirs", c.line);
        EXPECT_EQ(paths().downloads, c.downloads) << c.line;
    }
    // The file from the last case still lies below the home and names another folder, so getting
    // /from/xdg proves that XDG_CONFIG_HOME decides which file is read.
    TempDir xdg;
    xdg.write("user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/from/xdg\"\n");
    env.set("XDG_CONFIG_HOME", xdg.str());
    EXPECT_EQ(paths().downloads, "/from/xdg");
}

TEST_F(SysTest, XdgDirs) {
    struct Case {
        const char* name;
        // The values are bare pointers into the strings declared below, which therefore have to
        // outlive the table.
        std::vector<std::pair<const char*, const char*>> vars;
        std::string cache;
    };
    // The trailing slash makes this text differ from HOME although it is the same folder, so a
    // plain string comparison would let it through.
    const std::string home_slash = home.str() + "/";
    const std::string parent = home.path().parent_path().string();
    const std::string docs = home.str("Docs");
    const std::string below = home.str("Docs/c");
    home.write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    home.write("Docs/letter.txt", "x");  // a folder that is not there holds nothing to guard
    TempDir other;
    const std::string foreign = other.str();
    // Giving a folder to another user normally needs root. Where that fails the folder remains our
    // own, and the table then expects it to be accepted instead of refused.
    const bool owned = ::chown(foreign.c_str(), 65534, 65534) == 0;
    // A refused or unusable value falls back to .cache below the home. FLATPAK_ID counts by being
    // set, not by its text: the empty one already makes /c ignored in favour of
    // HOST_XDG_CACHE_HOME, which is unset there, so the fallback applies.
    const Case cases[] = {
        {"unset", {}, home.str(".cache")},
        {"absolute", {{"XDG_CACHE_HOME", "/c"}}, "/c"},
        {"relative", {{"XDG_CACHE_HOME", "c"}}, home.str(".cache")},
        {"empty", {{"XDG_CACHE_HOME", ""}}, home.str(".cache")},
        {"flatpak reads only HOST_", {{"FLATPAK_ID", ""}, {"XDG_CACHE_HOME", "/c"}}, home.str(".cache")},
        {"flatpak with HOST_", {{"FLATPAK_ID", "x"}, {"XDG_CACHE_HOME", "/c"}, {"HOST_XDG_CACHE_HOME", "/h"}}, "/h"},
        // Folders emptied for good must never be the home, above it, or a user folder.
        {"the home itself", {{"XDG_CACHE_HOME", home_slash.c_str()}}, home.str(".cache")},
        {"root", {{"XDG_CACHE_HOME", "/"}}, home.str(".cache")},
        {"above the home", {{"XDG_CACHE_HOME", parent.c_str()}}, home.str(".cache")},
        {"a user folder", {{"XDG_CACHE_HOME", docs.c_str()}}, home.str(".cache")},
        {"another owner's", {{"XDG_CACHE_HOME", foreign.c_str()}}, owned ? home.str(".cache") : foreign},
        {"a folder below the home", {{"XDG_CACHE_HOME", below.c_str()}}, below},
        {"flatpak HOST_ checked too", {{"FLATPAK_ID", "x"}, {"HOST_XDG_CACHE_HOME", home_slash.c_str()}},
         home.str(".cache")},
    };
    for (const Case& c : cases) {
        // A fresh scope for each case keeps its variables from reaching the next. A FLATPAK_ID
        // left over from an earlier case would cause XDG_CACHE_HOME to be ignored, and later cases
        // would pass or fail for the wrong reason.
        ScopedEnv e;
        for (auto [k, v] : c.vars) e.set(k, v);
        std::vector<SysTarget> t = default_system_targets(paths(), 1, 30);
        // Index 4 is app-caches, whose path is the cache folder itself, so it shows directly which
        // folder was chosen.
        EXPECT_EQ(t[4].path, c.cache) << c.name;
    }
    // The data folder obeys the same rule: naming the home is refused, and the trash is looked for
    // in its usual place.
    ScopedEnv e;
    e.set("XDG_DATA_HOME", home_slash);
    EXPECT_EQ(default_system_targets(paths(), 1, 30)[6].path, home.str(".local/share/Trash/files"));
}

// Cache and trash folders are emptied for good: however a variable or a link spells its way there, none of
// them may be the home, a user folder, a settings, data or state folder, or a folder above one of those;
// nor may a cache folder be the trash, a folder of it or one inside it. Nor is a temporary folder that is one
// of them a temporary folder.
TEST_F(SysTest, BaseFoldersNeverTakeInTheHome) {
    TempDir out;  // beside the home: a user folder outside it, links from outside, an ordinary folder
    const std::string music = out.str("media/music");
    // Names only Documents and the music folder. Pictures exists on disk but is left out on
    // purpose, for the case where a usual folder has to be guarded although the file is silent on
    // it.
    const std::string user_dirs = "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_MUSIC_DIR=\"" + music + "\"\n";
    home.write(".config/user-dirs.dirs", user_dirs);
    // Puts something in each folder, so that the refusals concern folders that really exist and
    // hold data.
    for (const char* f : {"Documents/report.txt", "Pictures/photo.jpg", "Projects/main.c", "x/keep",
                          ".local/share/Trash/files/old", ".local/share/Trash/info/old.trashinfo",
                          ".local/share/Trash/files/folder/f", ".local/share/Trash/info/folder.trashinfo",
                          ".local/share/keyrings/login", ".local/state/app/history"})
        home.write(f, "x");
    out.write("media/music/song", "x");
    out.write("ordinary/app/blob", "x");
    out.write("cfg/app/settings", "x");
    out.write("host-cfg/app/settings", "x");
    // The link's target is relative to x, so x/up is the home and x/up/.. is the folder above it.
    // Shortening the text alone would give x, a harmless folder, so this case passes only if links
    // are followed before the dots are resolved.
    fs::create_symlink("..", home.str("x/up"));
    fs::create_symlink(home.str(), out.str("to-home"));
    fs::create_symlink(home.str("Documents"), out.str("to-docs"));
    fs::create_symlink(out.str("ordinary"), out.str("to-ordinary"));
    // Here the data folder is harmless and only Trash/files inside it leads to the home, so
    // checking the data folder alone would not catch it. Writing the info file first also makes
    // the Trash folder in which the link is created.
    out.write("data/Trash/info/old.trashinfo", "x");
    fs::create_symlink(home.str(), out.str("data/Trash/files"));
    // An ordinary trash outside the home, used to show that the cache folder is checked against
    // the trash in use, not just the usual one.
    out.write("data2/Trash/files/x", "x");
    out.write("data2/Trash/info/x.trashinfo", "x");

    const std::string cache = home.str(".cache");
    const std::string trash = home.str(".local/share/Trash/files");
    const std::string parent = home.path().parent_path().string();
    using Vars = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        Vars vars;
        std::vector<std::pair<std::string, std::string>> links;  // below the home: what each links to
        std::optional<std::string> cache;  // the app-caches folder; none: no such target
        std::optional<std::string> trash;  // the trash folder; none: no such target
        std::optional<std::string> user_dirs = std::nullopt;  // replaces the user-dirs file; "": none at all
        std::string tmp = "/tmp";                          // the temporary folder
        bool temp = true;                                  // whether it gives a temp target
    };
    // A refused variable falls back to the usual folder, so the expected path is still cache or
    // trash. If the usual folder is itself refused there is nothing further to fall back to, and
    // the target is absent. An accepted link keeps its own spelling: to-ordinary is expected back,
    // not the folder it leads to.
    const Case cases[] = {
        {"the home through ..", {{"XDG_CACHE_HOME", home.str("Documents/..")}}, {}, cache, trash},
        {"a link to the home", {{"XDG_CACHE_HOME", out.str("to-home")}}, {}, cache, trash},
        {"above the home through a link", {{"XDG_CACHE_HOME", home.str("x/up/..")}}, {}, cache, trash},
        {"a link to a user folder", {{"XDG_CACHE_HOME", out.str("to-docs")}}, {}, cache, trash},
        {"a user folder outside the home", {{"XDG_CACHE_HOME", music + "/"}}, {}, cache, trash},
        {"above a user folder outside the home", {{"XDG_CACHE_HOME", out.str("media")}}, {}, cache, trash},
        {"above a user folder through ..", {{"XDG_CACHE_HOME", music + "/../.."}}, {}, cache, trash},
        {"the settings folder", {{"XDG_CACHE_HOME", home.str(".config")}}, {}, cache, trash},
        {"the data folder", {{"XDG_CACHE_HOME", home.str(".local/share")}}, {}, cache, trash},
        {"the state folder", {{"XDG_CACHE_HOME", home.str(".local/state/")}}, {}, cache, trash},
        {"above the data folder", {{"XDG_CACHE_HOME", home.str(".local")}}, {}, cache, trash},
        {"a settings folder the environment names",
         {{"XDG_CONFIG_HOME", out.str("cfg")}, {"XDG_CACHE_HOME", out.str("cfg")}}, {}, cache, trash},
        {"the host's settings folder in a sandbox",
         {{"FLATPAK_ID", "x"}, {"HOST_XDG_CONFIG_HOME", out.str("host-cfg")},
          {"HOST_XDG_CACHE_HOME", out.str("host-cfg")}},
         {}, cache, trash},
        {"Documents without a user-dirs file", {{"XDG_CACHE_HOME", home.str("Documents")}}, {}, cache, trash, ""},
        {"a usual folder the user-dirs file is silent on", {{"XDG_CACHE_HOME", home.str("Pictures")}}, {}, cache,
         trash},
        {"~/.cache linked to the home", {}, {{".cache", "."}}, std::nullopt, trash},
        {"~/.cache linked above the home", {}, {{".cache", ".."}}, std::nullopt, trash},
        {"~/.cache linked to a user folder", {}, {{".cache", "Documents"}}, std::nullopt, trash},
        {"~/.cache linked above a user folder", {}, {{".cache", out.str("media")}}, std::nullopt, trash},
        {"~/.cache linked to the settings folder", {}, {{".cache", ".config"}}, std::nullopt, trash},
        {"a refused variable, then a refused ~/.cache", {{"XDG_CACHE_HOME", out.str("to-home")}}, {{".cache", "."}},
         std::nullopt, trash},
        {"the trash", {{"XDG_CACHE_HOME", home.str(".local/share/Trash")}}, {}, cache, trash},
        {"the trash's files", {{"XDG_CACHE_HOME", trash}}, {}, cache, trash},
        {"the trash's info", {{"XDG_CACHE_HOME", home.str(".local/share/Trash/info")}}, {}, cache, trash},
        {"a folder in the trash", {{"XDG_CACHE_HOME", home.str(".local/share/Trash/files/folder")}}, {}, cache, trash},
        {"not yet made in the trash", {{"XDG_CACHE_HOME", home.str(".local/share/Trash/files/new")}}, {}, cache, trash},
        {"~/.cache linked to the trash's files", {}, {{".cache", ".local/share/Trash/files"}}, std::nullopt, trash},
        {"~/.cache linked to the trash of XDG_DATA_HOME", {{"XDG_DATA_HOME", out.str("data2")}},
         {{".cache", out.str("data2/Trash/info")}}, std::nullopt, out.str("data2/Trash/files")},
        {"~/.cache linked to an ordinary folder", {}, {{".cache", out.str("ordinary")}}, cache, trash},
        {"a link to an ordinary folder", {{"XDG_CACHE_HOME", out.str("to-ordinary")}}, {}, out.str("to-ordinary"),
         trash},
        {"the usual folders named by their variables",
         {{"XDG_CACHE_HOME", cache}, {"XDG_DATA_HOME", home.str(".local/share")}}, {}, cache, trash},
        {"data folder: the home through ..", {{"XDG_DATA_HOME", home.str("Documents/..")}}, {}, cache, trash},
        {"data folder whose trash links to the home", {{"XDG_DATA_HOME", out.str("data")}}, {}, cache, trash},
        {"the trash linked to the home", {}, {{".local/share/Trash", "../.."}}, cache, std::nullopt},
        {"the trash's files linked to the home", {}, {{".local/share/Trash/files", home.str()}}, cache, std::nullopt},
        // Our state folder, and so the run's journals, would lie in what the trash empties.
        {"the state folder the trash's files", {{"XDG_STATE_HOME", trash}}, {}, cache, std::nullopt},
        {"the state folder in the trash's files", {{"XDG_STATE_HOME", trash + "/state"}}, {}, cache, std::nullopt},
        {"the trash's info a user folder", {}, {{".local/share/Trash/info", home.str("Documents")}}, cache,
         std::nullopt},
        {"the trash's info the settings folder", {}, {{".local/share/Trash/info", "../../../.config"}}, cache,
         std::nullopt},
        {"the fallback trash linked above the home", {{"XDG_DATA_HOME", out.str("to-home")}},
         {{".local/share/Trash/files", parent}}, cache, std::nullopt},
        {"the home as the temporary folder", {}, {}, cache, trash, std::nullopt, home.str(), false},
        {"a link to the home as the temporary folder", {}, {}, cache, trash, std::nullopt, out.str("to-home"), false},
        {"a user folder as the temporary folder", {}, {}, cache, trash, std::nullopt, music, false},
        {"an ordinary temporary folder", {}, {}, cache, trash, std::nullopt, out.str("ordinary"), true},
    };
    for (const Case& c : cases) {
        ScopedEnv e;
        for (const auto& [k, v] : c.vars) e.set(k, v);
        for (const auto& [at, to] : c.links) {
            // symlink_status looks at the link itself, so even a dangling link counts as present.
            // Whatever is there moves aside under .kept, since a symlink cannot be created over an
            // existing name.
            if (fs::exists(fs::symlink_status(home.str(at)))) fs::rename(home.str(at), home.str(at + ".kept"));
            fs::create_symlink(to, home.str(at));
        }
        // No value leaves the standard file alone, while an empty string only removes it, which
        // differs from writing an empty file.
        if (c.user_dirs) {
            fs::remove(home.str(".config/user-dirs.dirs"));
            if (!c.user_dirs->empty()) home.write(".config/user-dirs.dirs", *c.user_dirs);
        }
        SysPaths p = paths();
        // Set on the detected paths, before the targets are built from them.
        p.tmp = c.tmp;
        std::vector<SysTarget> t = default_system_targets(p, 1, 30);
        // Looks up by id because a refused folder drops its target and shifts the indexes of those
        // after it. No value means the target is absent, which compares directly with the expected
        // optional.
        auto path_of = [&](std::string_view id) -> std::optional<std::string> {
            for (const SysTarget& target : t)
                if (target.id == id) return target.path;
            return std::nullopt;
        };
        // These are EXPECT checks so that a failure does not skip the restoring below, and the
        // remaining cases still start from the same layout.
        EXPECT_EQ(path_of("app-caches"), c.cache) << c.name;
        EXPECT_EQ(path_of("trash"), c.trash) << c.name;
        // The browsers' caches lie in the same folder: a refused one holds none of them either.
        EXPECT_EQ(path_of("browser-chrome"),
                  c.cache ? std::optional(join_path(*c.cache, "google-chrome")) : std::nullopt) << c.name;
        EXPECT_EQ(path_of("temp").has_value(), c.temp) << c.name;
        // Undone in reverse, so that a link made inside another would go first. fs::remove deletes
        // the link and not what it points to, which matters because many of these links lead to
        // the home or to a user folder. The original, if one was moved aside, then gets its name
        // back.
        for (auto it = c.links.rbegin(); it != c.links.rend(); ++it) {
            fs::remove(home.str(it->first));
            if (fs::exists(fs::symlink_status(home.str(it->first + ".kept"))))
                fs::rename(home.str(it->first + ".kept"), home.str(it->first));
        }
        // Written after every case, whether or not the file was replaced or removed.
        home.write(".config/user-dirs.dirs", user_dirs);
    }
}

TEST_F(SysTest, BuiltInTargets) {
    env.set("XDG_CACHE_HOME", "/c").set("XDG_DATA_HOME", "/d");
    // The 2 and 40 differ from each other so that a mix-up shows: 2 must arrive as the age in days
    // for temporary entries, 40 as the one for installer files.
    std::vector<SysTarget> t = default_system_targets(paths(), 2, 40);
    ASSERT_EQ(ids(t), ALL_IDS);
    EXPECT_EQ(t[0].path, "/c/google-chrome");
    EXPECT_EQ(t[1].processes, (std::vector<std::string>{"chromium", "chromium-browser"}));
    EXPECT_EQ(t[3].processes, (std::vector<std::string>{"firefox", "firefox-bin", "firefox-esr"}));
    // The star stays in the path: building the targets does not expand it into the folders that
    // match.
    EXPECT_EQ(t[3].path, "/c/mozilla/firefox/*/cache2");
    EXPECT_TRUE(t[3].mode.is<SysMode::WholeDir>());
    ASSERT_TRUE(t[4].mode.is<SysMode::PerEntry>());
    const auto& except = t[4].mode.get<SysMode::PerEntry>()->except;
    ASSERT_EQ(except.size(), 12u);
    EXPECT_EQ(except.front(), "CloudKit");
    // The program's own id is among the exceptions, so an entry of that name in the cache folder
    // is left out of the per-entry target.
    EXPECT_EQ(except.back(), APP_ID);
    EXPECT_EQ(t[5].path, "/tmp");
    const SysMode::OlderThan& temp = *t[5].mode.get<SysMode::OlderThan>();
    EXPECT_EQ(temp.days, 2u);
    EXPECT_TRUE(temp.own_only);
    // The home's way up is kept out of the temporary entries, up to the root.
    struct stat root;
    // Folders are compared by device and inode, which hold however a path is spelled. Finding the
    // root in the list shows that the chain from the home was followed to its end.
    ASSERT_EQ(::stat("/", &root), 0);
    EXPECT_NE(std::find(temp.keep.begin(), temp.keep.end(),
                        DirId{static_cast<uint64_t>(root.st_dev), static_cast<uint64_t>(root.st_ino)}),
              temp.keep.end());
    EXPECT_EQ(t[6].path, "/d/Trash/files");
    EXPECT_EQ(t[6].extra, std::vector<std::string>{"/d/Trash/info"});
    EXPECT_EQ(t[7].path, home.str("Downloads"));
    EXPECT_EQ(*t[7].mode.get<SysMode::InstallerFiles>(),
              (SysMode::InstallerFiles{{"deb", "rpm", "appimage"}, 40}));
    const SysCategory cats[] = {SysCategory::Browser, SysCategory::Browser, SysCategory::Browser,
                                SysCategory::Browser, SysCategory::AppCache, SysCategory::Temp,
                                SysCategory::Trash,   SysCategory::Installers};
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].category, cats[i]) << t[i].id;
        // Only the trash has a second folder, because the info records beside its files belong to
        // the same target.
        EXPECT_EQ(t[i].extra.empty(), t[i].id != "trash");
    }
    EXPECT_STREQ(to_string(SysCategory::AppCache), "AppCache");
    EXPECT_STREQ(to_string(SysCategory::DevCache), "DevCache");
}

TEST_F(SysTest, OptionsDropDisabledTargets) {
    struct Case {
        std::vector<std::string> disabled;
        std::vector<std::string> ids;
    };
    std::vector<std::string> without_trash = ALL_IDS;
    // Position 6 is the trash and, below, position 5 is temp, both counted in the full list.
    without_trash.erase(without_trash.begin() + 6);
    std::vector<std::string> without_temp = ALL_IDS;
    without_temp.erase(without_temp.begin() + 5);
    // Ids must match exactly: "Trash" and " trash" disable nothing. An unknown id is ignored and
    // does not stop the valid one beside it from working.
    const Case cases[] = {
        {{}, ALL_IDS},
        {{"trash", "no-such-target"}, without_trash},
        {{"Trash", " trash"}, ALL_IDS},
        {{"temp"}, without_temp},
    };
    for (const Case& c : cases) {
        SysOptions o = SysOptions::make(paths(), 1, 30, c.disabled);
        EXPECT_EQ(ids(o.targets), c.ids);
        // Disabling targets leaves the developer cache folders as detected.
        EXPECT_EQ(o.dev_caches, paths().dev_caches);
    }
}

// A new item copies its category and extra folders from the target but carries no sizes, paths or
// status yet, so zero bytes here means not measured rather than empty.
TEST_F(SysTest, ItemsStartUnmeasured) {
    std::vector<SysTarget> t = default_system_targets(paths(), 1, 30);
    for (const SysTarget& target : t) {
        SysItem i = sysclean::item(target, target.id, target.label, target.path, SysItemKind::ClearContents);
        // Installers are the one built-in target whose removal is not marked permanent.
        EXPECT_EQ(i.permanent, target.id != "installers") << target.id;
        EXPECT_FALSE(i.info_only);
        EXPECT_FALSE(i.status);
        EXPECT_FALSE(i.running);
        EXPECT_EQ(i.bytes, 0u);
        EXPECT_EQ(i.files, 0u);
        EXPECT_TRUE(i.paths.empty());
        EXPECT_EQ(i.extra, target.extra);
        EXPECT_EQ(i.category, target.category);
    }
    // Built by hand, since the loop above shows that no built-in target is for information only.
    // Its item is still marked permanent, so that flag alone does not say that anything will be
    // deleted.
    SysTarget info = sysclean::target("x", SysCategory::Info, "X", "/x", SysMode::InfoOnly{}, {});
    SysItem i = sysclean::item(info, "x", "X", "/x", SysItemKind::Untouched);
    EXPECT_TRUE(i.info_only);
    EXPECT_TRUE(i.permanent);
    EXPECT_EQ(i.kind, SysItemKind::Untouched);
}

// Developer cache names match in any case but only as a whole, so jetbrains2 is not one. The
// exceptions are kept in their exact spelling, and a lowercase cloudkit is not in the list.
// CloudKit being in one and not the other shows that the two tables are separate.
TEST(SysNames, DevCacheTableAndExceptions) {
    EXPECT_TRUE(is_dev_cache_name("JetBrains"));
    EXPECT_TRUE(is_dev_cache_name("jetbrains"));
    EXPECT_TRUE(is_dev_cache_name("go-build"));
    EXPECT_FALSE(is_dev_cache_name("jetbrains2"));
    EXPECT_FALSE(is_dev_cache_name("CloudKit"));
    const auto& except = app_cache_exceptions();
    EXPECT_NE(std::find(except.begin(), except.end(), "CloudKit"), except.end());
    EXPECT_EQ(std::find(except.begin(), except.end(), "cloudkit"), except.end());
}
