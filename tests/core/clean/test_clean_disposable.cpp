/*
 * Builds a small fake home on disk, scans it into a tree and checks which nodes count as
 * disposable: those in a trash, or in a folder the cleaner empties outright. The fixture points
 * HOME at a temporary folder and clears the variables that would lead elsewhere. The list of
 * trashes follows the environment at the time of the call, so a test sets its variables and writes
 * its files before it scans and asks.
 */
#include "core/clean/disposable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/clean/sys_targets.h"
#include "support/env.h"
#include "support/scanned.h"

using namespace qorv;
using qorv::testing::node_at;
using qorv::testing::scan_folder;
using qorv::testing::ScopedEnv;
using qorv::testing::TempDir;

namespace {

// A fake home with the cleaner's targets built for it; /tmp is a folder inside it.
struct Home {
    Home() {
        env.set("HOME", dir.str())
            .unset("XDG_CACHE_HOME")
            .unset("XDG_DATA_HOME")
            .unset("FLATPAK_ID")
            .unset("HOST_XDG_CACHE_HOME")
            .unset("HOST_XDG_DATA_HOME");
    }
    DisposablePlaces places() const {
        SysPaths p;
        p.home = dir.str();
        p.tmp = dir.str("tmp");
        p.downloads = dir.str("Downloads");
        return DisposablePlaces::of(home_trash_dirs(), default_system_targets(p, 0, 0), ::geteuid());
    }
    // Declared before env, so it is destroyed after it: the folder outlives the changed variables.
    TempDir dir;
    ScopedEnv env;
};

TEST(DisposablePlaces, TrashesAndCleanerFolders) {
    Home h;
    // On other disks a trash carries the user's id, as .Trash-1000 or .Trash/1000 for user 1000;
    // .Trash/1001 would then be someone else's and must not count.
    const std::string uid = std::to_string(::geteuid());
    struct Case {
        std::string rel;
        bool disposable;
    };
    const std::vector<Case> cases = {
        {"Documents/report.pdf", false},
        {".local/share/Trash/files/report.pdf", true},
        {".local/share/Trash/files/album/a.jpg", true},
        {".local/share/Trash/info/report.pdf.trashinfo", true},
        {".cache/thumbnails/x.png", true},
        {".cache/CloudKit/x", false},  // a cache folder the cleaner leaves alone
        {"tmp/upload.bin", true},
        {"Downloads/tool.deb", false},  // installers go to the trash, not away
        {"Downloads/photo.jpg", false},
        {"disk/.Trash-" + uid + "/files/a", true},
        {"disk/.Trash/" + uid + "/files/b", true},
        {"disk/.Trash/" + std::to_string(::geteuid() + 1) + "/files/c", false},
        {"disk/.Trash-x/d", false},
        {"notes/.Trash", false},  // a file of that name is no trash
    };
    for (const Case& c : cases) h.dir.write(c.rel, "x");
    const Tree tree = scan_folder(h.dir.str());
    const DisposableNodes nodes(tree, h.places());
    for (const Case& c : cases) EXPECT_EQ(nodes.contains(node_at(tree, h.dir.str(c.rel))), c.disposable) << c.rel;
    // The trash folder itself counts, not just its contents, but this must not spread up to its
    // parents.
    EXPECT_TRUE(nodes.contains(node_at(tree, h.dir.str(".local/share/Trash"))));
    EXPECT_FALSE(nodes.contains(node_at(tree, h.dir.str(".local/share"))));
    EXPECT_FALSE(nodes.contains(node_at(tree, h.dir.str())));
}

TEST(DisposablePlaces, DataHomeTrash) {
    Home h;
    h.env.set("XDG_DATA_HOME", h.dir.str("data"));
    // The trash under XDG_DATA_HOME comes first and the default one stays listed after it.
    EXPECT_EQ(home_trash_dirs(), (std::vector<std::string>{h.dir.str("data/Trash"), h.dir.str(".local/share/Trash")}));
    h.env.set("XDG_DATA_HOME", "data");  // relative: ignored, as the base-directory rules say
    EXPECT_EQ(home_trash_dirs(), (std::vector<std::string>{h.dir.str(".local/share/Trash")}));
    h.dir.write("data/Trash/files/a", "x");
    h.env.set("XDG_DATA_HOME", h.dir.str("data"));
    const Tree tree = scan_folder(h.dir.str());
    EXPECT_TRUE(DisposableNodes(tree, h.places()).contains(node_at(tree, h.dir.str("data/Trash/files/a"))));
}

}  // namespace
