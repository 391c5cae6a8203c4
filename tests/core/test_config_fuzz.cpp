// Seeded random mutations of configuration files fed to the loader: no crash, no sanitizer
// report, and every outcome well-formed. QORV_FUZZ_ITERATIONS raises the count for a long run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "core/config.h"
#include "core/text.h"
#include "support/env.h"

using namespace qorv;

namespace {

const char* const SEEDS[] = {
    R"([scan]
excludes = ["node_modules", "*.tmp"]
[duplicates]
min_file_size = "1 MiB"
min_folder_size = 10485760
similarity = 0.75
ignore_names = [".DS_Store"]
[protection]
builtin = false
paths = ["~/Games", "/srv"]
names = ["Steam"]
program_dirs = ["Binaries"]
[cleaner]
recent_days = 14
git_check = true
disabled = ["dotnet-bin", "cachedir-tag"]
[[cleaner.rules]]
id = "unity-library"
label = "Unity"
dirs = ["Library"]
project_files = ["*.sln"]
markers = ["ArtifactDB", "PackageCache"]
markers_all = false
rebuild = "Projekt öffnen"
[system_cleaner]
temp_days = 1
installer_days = 30
disabled = ["trash"]
)",
    "duplicates = { similarity = 1, min_file_size = \"0.5 KiB\" }\ncleaner.rules = [{ id = \"a\", dirs = [\"b\"], "
    "markers = [\"c\"] }]\n",
};

// Fragments that steer mutations towards the schema's corners.
const char* const TOKENS[] = {
    "[", "]", "[[", "]]", "{", "}", "=", ",", "\"", "'", "'''", "\"\"\"", "\n", "#", ".", "-", "+", "\\", "\\u00e9",
    "nan", "inf", "-inf", "true", "false", "1979-05-27", "07:32:00", "1e999", "0x10", "99999999999999999999", "-1",
    "2.5", "\"1 KB\"", "\"MiB\"", "\"5 bb\"", "[]", "[[]]", "{}", "scan", "duplicates", "protection", "cleaner",
    "system_cleaner", "rules", "id", "dirs", "markers", "project_files", "label", "rebuild", "markers_all",
    "similarity", "min_file_size", "min_folder_size", "excludes", "builtin", "paths", "~/", "\xff", "\xc3",
    "\xe2\x82\xac", "\t", "\r\n", "\x01", "é",
};

// Values of every kind, put in place of a key's value.
const char* const VALUES[] = {
    "-1", "0", "2.5", "1", "0.49", "nan", "\"x\"", "\"\"", "\"1.5 GiB\"", "\"5 bytes\"", "[]", "[1]", "[\"a\"]",
    "[[]]", "{}", "{ a = 1 }", "true", "1979-05-27T07:32:00Z", "[{ id = \"r\", dirs = [] }]", "inf",
};

std::string mutate(std::string s, std::mt19937_64& rng) {
    auto pick = [&](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
    // Mostly printable ASCII, so that most mutants get past UTF-8 decoding into the schema.
    auto byte = [&] { return static_cast<char>(pick(10) == 0 ? pick(256) : 0x20 + pick(0x5f)); };
    int rounds = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < rounds; ++i) {
        size_t at = pick(s.size() + 1);
        switch (pick(3) == 0 ? 6 : pick(6)) {
            case 6: {  // replace the value of some "key = value" line
                size_t eq = s.find(" = ", at);
                if (eq == std::string::npos) eq = s.find(" = ");
                if (eq == std::string::npos) break;
                size_t end = s.find('\n', eq);
                s.replace(eq + 3, end == std::string::npos ? std::string::npos : end - eq - 3,
                          VALUES[pick(std::size(VALUES))]);
                break;
            }
            case 0:  // flip a byte
                if (!s.empty()) s[pick(s.size())] = byte();
                break;
            case 1:  // insert a token
                s.insert(at, TOKENS[pick(std::size(TOKENS))]);
                break;
            case 2:  // delete a range
                s.erase(at, pick(16));
                break;
            case 3: {  // duplicate a line elsewhere
                size_t start = s.rfind('\n', at == 0 ? 0 : at - 1);
                start = start == std::string::npos ? 0 : start + 1;
                size_t end = s.find('\n', start);
                std::string line = s.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
                s.insert(pick(s.size() + 1), line);
                break;
            }
            case 4:  // truncate
                s.resize(at);
                break;
            default:  // random bytes
                for (size_t k = pick(8); k > 0; --k) s.insert(s.begin() + static_cast<long>(pick(s.size() + 1)), byte());
        }
    }
    return s;
}

void check(const std::string& text) {
    auto r = Config::parse(text);
    if (r) {
        EXPECT_TRUE(r->similarity >= 0.5 && r->similarity <= 1.0);
        for (const CleanRule& rule : r->custom_rules) {
            EXPECT_FALSE(rule.dirs.empty());
            EXPECT_FALSE(rule.project_files.empty() && rule.markers.empty());
        }
        return;
    }
    const std::string& m = r.error().message;
    ASSERT_FALSE(m.empty()) << text;
    EXPECT_TRUE(is_utf8(m)) << text;
    EXPECT_FALSE(r.error().path);
    if (m.rfind("TOML parse error at line ", 0) == 0) {
        // Header, gutter, the line, the marker, then the reason.
        size_t lines = static_cast<size_t>(std::count(m.begin(), m.end(), '\n'));
        EXPECT_GE(lines, 4u) << m;
        size_t marker = 0;
        for (int k = 0; k < 3; ++k) marker = m.find('\n', marker) + 1;
        EXPECT_NE(m.find('^', marker), std::string::npos) << m;
    }
}

}  // namespace

TEST(ConfigFuzz, MutatedFilesNeverCrashTheLoader) {
    qorv::testing::ScopedEnv env;
    env.set("HOME", "/home/fuzz");
    uint64_t iterations = 5000;
    if (const char* n = std::getenv("QORV_FUZZ_ITERATIONS")) iterations = std::strtoull(n, nullptr, 10);
    std::mt19937_64 rng(0x5eedc0f1);
    std::vector<std::string> corpus(std::begin(SEEDS), std::end(SEEDS));
    corpus.emplace_back(config_template());
    // The template with its example keys switched on: every key of every section, all valid.
    std::string uncommented;
    std::string_view t = config_template();
    for (size_t start = 0; start < t.size();) {
        size_t nl = t.find('\n', start);
        std::string_view line = t.substr(start, nl - start + 1);
        if (line.rfind("# ", 0) == 0 && (line.find(" = ") != std::string_view::npos || line.find("[[") == 2))
            line.remove_prefix(2);
        uncommented += line;
        start = nl + 1;
    }
    ASSERT_TRUE(Config::parse(uncommented)) << Config::parse(uncommented).error().message;
    corpus.push_back(uncommented);
    for (uint64_t i = 0; i < iterations; ++i) {
        const std::string& base = corpus[i % corpus.size()];
        std::string text = mutate(base, rng);
        ASSERT_NO_THROW(check(text));
        if (::testing::Test::HasFailure()) return;
        // Keep some survivors that still parse, so mutations go deeper than one step.
        if (corpus.size() < 64 && Config::parse(text)) corpus.push_back(text);
        auto size = parse_size(text.substr(0, 24));
        if (!size) {
            const std::string text = size.error().text();
            EXPECT_TRUE(text.rfind("invalid size: ", 0) == 0 || text.rfind("unknown unit in size: ", 0) == 0) << text;
        }
    }
}
