/*
 * Pins the default duplicate-search options with HOME fixed to one path, and checks that a plain
 * DupeOptions{} equals defaults(), so the two cannot drift apart.
 */
#include <gtest/gtest.h>

#include "core/dupes/options.h"
#include "support/env.h"

using namespace qorv;

TEST(DupeOptions, Defaults) {
    qorv::testing::ScopedEnv env;
    env.set("HOME", "/home/u");
    DupeOptions d = DupeOptions::defaults();
    EXPECT_EQ(d.ignore_names, (std::vector<std::string>{".DS_Store", "Thumbs.db", "desktop.ini", "._*"}));
    EXPECT_EQ(d.rules, RiskRules::defaults());
    EXPECT_EQ(d.hash_min_size, 4096u);
    EXPECT_EQ(d.min_folder_size, 10485760u);
    EXPECT_EQ(d.similarity_floor, 0.5);
    EXPECT_EQ(DupeOptions{}, d);
}
