/*
 * Checks that a built tree sums sizes upward and puts larger siblings first.
 */
#include <gtest/gtest.h>

#include "support/tree_builder.h"

using namespace qorv::testing;

TEST(TreeBuilder, SumsAndOrders) {
    qorv::Tree t = build_tree({dir("/r", {file("a", 10), dir("d", {file("b", 30)}, 4)})});
    ASSERT_EQ(t.size(), 5u);
    // 10 + 30 + d's own 4.
    EXPECT_EQ(t.node(1).disk_bytes, 44u);
    EXPECT_EQ(t.name(2), "d");  // larger first
    EXPECT_EQ(t.node(0).descendants, 4u);
    EXPECT_EQ(t.path(4), "/r/d/b");
}
