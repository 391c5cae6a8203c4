#include "gui/app/labels.h"

#include "core/text.h"

#include <gtest/gtest.h>

#include "ready_support.h"

namespace qorv {
namespace {

using namespace testing;

const std::string FFFD = "\xEF\xBF\xBD";
const std::string ELL = "\xE2\x80\xA6";

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequence) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA4rger", "\xC3\xA4rger"},             // valid two-byte letter kept
        {"a\xFF" "b", "a" + FFFD + "b"},               // stray byte
        {"\xC3", FFFD},                                // truncated at the end
        {"\xE2\x82" "x", FFFD + "x"},                  // truncated three-byte sequence: one replacement
        {"\xE0\x80\x80", FFFD + FFFD + FFFD},          // overlong: lead valid alone, each byte replaced
        {"\xED\xA0\x80", FFFD + FFFD + FFFD},          // surrogate
        {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},  // past U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},      // four-byte emoji kept
        {"\x80\x80", FFFD + FFFD},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

TEST(Utf8Text, CountsScalarValuesNotBytes) {
    EXPECT_EQ(char_count("abc"), 3u);
    EXPECT_EQ(char_count("\xC3\xA4\xC3\xB6"), 2u);
    EXPECT_EQ(char_count("\xF0\x9F\x98\x80" "a"), 2u);
}

TEST(Labels, NameRootPathOrJoinedRoots) {
    Ready one = make_ready(build_tree({dir("/home/ann", {dir("Music", {file("a.mp3", 10)})})}));
    EXPECT_EQ(one.label(one.place.root), "/home/ann");
    EXPECT_EQ(one.label(id_of(*one.scan.tree, "Music")), "Music");
    // Off the chart root the scan root shows its bare name; the path is for the root only.
    one.place.root = id_of(*one.scan.tree, "Music");
    EXPECT_EQ(one.label(1), "/home/ann");  // its name is the path it was scanned under
    EXPECT_EQ(one.label(id_of(*one.scan.tree, "Music")), "/home/ann/Music");

    Ready two = make_ready(build_tree({dir("/srv/a", {file("x", 10)}), dir("/srv/b", {file("y", 5)})}),
                           {"/srv/a", "/srv/b"});
    EXPECT_EQ(two.place.root, 0u);
    EXPECT_EQ(two.label(0), "/srv/a, /srv/b");
    EXPECT_EQ(two.short_label(0), "b");
    EXPECT_EQ(two.label(1), "/srv/a");
}

TEST(Labels, ControlCharactersShowAsEscapesOnOneLine) {
    // A name and a root path are shown escaped; the path the actions use keeps its bytes.
    Ready r = make_ready(build_tree({dir("/d\nx", {file("a\nb", 10)})}), {"/d\nx"});
    EXPECT_EQ(r.label(2), "a\\nb");
    EXPECT_EQ(r.label(r.place.root), "/d\\nx");
    EXPECT_EQ(r.scan.tree->path(2), "/d\nx/a\nb");

    // An override would make this name read "exe.jpg" in the list, the tooltip and the breadcrumb.
    Ready b = make_ready(build_tree({dir("/d", {file("\xE2\x80\xAEgpj.exe", 10)})}));
    EXPECT_EQ(b.label(2), "\\u{202e}gpj.exe");
}

TEST(Labels, InvalidBytesShowReplacement) {
    Ready r = make_ready(build_tree({dir("/d", {file("bad\xFFname", 10)})}));
    EXPECT_EQ(r.label(2), "bad" + FFFD + "name");
}

// A ready state whose chart root has the given path as its name.
Ready rooted(const std::string& path) {
    return make_ready(build_tree({dir(path, {file("f", 1)})}), {path});
}

TEST(Labels, ShortLabelIsTheLastOrdinaryComponent) {
    struct Case {
        std::string label, shortened;
    } cases[] = {
        {"/home/ann/Music", "Music"}, {"/home/ann/Music/", "Music"}, {"/", "/"},
        {"./pics", "pics"},           {".", "."},                     {"photos/..", "photos/.."},
        {"a//b", "b"},                {"a/./b/.", "b"},               {"name", "name"},
    };
    for (const Case& c : cases) {
        Ready r = rooted(c.label);
        EXPECT_EQ(r.short_label(r.place.root), c.shortened) << c.label;
    }
}

TEST(Labels, CrumbLabelShortensOnlyLongRoots) {
    const std::string name40(40, 'n');
    struct Case {
        std::string root, crumb;
    } cases[] = {
        {"/home/ann/Projects/customer-archive/exports", ELL + "/customer-archive/exports"},
        {"/" + std::string(39, 'x'), "/" + std::string(39, 'x')},  // exactly 40 characters
        {"/data/" + name40, ELL + "/data/" + name40},
        {"/home/ann/Projects/customer-archive/exports/", ELL + "/exports/"},
        {std::string(41, 'q'), std::string(41, 'q')},  // no slash at all
        // 30 two-byte letters: 60 bytes but 30 characters, shown whole
        {[] { std::string s = "/"; for (int i = 0; i < 30; ++i) s += "\xC3\xA4"; return s; }(), ""},
    };
    for (const Case& c : cases) {
        Ready r = rooted(c.root);
        EXPECT_EQ(r.crumb_label(r.place.root), c.crumb.empty() ? c.root : c.crumb) << c.root;
    }
    // A deep node with a long name is never shortened.
    Ready deep = make_ready(build_tree({dir("/r", {dir(std::string(60, 'd'), {file("f", 1)})})}));
    EXPECT_EQ(deep.crumb_label(2), std::string(60, 'd'));
}

TEST(Labels, JoinedRootsCrumbTakesLastTwoPieces) {
    Ready r = make_ready(build_tree({dir("/home/ann/Pictures/2023", {file("a", 2)}),
                                     dir("/home/ann/Documents", {file("b", 1)})}),
                         {"/home/ann/Pictures/2023", "/home/ann/Documents"});
    EXPECT_EQ(r.crumb_label(0), ELL + "/ann/Documents");
}

TEST(Crumbs, UpToFourLevelsThenEllipsis) {
    Ready r = make_ready(build_tree(
        {dir("/r", {dir("a", {dir("b", {dir("c", {dir("d", {file("f", 1)})})})})})}));
    const Tree& t = *r.scan.tree;
    const NodeId a = id_of(t, "a"), b = id_of(t, "a/b"), c = id_of(t, "a/b/c"), d = id_of(t, "a/b/c/d");
    using V = std::vector<Crumb>;
    EXPECT_EQ(crumbs(r), (V{{false, 1}}));
    r.place.focus = c;
    EXPECT_EQ(crumbs(r), (V{{false, 1}, {false, a}, {false, b}, {false, c}}));
    r.place.focus = d;
    EXPECT_EQ(crumbs(r), (V{{false, 1}, {true, 0}, {false, c}, {false, d}}));
    // Above the chart root nothing is shown.
    r.place.root = a;
    EXPECT_EQ(crumbs(r), (V{{false, a}, {false, b}, {false, c}, {false, d}}));
}

}  // namespace
}  // namespace qorv
