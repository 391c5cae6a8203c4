#include "gui/app/tooltip.h"

#include <gtest/gtest.h>

#include "gui/i18n.h"
#include "ready_support.h"

namespace qorv {
namespace {

using namespace qorv::testing;

class TooltipTest : public ::testing::Test {
protected:
    void SetUp() override { i18n::init(std::string_view("en")); }
    const ChartBounds bounds{0, 0, 800, 600};

    // Hovers the node's sunburst segment at (100, 100).
    Hit hover_arc(Ready& r, NodeId node) {
        for (const auto& a : r.arcs)
            if (a.target == HIT_NODE && a.node == node) {
                r.hover = Hit::from(a);
                r.pointer = PointF{100, 100};
                return r.hover;
            }
        ADD_FAILURE() << "no arc for " << node;
        return {};
    }
};

TEST_F(TooltipTest, NeedsAHoverAPointerAndNoOpenMenu) {
    Ready r = make_ready(sample_tree());
    EXPECT_FALSE(tooltip(r, bounds));
    hover_arc(r, id_of(*r.tree, "a"));
    EXPECT_TRUE(tooltip(r, bounds));
    r.menu_open = true;
    EXPECT_FALSE(tooltip(r, bounds));
    r.menu_open = false;
    r.pointer.reset();  // a list row's hover
    EXPECT_FALSE(tooltip(r, bounds));
}

TEST_F(TooltipTest, LinesByItem) {
    Tree t = sample_tree();
    const NodeId b = id_of(t, "b");
    add_error(t, b, ErrorKind::PermissionDenied);
    Ready r = make_ready(std::move(t));
    const Tree& tree = *r.tree;

    hover_arc(r, id_of(tree, "a"));
    auto tip = tooltip(r, bounds);
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->title, "a");
    EXPECT_EQ(tip->size_line, "6.8 KiB \xC2\xB7 Folder");
    EXPECT_EQ(tip->detail, "70.0% of /data \xC2\xB7 3 entries");
    EXPECT_EQ(tip->place, (TooltipPlace{116, 116}));

    hover_arc(r, id_of(tree, "c.jpg"));
    tip = tooltip(r, bounds);
    EXPECT_EQ(tip->size_line, "1000 B \xC2\xB7 " + translate("category.image"));
    EXPECT_EQ(tip->detail, "10.0% of /data");

    // An unreadable folder: entries, then the read error.
    hover_arc(r, b);
    EXPECT_EQ(tooltip(r, bounds)->detail, "20.0% of /data \xC2\xB7 1 entry \xC2\xB7 " + translate("error.permission"));

    // The centre: the focus; the zoom-out hint only below the chart root, and only in the sunburst.
    r.hover = Hit::from(r.arcs[0]);
    tip = tooltip(r, bounds);
    EXPECT_EQ(tip->title, "/data");
    EXPECT_EQ(tip->detail, "");
    r.focus = id_of(tree, "a");
    r.relayout();
    r.hover = Hit::from(r.arcs[0]);
    r.pointer = PointF{10, 10};
    EXPECT_EQ(tooltip(r, bounds)->detail, "Click to zoom out");
    r.view_mode = ViewMode::Treemap;
    EXPECT_EQ(tooltip(r, bounds)->detail, "");
}

TEST_F(TooltipTest, RestItemsCountTheirChildren) {
    Ready r = make_ready(sample_tree());
    r.hover = Hit{HIT_REST, NO_NODE, 5000, r.root, 12, Kind::Other, 1};
    r.pointer = PointF{490, 10};
    auto tip = tooltip(r, ChartBounds{0, 0, 500, 300});
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->title, "Small items: 12 entries");
    EXPECT_EQ(tip->size_line, "4.9 KiB \xC2\xB7 Other");
    EXPECT_EQ(tip->detail, "");
    EXPECT_EQ(tip->place.left, 194);
}

TEST_F(TooltipTest, GermanTexts) {
    i18n::init(std::string_view("de"));
    Ready r = make_ready(sample_tree());
    hover_arc(r, id_of(*r.tree, "a"));
    auto tip = tooltip(r, bounds);
    EXPECT_EQ(tip->size_line, "6,8 KiB \xC2\xB7 Ordner");
    EXPECT_EQ(tip->detail, "70,0 % von /data \xC2\xB7 3 Eintr\xC3\xA4ge");
    i18n::init(std::string_view("en"));
}

}  // namespace
}  // namespace qorv
