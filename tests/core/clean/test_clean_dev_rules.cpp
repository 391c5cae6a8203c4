/*
 * Checks the tables that the search for development data works from. The built-in rules and the
 * global caches below the home folder are compared with fixed lists, order included.
 * Compiled::make then turns such options into name matchers, a list of infos and a set of
 * protected names, or returns the error of a bad rule. Position matters throughout: rules and
 * infos are addressed by index, so a rule added in the middle shifts the numbers used in later
 * checks.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/clean/dev_rules.h"
#include "support/env.h"

using namespace qorv;
using qorv::testing::ScopedEnv;

TEST(DefaultRules, FixedOrderAndFields) {
    std::vector<CleanRule> rules = default_rules();
    // The order is part of what is tested. Indexes below refer to it: 4 is python-venv, 5
    // python-pycache, 12 cmake-build and 16 zig-cache.
    const std::vector<std::string> ids = {
        "rust-target", "node-modules", "next-build",  "nuxt-build",  "python-venv", "python-pycache",
        "php-vendor",  "maven-target", "gradle-build", "gradle-cache", "dotnet-obj",  "dotnet-bin",
        "cmake-build", "swift-build",  "dart-tool",    "elixir-build", "zig-cache",
    };
    ASSERT_EQ(rules.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(rules[i].id, ids[i]);
        EXPECT_FALSE(rules[i].dirs.empty()) << ids[i];
        // A rule needs at least one kind of evidence, project files or markers, since a folder
        // name alone proves little. Compiled::make turns down a rule that has neither.
        EXPECT_FALSE(rules[i].project_files.empty() && rules[i].markers.empty()) << ids[i];
        // The one rule of a different shape: it has no project files and no rebuild command, and
        // markers_all is set. A folder with a.pyc and notes.txt is therefore not taken, while one
        // with only .pyc files is.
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

// "By kind" titles each rule's card with its label: two rules labelled alike read as one kind twice.
TEST(DefaultRules, LabelsTellTheRulesApart) {
    std::set<std::string> labels;
    // insert reports false in second when the label is already in the set, so the message names
    // the rule that repeats it.
    for (const CleanRule& r : default_rules()) EXPECT_TRUE(labels.insert(r.label).second) << r.label;
}

TEST(DefaultGlobalCaches, BelowHomeOnly) {
    ScopedEnv env;
    // With no home folder there is nothing to build the paths on, and the list is empty instead of
    // holding paths such as /.cargo.
    env.unset("HOME");
    EXPECT_TRUE(default_global_caches().empty());

    // The XDG variables point elsewhere on purpose: the expected paths still start with /h/.cache
    // and /h/.local/share, so only HOME counts.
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

namespace {
// Adds two made-up caches, a and b, to the given rules, so that the tests can see where the caches
// land after rules and tag.
CleanOptions options_with(std::vector<CleanRule> rules, bool tag = true) {
    CleanOptions o;
    o.rules = std::move(rules);
    o.caches = {{"a", "A", "/x/a"}, {"b", "B", "/x/b"}};
    o.cachedir_tag = tag;
    return o;
}
}  // namespace

TEST(Compiled, InfosInProducerOrder) {
    struct Case {
        const char* name;
        size_t rules;
        bool tag;
        // Infos hold the rules first, then the cache tag if it is on, then the caches. So tag_info
        // equals the number of rules, and first_cache is one more with the tag: 2 and 3 for two
        // rules. Without the tag both are 2, and tag_info then points at the first cache, not at a
        // tag.
        size_t tag_info, first_cache;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"all", 2, true, 2, 3, {"rust-target", "node-modules", "cachedir-tag", "a", "b"}},
        {"no tag", 2, false, 2, 2, {"rust-target", "node-modules", "a", "b"}},
        {"no rules", 0, true, 0, 1, {"cachedir-tag", "a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rules = default_rules();
        // Keeps the first rules of the built-in list, so two rules are rust-target and
        // node-modules.
        rules.resize(c.rules);
        auto compiled = Compiled::make(options_with(rules, c.tag));
        ASSERT_TRUE(compiled);
        EXPECT_EQ(compiled->tag_info, c.tag_info);
        EXPECT_EQ(compiled->first_cache_info, c.first_cache);
        std::vector<std::string> ids;
        for (const auto& i : compiled->infos) ids.push_back(i.id);
        EXPECT_EQ(ids, c.ids);
    }
    auto compiled = Compiled::make(options_with(default_rules()));
    ASSERT_TRUE(compiled);
    // The 17 built-in rules take 0 to 16, so the tag stands at 17 and the first cache at 18.
    EXPECT_EQ(compiled->infos[17], (CleanRuleInfo{"cachedir-tag", "Cache", std::nullopt, CleanKind::CacheDirTag}));
    EXPECT_EQ(compiled->infos[0], (CleanRuleInfo{"rust-target", "Rust", "cargo build", CleanKind::Rule}));
    EXPECT_EQ(compiled->infos[18].kind, CleanKind::GlobalCache);
}

TEST(Compiled, MatchingIsCaseSensitiveWithGlobs) {
    auto compiled = Compiled::make(options_with(default_rules()));
    ASSERT_TRUE(compiled);
    EXPECT_TRUE(compiled->rules[0].dirs.matches("target"));
    EXPECT_FALSE(compiled->rules[0].dirs.matches("Target"));
    // The project files are an optional matcher. This rule lists some, so it can be dereferenced;
    // the pattern requirements*.txt is what matches here.
    EXPECT_TRUE(compiled->rules[4].project_files->matches("requirements-dev.txt"));
    EXPECT_TRUE(compiled->rules[12].dirs.matches("cmake-build-debug"));
    // A rule without project files gets no matcher at all, which is different from one that
    // matches nothing.
    EXPECT_FALSE(compiled->rules[5].project_files.has_value());
}

TEST(Compiled, ProtectedNamesLoseTheRulesFolderNames) {
    // Compiles the rules and returns the protected names as a set, so that the checks do not
    // depend on their order.
    auto with = [](std::vector<CleanRule> rules) {
        auto c = Compiled::make(options_with(std::move(rules)));
        EXPECT_TRUE(c);
        return std::set<std::string>(c->protected_names.begin(), c->protected_names.end());
    };
    auto all = with(default_rules());
    EXPECT_FALSE(all.contains("node_modules"));
    EXPECT_FALSE(all.contains(".venv"));
    EXPECT_FALSE(all.contains("venv"));
    EXPECT_TRUE(all.contains(".git"));

    auto rules = default_rules();
    // With the rule gone, its folder names are protected again: a name is given up only while a
    // rule claims it.
    std::erase_if(rules, [](const CleanRule& r) { return r.id == "python-venv"; });
    auto no_venv = with(rules);
    EXPECT_TRUE(no_venv.contains(".venv"));
    EXPECT_TRUE(no_venv.contains("venv"));

    auto custom = default_rules();
    // Written in capitals to show that names are taken off the protected list without regard to
    // case, although a rule matches folders with regard to it.
    custom.push_back(cleaner::rule("mine", "Mine", {".GIT"}, {}, {"x"}, std::nullopt));
    EXPECT_FALSE(with(custom).contains(".git"));
}

TEST(Compiled, FirstBadRuleDecides) {
    // The first marker is fine and the second has an unclosed bracket, so a good pattern does not
    // hide a bad one after it.
    const auto bad_marker = cleaner::rule("bad", "Bad", {"x"}, {}, {"ok", "[a"}, std::nullopt);
    const auto no_dirs = cleaner::rule("empty", "Empty", {}, {"p"}, {}, std::nullopt);
    const auto no_evidence = cleaner::rule("bare\"id", "Bare", {"x"}, {}, {}, std::nullopt);

    // The same two bad rules are given in both orders. Each time the error belongs to the one that
    // comes first.
    auto r = Compiled::make(options_with({bad_marker, no_dirs}));
    ASSERT_FALSE(r);
    // Only the start is fixed, as the rest is the pattern's own error text. The next check asks
    // that some text does follow.
    EXPECT_TRUE(r.error().text().starts_with("invalid pattern \"[a\": ")) << r.error().text();
    EXPECT_GT(r.error().text().size(), std::string("invalid pattern \"[a\": ").size());

    r = Compiled::make(options_with({no_dirs, bad_marker}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "rule \"empty\" needs folder names and project files or markers");

    r = Compiled::make(options_with({no_evidence}));
    ASSERT_FALSE(r);
    // The quote in the id comes back with a backslash before it, so the quoted name in the message
    // stays readable as one piece.
    EXPECT_EQ(r.error().text(), "rule \"bare\\\"id\" needs folder names and project files or markers");
}
