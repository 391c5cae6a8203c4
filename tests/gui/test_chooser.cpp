// The window's folder chooser: Open scans the folder shown unless a subfolder was picked, a folder
// without (visible) subfolders can be chosen, and navigation never leaves a pick behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/app/chooser.h"

namespace fs = std::filesystem;
using namespace qorv;

namespace {

// the fixture root:
//   Beta/ alpha/ gamma/  file.txt  link-to-alpha -> alpha  dangling -> nowhere
//   hidden-only/.cache/
//   empty/
class ChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the template must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/qorv-chooser-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        for (const char* d : {"Beta", "alpha", "gamma/inner", "hidden-only/.cache", "empty"})
            fs::create_directories(root_ / d);
        std::ofstream(root_ / "file.txt") << "x";
        fs::create_directory_symlink(root_ / "alpha", root_ / "link-to-alpha");
        // The target is never created, so this link must not be listed as a folder.
        fs::create_symlink(root_ / "nowhere", root_ / "dangling");
    }
    void TearDown() override {
        std::error_code ec;
        // The rights must come back before remove_all, which could not look into a locked folder.
        // In the tests that have no such folder the error lands in ec instead of throwing.
        fs::permissions(root_ / "locked", fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }
    // An empty rel is handled apart because root_ / "" would end in a slash and no longer equal
    // the chooser's path.
    std::string at(const std::string& rel = "") const { return rel.empty() ? root_.string() : (root_ / rel).string(); }

    fs::path root_;
};

TEST_F(ChooserTest, ListsFoldersAndLinksToFoldersSortedWithoutCase) {
    FolderChooser c(at());
    // The other tests address rows by these positions: alpha 0, Beta 1, empty 2, gamma 3,
    // hidden-only 4, link-to-alpha 5. The plain file and the dangling link are left out.
    EXPECT_EQ(c.subfolders(), (std::vector<std::string>{"alpha", "Beta", "empty", "gamma", "hidden-only", "link-to-alpha"}));
    EXPECT_EQ(c.error(), 0);
}

TEST_F(ChooserTest, OpenScansWhatIsShownUnlessARowIsPicked) {
    struct Case {
        const char* name;
        // Each N is a row of the list as it stands at that step, so "enter 3", "pick 0" means
        // gamma and then its first subfolder, inner.
        std::vector<std::string> steps;  // "enter N", "pick N", "unpick", "up", "hidden"
        std::string chosen;              // relative to the fixture root
    };
    const std::vector<Case> cases = {
        {"untouched: the start folder", {}, ""},
        {"entered: that folder, not its first subfolder", {"enter 3"}, "gamma"},
        {"entered a folder without subfolders", {"enter 2"}, "empty"},
        {"entered a folder holding only hidden ones", {"enter 4"}, "hidden-only"},
        {"picked a row", {"pick 1"}, "Beta"},
        {"picked, then unpicked", {"pick 1", "unpick"}, ""},
        {"picked inside an entered folder", {"enter 3", "pick 0"}, "gamma/inner"},
        {"entered and back up: the pick does not return", {"enter 3", "up"}, ""},
        {"picked, then entered another", {"pick 0", "enter 2"}, "empty"},
        {"a pick past the end is none", {"pick 99"}, ""},
        {"hidden shown: the hidden folder can be picked", {"enter 4", "hidden", "pick 0"}, "hidden-only/.cache"},
    };
    for (const Case& k : cases) {
        // A new chooser for each case, so no pick, folder or hidden setting carries over.
        FolderChooser c(at());
        for (const std::string& step : k.steps) {
            if (step.starts_with("enter ")) ASSERT_TRUE(c.enter(std::stoul(step.substr(6)))) << k.name;
            else if (step.starts_with("pick ")) c.pick(std::stoul(step.substr(5)));
            else if (step == "unpick") c.pick(std::nullopt);
            else if (step == "up") ASSERT_TRUE(c.up()) << k.name;
            else if (step == "hidden") c.set_show_hidden(true);
        }
        EXPECT_EQ(c.chosen(), at(k.chosen)) << k.name;
    }
}

TEST_F(ChooserTest, EnteringARowThatIsNotThereChangesNothing) {
    FolderChooser c(at());
    c.pick(0);
    // The six rows are numbered 0 to 5, which makes 6 the first position past the end. Neither the
    // folder nor the pick may change when entering fails.
    EXPECT_FALSE(c.enter(6));
    EXPECT_EQ(c.folder(), at());
    EXPECT_EQ(c.picked(), std::optional<size_t>(0));
}

TEST_F(ChooserTest, RefreshKeepsThePickByNameAndDropsAVanishedOne) {
    FolderChooser c(at());
    c.pick(3);  // gamma
    // "aardvark" sorts before every other row and moves gamma from 3 to 4. A pick kept by position
    // would now stand for "empty".
    fs::create_directory(root_ / "aardvark");
    c.refresh();
    EXPECT_EQ(c.chosen(), at("gamma"));
    // With the picked folder gone the pick is dropped, and the choice falls back to the folder
    // shown.
    fs::remove_all(root_ / "gamma");
    c.refresh();
    EXPECT_EQ(c.picked(), std::nullopt);
    EXPECT_EQ(c.chosen(), at());
}

TEST_F(ChooserTest, AnUnreadableFolderCanStillBeChosen) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    fs::create_directories(root_ / "locked/sub");
    // The subfolder is made first, as nothing can be created in the folder once its rights are
    // gone. The empty list below therefore comes from the failed read and not from an empty
    // folder.
    fs::permissions(root_ / "locked", fs::perms::none);
    FolderChooser c(at("locked"));
    EXPECT_NE(c.error(), 0);
    EXPECT_TRUE(c.subfolders().empty());
    EXPECT_EQ(c.chosen(), at("locked"));
}

TEST_F(ChooserTest, AMissingStartFolderReportsAndGoesUp) {
    // Neither "gone" nor "gone/away" exists. Going up works on the path alone, so it succeeds even
    // though the parent is absent too.
    FolderChooser c(at("gone/away"));
    EXPECT_EQ(c.error(), ENOENT);
    ASSERT_TRUE(c.up());
    EXPECT_EQ(c.folder(), at("gone"));
}

TEST(ChooserPaths, JoinAndParent) {
    struct Case {
        std::string path;
        std::optional<std::string> parent;
    };
    // Trailing and doubled slashes do not count as components. The root has no parent, and neither
    // has a relative path of a single name.
    for (const Case& k : std::vector<Case>{{"/", std::nullopt},
                                           {"/home", "/"},
                                           {"/home/ann/", "/home"},
                                           {"/home//ann", "/home"},
                                           {"relative", std::nullopt},
                                           {"a/b", "a"}})
        EXPECT_EQ(parent_path(k.path), k.parent) << k.path;
    // Joining to the root must not yield "//usr".
    EXPECT_EQ(join_path("/", "usr"), "/usr");
    EXPECT_EQ(join_path("/home", "ann"), "/home/ann");
}

TEST(ChooserPaths, TheFileSystemRootCannotGoUpAndIsChoosable) {
    FolderChooser c("/");
    EXPECT_FALSE(c.can_go_up());
    EXPECT_FALSE(c.up());
    EXPECT_EQ(c.chosen(), "/");
    EXPECT_FALSE(c.subfolders().empty());
}

}  // namespace
