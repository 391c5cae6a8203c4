/*
 * Holds the built-in cleaning rules and cache locations as plain data, and turns a set of options
 * into the matchers and tables a search can use. A rule starts as name patterns for the folder,
 * its project files and its markers, plus an optional rebuild command. Compiled::make passes each
 * non-empty pattern list through globs, then lays out one table of labels that is addressed by
 * position, so the order in which it is filled matters. No state is kept between calls, and the
 * first bad rule ends the whole conversion with an error.
 */
#include "core/clean/dev_rules.h"

#include "core/paths.h"
#include "core/text.h"

namespace qorv {

namespace cleaner {
// Compiles one pattern list in name mode. Both failures carry code 0, as no system call is behind
// them. When the set as a whole fails there is no single pattern to blame, so only the error's own
// text is passed on; otherwise the offending pattern is quoted.
Result<GlobSet, SysError> globs(const std::vector<std::string>& patterns) {
    auto set = GlobSet::compile(patterns, GlobMode::Name);
    if (set) return std::move(set).value();
    const GlobError& e = set.error();
    if (e.kind == GlobError::Kind::SetFailed) return Err{SysError{0, e.text()}};
    return Err{SysError{0, "invalid pattern " + debug_quoted(e.pattern) + ": " + e.text()}};
}

CleanRule rule(std::string_view id, std::string_view label, std::vector<std::string> dirs,
               std::vector<std::string> project_files, std::vector<std::string> markers,
               std::optional<std::string_view> rebuild) {
    CleanRule r;
    r.id = id;
    r.label = label;
    r.dirs = std::move(dirs);
    r.project_files = std::move(project_files);
    r.markers = std::move(markers);
    // Stays unset when the caller passes nullopt, which tells "no rebuild command" apart from an
    // empty one.
    if (rebuild) r.rebuild = std::string(*rebuild);
    r.markers_all = false;
    return r;
}
}  // namespace cleaner

std::vector<CleanRule> default_rules() {
    using cleaner::rule;
    // Shared by the obj and bin rules, so both recognise the same project files.
    const std::vector<std::string> dotnet_projects = {"*.csproj", "*.fsproj", "*.vbproj"};
    const std::vector<std::string> gradle_builds = {"build.gradle", "build.gradle.kts"};
    std::vector<CleanRule> rules;
    rules.reserve(17);
    rules.push_back(rule("rust-target", "Rust", {"target"}, {"Cargo.toml"},
                         {"CACHEDIR.TAG", ".rustc_info.json", "debug", "release"}, "cargo build"));
    rules.push_back(rule("node-modules", "Node.js", {"node_modules"}, {"package.json"},
                         {".package-lock.json", ".modules.yaml", ".yarn-state.yml", ".yarn-integrity", ".bin"},
                         "npm install"));
    rules.push_back(rule("next-build", "Next.js", {".next"}, {"package.json"},
                         {"build-manifest.json", "BUILD_ID", "cache"}, "npm run build"));
    rules.push_back(rule("nuxt-build", "Nuxt", {".nuxt"}, {"package.json"}, {"nuxt.d.ts"}, "npm run build"));
    rules.push_back(rule("python-venv", "Python venv", {".venv", "venv"},
                         {"pyproject.toml", "requirements*.txt", "setup.py", "setup.cfg", "Pipfile", "poetry.lock",
                          "uv.lock"},
                         {"pyvenv.cfg"}, "python -m venv .venv"));
    // No project file is asked for, so the marker is the only evidence, and without it make would
    // reject the rule.
    rules.push_back(rule("python-pycache", "Python bytecode", {"__pycache__"}, {}, {"*.pyc"}, std::nullopt));
    // Applies to the rule pushed last, so it must directly follow that push; rule() itself sets
    // the flag to false.
    rules.back().markers_all = true;
    rules.push_back(rule("php-vendor", "PHP Composer", {"vendor"}, {"composer.json"}, {"autoload.php", "composer"},
                         "composer install"));
    rules.push_back(rule("maven-target", "Maven", {"target"}, {"pom.xml"},
                         {"maven-status", "maven-archiver", "classes"}, "mvn package"));
    rules.push_back(rule("gradle-build", "Gradle build", {"build"}, gradle_builds,
                         {"tmp", "classes", "intermediates", "kotlin", "generated"}, "gradle build"));
    // Wider than gradle_builds: the root of a multi-project build, where .gradle lies, may have a
    // settings file and no build file.
    rules.push_back(rule("gradle-cache", "Gradle cache", {".gradle"},
                         {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"},
                         {"buildOutputCleanup", "file-system.probe", "vcs-1"}, "gradle build"));
    rules.push_back(rule("dotnet-obj", ".NET obj", {"obj"}, dotnet_projects, {"project.assets.json", "*.nuget.g.props"},
                         "dotnet build"));
    rules.push_back(rule("dotnet-bin", ".NET bin", {"bin"}, dotnet_projects, {"Debug", "Release"}, "dotnet build"));
    // "build" is also the Gradle rule's folder name, as "target" is shared by Rust and Maven; such
    // rules differ in their project files and markers.
    rules.push_back(rule("cmake-build", "CMake", {"build", "build-*", "cmake-build-*", "out"}, {"CMakeLists.txt"},
                         {"CMakeCache.txt"}, "cmake --build"));
    rules.push_back(rule("swift-build", "Swift", {".build"}, {"Package.swift"},
                         {"workspace-state.json", "debug", "release"}, "swift build"));
    rules.push_back(rule("dart-tool", "Dart/Flutter", {".dart_tool"}, {"pubspec.yaml"}, {"package_config.json"},
                         "dart pub get"));
    rules.push_back(rule("elixir-build", "Elixir", {"_build"}, {"mix.exs"}, {"dev", "test", "prod"}, "mix compile"));
    rules.push_back(rule("zig-cache", "Zig", {".zig-cache", "zig-cache", "zig-out"}, {"build.zig"},
                         {"h", "o", "z", "bin", "lib"}, "zig build"));
    return rules;
}

Result<Compiled, SysError> Compiled::make(const CleanOptions& options) {
    Compiled c;
    c.rules.reserve(options.rules.size());
    for (const CleanRule& r : options.rules) {
        // A rule needs a folder name and at least one kind of evidence, since a name like "build"
        // alone says too little. Project files or markers suffice: python-pycache passes with
        // markers only.
        if (r.dirs.empty() || (r.project_files.empty() && r.markers.empty()))
            return Err{SysError{0, "rule " + debug_quoted(r.id) + " needs folder names and project files or markers"}};
        CompiledRule cr;
        auto dirs = cleaner::globs(r.dirs);
        if (!dirs) return Err{std::move(dirs).error()};
        cr.dirs = std::move(dirs).value();
        // An empty list is not compiled, and the matcher keeps its default state.
        if (!r.project_files.empty()) {
            auto pf = cleaner::globs(r.project_files);
            if (!pf) return Err{std::move(pf).error()};
            cr.project_files = std::move(pf).value();
        }
        if (!r.markers.empty()) {
            auto m = cleaner::globs(r.markers);
            if (!m) return Err{std::move(m).error()};
            cr.markers = std::move(m).value();
        }
        cr.markers_all = r.markers_all;
        c.rules.push_back(std::move(cr));
        // Pushed in step with c.rules, so the same index finds a rule and its info.
        c.infos.push_back({r.id, r.label, r.rebuild, CleanKind::Rule});
    }
    // Positions follow from the fill order. With 17 rules and the tag enabled, infos 0 to 16 are
    // rules, 17 is the tag and the caches start at 18. With the tag disabled, tag_info and
    // first_cache_info are both 17, so tag_info refers to the tag only when that option is on.
    c.tag_info = c.rules.size();
    if (options.cachedir_tag) c.infos.push_back({"cachedir-tag", "Cache", std::nullopt, CleanKind::CacheDirTag});
    c.first_cache_info = c.infos.size();
    for (const GlobalCache& g : options.caches) c.infos.push_back({g.id, g.label, std::nullopt, CleanKind::GlobalCache});

    for (const std::string& name : options.risk.names) {
        bool spelled = false;
        // A risk name that a rule lists as a folder is left out of protected_names. The comparison
        // ignores ASCII case but takes the pattern as literal text: "Build" equals "build" and is
        // dropped, while "build-x" does not equal "build-*" and is kept.
        for (const CleanRule& r : options.rules)
            for (const std::string& d : r.dirs) spelled = spelled || equals_ascii_nocase(name, d);
        if (!spelled) c.protected_names.push_back(name);
    }
    c.program_dirs = options.risk.program_dirs;
    return c;
}

// Without HOME there is no base for the paths, so the list is empty. Entries are built without
// checking that the folders exist.
std::vector<GlobalCache> default_global_caches() {
    auto home = env_var("HOME");
    if (!home) return {};
    const std::string& h = *home;
    return {
        {"cargo-registry", "Cargo registry", join_path(h, ".cargo/registry")},
        {"cargo-git", "Cargo git", join_path(h, ".cargo/git")},
        {"npm-cache", "npm cache", join_path(h, ".npm/_cacache")},
        {"gradle-caches", "Gradle caches", join_path(h, ".gradle/caches")},
        {"maven-repo", "Maven repository", join_path(h, ".m2/repository")},
        {"nuget-packages", "NuGet packages", join_path(h, ".nuget/packages")},
        {"pip-cache", "pip cache", join_path(join_path(h, ".cache"), "pip")},
        {"yarn-cache", "Yarn cache", join_path(join_path(h, ".cache"), "yarn")},
        {"pnpm-store", "pnpm store", join_path(h, ".local/share/pnpm/store")},
        {"go-build", "Go build cache", join_path(join_path(h, ".cache"), "go-build")},
    };
}

}  // namespace qorv
