/*
 * Pins down when two chart hits compare equal, at run time, and which lists of type and enum value
 * pairs kinds_pinned accepts for a variant, at compile time. A pairing rule that breaks therefore
 * stops the build instead of failing a test.
 */
#include "gui/app/state.h"

#include <gtest/gtest.h>

#include <variant>

#include "gui/app/kind_of.h"
#include "gui/app/storage/chart.h"
#include "gui/app/storage/mode_state.h"
#include "support/tree_builder.h"

namespace qorv {
namespace {

using testing::build_tree;
using testing::dir;
using testing::file;

TEST(HitEquality, NodeComparedOnlyForNodeItems) {
    Hit a{HIT_REST, 5, 100, 1, 3, Kind::Other, 1};
    Hit b = a;
    // The nodes now differ, 5 against 9, but with HIT_REST as the target that must not count.
    b.node = 9;
    EXPECT_EQ(a, b);
    a.target = b.target = HIT_NODE;
    EXPECT_NE(a, b);
    b.node = 5;
    EXPECT_EQ(a, b);
    b.ring = 2;
    EXPECT_NE(a, b);
}

// A view's state enum follows its variant only while the pairing names every alternative in order.
enum class Kind3 { A = 0, B = 1, C = 2 };
// Same names and numbers as Kind3, so only the enum's type can make the mixed list below fail.
enum class Other3 { A = 0, B = 1, C = 2 };
struct A3 {};
struct B3 {};
struct C3 {};
using V3 = std::variant<A3, B3, C3>;
static_assert(kinds_pinned<V3, As<A3, Kind3::A>, As<B3, Kind3::B>, As<C3, Kind3::C>>);
static_assert(!kinds_pinned<V3, As<B3, Kind3::A>, As<A3, Kind3::B>, As<C3, Kind3::C>>, "alternatives swapped");
// The types are in variant order here, but their values run 1, 0, 2.
static_assert(!kinds_pinned<V3, As<A3, Kind3::B>, As<B3, Kind3::A>, As<C3, Kind3::C>>, "values swapped");
static_assert(!kinds_pinned<V3, As<A3, Kind3::A>, As<B3, Kind3::B>>, "an alternative left out");
static_assert(!kinds_pinned<V3, As<A3, Kind3::A>, As<B3, Kind3::B>, As<C3, Kind3::C>, As<C3, Kind3::C>>,
              "one pair too many");
static_assert(!kinds_pinned<V3, As<A3, Kind3::A>, As<B3, Other3::B>, As<C3, Kind3::C>>, "two enums mixed");
static_assert(kind_of<As<A3, Kind3::A>, As<B3, Kind3::B>, As<C3, Kind3::C>>(V3{C3{}}) == Kind3::C);

}  // namespace
}  // namespace qorv
