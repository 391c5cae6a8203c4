/*
 * Checks the texts built for the chart's tooltip and for moving an item to the trash, all against
 * the same small sample tree. The tooltip tests write a hover hit and a pointer position straight
 * into the chart state, then compare the lines and place that come back. The trash test takes a
 * ticket for a node and feeds it to each text function in turn.
 */
#include "gui/app/storage/tooltip.h"

#include <gtest/gtest.h>

#include "gui/app/trash.h"
#include "ready_support.h"
#include "gui/app/storage/mode_state.h"

namespace qorv {
namespace {

using namespace testing;

struct TooltipTest : ::testing::Test {
    Ready r = make_ready(sample_tree(), {"/data"});
    ChartBounds b{0, 0, 500, 400};
    // Looked up in r's tree, so r must stay declared above: members are initialised in declaration
    // order.
    NodeId a = id_of(*r.scan.tree, "a"), a1 = id_of(*r.scan.tree, "a/a1"), x = id_of(*r.scan.tree, "a/x.mp4");

    // Leaves hover and pointer set in r, so a test can change one condition afterwards and call
    // tooltip again.
    std::optional<Tooltip> over(Hit h) {
        chart_of(r).hover = h;
        chart_of(r).pointer = PointF{10, 10};
        return tooltip(r, b);
    }
    // The ring comes from the caller because it depends on the focus, not on the node; 0 is the
    // centre.
    Hit node(NodeId n, uint8_t ring) {
        const Node& nd = r.scan.tree->node(n);
        return Hit{HIT_NODE, n, nd.disk_bytes, nd.parent, 1, nd.node_kind(), ring};
    }
};

TEST_F(TooltipTest, LinesByItem) {
    struct Case {
        const char* what;
        Hit hit;
        std::string title, size, detail;
    } cases[] = {
        {"folder", node(a, 1), "a", "6.8 KiB \xC2\xB7 Folder", "70.0% of /data \xC2\xB7 3 entries"},
        {"folder with one entry", node(a1, 2), "a1", "3.9 KiB \xC2\xB7 Folder", "57.1% of a \xC2\xB7 1 entry"},
        {"file", node(x, 2), "x.mp4", "2.9 KiB \xC2\xB7 Video", "42.9% of a"},
        {"rest item", Hit{HIT_REST, 0, 1234, 1, 12, Kind::Other, 1}, "Small items: 12 entries",
         "1.2 KiB \xC2\xB7 Other", ""},
        {"rest of one item", Hit{HIT_REST, 0, 1234, 1, 1, Kind::Other, 1}, "Small items: 1 entry", "1.2 KiB \xC2\xB7 Other", ""},
        {"centre at the root", node(1, 0), "/data", "9.8 KiB \xC2\xB7 Folder", ""},
    };
    // Sizes are in units of 1024 and shares are of the parent: a1 has 4000 of a's 7000 bytes,
    // giving 3.9 KiB and 57.1%. The place is the pointer's 10, 10 plus 16 each way.
    for (const Case& c : cases) {
        auto tip = over(c.hit);
        ASSERT_TRUE(tip) << c.what;
        EXPECT_EQ(tip->title, c.title) << c.what;
        EXPECT_EQ(tip->size_line, c.size) << c.what;
        EXPECT_EQ(tip->detail, c.detail) << c.what;
        EXPECT_EQ(tip->place, (TooltipPlace{26, 26})) << c.what;
    }
}

TEST_F(TooltipTest, ZoomOutHintOnlyInTheSunburstOffTheRoot) {
    r.place.focus = a;
    EXPECT_EQ(over(node(a, 0))->detail, "Click to zoom out");
    chart_of(r).view_mode = ViewMode::Treemap;
    EXPECT_EQ(over(node(a, 0))->detail, "");
}

TEST_F(TooltipTest, UnreadableFolderAndEmptyParent) {
    Tree t = sample_tree();
    add_error(t, id_of(t, "b"), ErrorKind::PermissionDenied);
    // The tree is moved into r, so b is looked up again there, not in t.
    r = make_ready(std::move(t), {"/data"});
    EXPECT_EQ(over(node(id_of(*r.scan.tree, "b"), 1))->detail,
              "20.0% of /data \xC2\xB7 1 entry \xC2\xB7 Permission denied");
    // A parent of 0 bytes: the share is taken against one byte.
    Ready z = make_ready(build_tree({dir("/z", {dir("e", {dir("inner")})})}), {"/z"});
    // Node 3 is "inner" and its parent, node 2, is "e"; both hold 0 bytes.
    chart_of(z).hover = Hit{HIT_NODE, 3, 0, 2, 1, Kind::Dir, 2};
    chart_of(z).pointer = PointF{0, 0};
    EXPECT_EQ(tooltip(z, b)->detail, "0.0% of e \xC2\xB7 0 entries");
}

TEST_F(TooltipTest, HiddenWithoutPointerOrWhileTheMenuIsOpen) {
    EXPECT_TRUE(over(node(a, 1)));
    chart_of(r).menu_open = true;
    EXPECT_FALSE(tooltip(r, b));
    chart_of(r).menu_open = false;
    chart_of(r).pointer.reset();  // hover set by a list row
    EXPECT_FALSE(tooltip(r, b));
    // With the pointer back, only the empty hover can hide the tooltip.
    chart_of(r).pointer = PointF{1, 1};
    chart_of(r).hover = Hit::none();
    EXPECT_FALSE(tooltip(r, b));
}

TEST(TrashTexts, DialogAndNotifications) {
    Ready r = make_ready(sample_tree(), {"/data"});
    TrashTicket folder = trash_ticket(r, id_of(*r.scan.tree, "a/a1"));
    TrashDialog d = trash_dialog(r, folder);
    // The literal is split after \x9C because a hex escape takes in every hex digit that follows,
    // and the "a" of a1 is one.
    EXPECT_EQ(d.title, "Move \xE2\x80\x9C" "a1\xE2\x80\x9D to the Trash?");
    EXPECT_EQ(d.body, "3.9 KiB \xC2\xB7 1 entry\nYou can restore it from the Trash.");
    EXPECT_EQ(d.ok, "Move to Trash");
    EXPECT_EQ(d.cancel, "Cancel");
    TrashTicket file = trash_ticket(r, id_of(*r.scan.tree, "c.jpg"));
    EXPECT_EQ(trash_dialog(r, file).body, "1000 B\nYou can restore it from the Trash.");
    EXPECT_EQ(trash_done_text(file), "\xE2\x80\x9C" "c.jpg\xE2\x80\x9D is now in the Trash.");
    // A known kind gives its own wording and drops the message "gone"; kind Other shows the
    // message itself.
    EXPECT_EQ(trash_failed_text(file, ActionError{"/data/c.jpg", ErrorKind::NotFound, "gone"}),
              "Could not move \xE2\x80\x9C" "c.jpg\xE2\x80\x9D to the Trash: Not found");
    EXPECT_EQ(trash_failed_text(file, ActionError{"/data/c.jpg", ErrorKind::Other, "disk on fire"}),
              "Could not move \xE2\x80\x9C" "c.jpg\xE2\x80\x9D to the Trash: disk on fire");
    EXPECT_EQ(trash_stale_text(file), "Could not move \xE2\x80\x9C" "c.jpg\xE2\x80\x9D to the Trash: Changed since the scan");
}

}  // namespace
}  // namespace qorv
