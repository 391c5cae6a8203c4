#include <gtest/gtest.h>

#include <set>

#include "core/clean/dev_rules.h"
#include "support/env.h"

using namespace qorv;
using qorv::testing::ScopedEnv;

TEST(DefaultRules, FixedOrderAndFields) {
    std::vector<CleanRule> rules = default_rules();
    const std::vector<std::string> ids = {
        "rust-target", "node-modules", "next-build",  "nuxt-build",  "python-venv", "python-pycache",
        "php-vendor",  "maven-target", "gradle-build", "gradle-cache", "dotnet-obj",  "dotnet-bin",
        "cmake-build", "swift-build",  "dart-tool",    "elixir-build", "zig-cache",
    };
    ASSERT_EQ(rules.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(rules[i].id, ids[i]);
        EXPECT_FALSE(rules[i].dirs.empty()) << ids[i];
        EXPECT_FALSE(rules[i].project_files.empty() && rules[i].markers.empty()) << ids[i];
        bool pycache = ids[i] == "python-pycache";
        EXPECT_EQ(rules[i].markers_all, pycache) << ids[i];
        EXPECT_EQ(rules[i].project_files.empty(), pycache) << ids[i];
        EXPECT_EQ(!rules[i].rebuild.has_value(), pycache) << ids[i];
    }
    EXPECT_EQ(rules[0], cleaner::rule("rust-target", "Rust", {"target"}, {"Cargo.toml"},
                                      {"CACHEDIR.TAG", ".rustc_info.json", "debug", "release"}, "cargo build"));
    EXPECT_EQ(rules[4].project_files,
              (std::vector<std::string>{"pyproject.toml", "requirements*.txt", "setup.py", "setup.cfg", "Pipfile",
                                        "poetry.lock", "uv.lock"}));
    EXPECT_EQ(rules[12], cleaner::rule("cmake-build", "CMake", {"build", "build-*", "cmake-build-*", "out"},
                                       {"CMakeLists.txt"}, {"CMakeCache.txt"}, "cmake --build"));
    EXPECT_EQ(rules[16].markers, (std::vector<std::string>{"h", "o", "z", "bin", "lib"}));
    EXPECT_EQ(default_rules(), rules) << "built anew, the same every time";
}

TEST(DefaultGlobalCaches, BelowHomeOnly) {
    ScopedEnv env;
    env.unset("HOME");
    EXPECT_TRUE(default_global_caches().empty());

    env.set("HOME", "/h").set("XDG_CACHE_HOME", "/elsewhere").set("XDG_DATA_HOME", "/data");
    std::vector<GlobalCache> caches = default_global_caches();
    const std::vector<GlobalCache> expected = {
        {"cargo-registry", "Cargo registry", "/h/.cargo/registry"},
        {"cargo-git", "Cargo git", "/h/.cargo/git"},
        {"npm-cache", "npm cache", "/h/.npm/_cacache"},
        {"gradle-caches", "Gradle caches", "/h/.gradle/caches"},
        {"maven-repo", "Maven repository", "/h/.m2/repository"},
        {"nuget-packages", "NuGet packages", "/h/.nuget/packages"},
        {"pip-cache", "pip cache", "/h/.cache/pip"},
        {"yarn-cache", "Yarn cache", "/h/.cache/yarn"},
        {"pnpm-store", "pnpm store", "/h/.local/share/pnpm/store"},
        {"go-build", "Go build cache", "/h/.cache/go-build"},
    };
    EXPECT_EQ(caches, expected);
}
