#include "gui/app/state.h"

#include <gtest/gtest.h>

#include "gui/app/storage/chart.h"
#include "support/tree_builder.h"

namespace qorv {
namespace {

using testing::build_tree;
using testing::dir;
using testing::file;

TEST(HitEquality, NodeComparedOnlyForNodeItems) {
    Hit a{HIT_REST, 5, 100, 1, 3, Kind::Other, 1};
    Hit b = a;
    b.node = 9;
    EXPECT_EQ(a, b);
    a.target = b.target = HIT_NODE;
    EXPECT_NE(a, b);
    b.node = 5;
    EXPECT_EQ(a, b);
    b.ring = 2;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qorv
