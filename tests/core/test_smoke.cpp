#include <gtest/gtest.h>

#include "core/category.h"

TEST(Category, Smoke) { EXPECT_EQ(qorv::category_of("a.mp4"), qorv::Category::Video); }
