// What asking whether a program uses it costs a folder's move to the trash: the move of a fresh folder of
// small files with the check (move_to_trash: a look at /proc, then a lease asked of every file) and without
// it (the trash's own move of the same folder). The scratch home and trash lie below TMPDIR.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/actions.h"
#include "core/fs.h"
#include "core/trash.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t PER_FOLDER = 1000;  // files per subfolder, as a build's output spreads them

// A folder `name` of `files` files of 16 bytes in `parent`.
void make_folder(int parent, const std::string& name, int64_t files) {
    ::mkdirat(parent, name.c_str(), 0700);
    qorv::UniqueFd top(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int64_t sub = 0; sub * PER_FOLDER < files; ++sub) {
        const std::string s = "d" + std::to_string(sub);
        ::mkdirat(top.get(), s.c_str(), 0700);
        qorv::UniqueFd dir(::openat(top.get(), s.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int64_t i = sub * PER_FOLDER; i < files && i < (sub + 1) * PER_FOLDER; ++i) {
            const std::string f = "f" + std::to_string(i) + ".o";
            qorv::UniqueFd fd(::openat(dir.get(), f.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            (void)!::write(fd.get(), "0123456789abcdef", 16);
        }
    }
}

// range(0): files in the folder; range(1): 1 with the check, 0 without.
void BM_TrashFolderOfFiles(benchmark::State& state) {
    const int64_t files = state.range(0);
    const bool check = state.range(1) != 0;
    std::string base = (fs::temp_directory_path() / "qorv-bench-in-use-XXXXXX").string();
    if (::mkdtemp(base.data()) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string home = base + "/home", data = base + "/data", work = base + "/work";
    for (const std::string& d : {home, data, work}) fs::create_directories(d);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    // The record's flush to the disk would dwarf what is measured here.
    qorv::testing::set_trash_info_sync([](int) { return 0; });
    qorv::UniqueFd parent(::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(data + "/Trash", ec);
        const std::string name = "target" + std::to_string(n++);
        make_folder(parent.get(), name, files);
        struct stat st;
        ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        qorv::TrashItem item{work + "/" + name, work, {name}, qorv::Kind::Dir, std::nullopt};
        state.ResumeTiming();
        if (check) {
            qorv::TrashUse use;  // a batch of one: its look at /proc counts
            if (!qorv::move_to_trash({item}, use)) state.SkipWithError("move refused");
        } else if (!qorv::trash_entry_at(parent.get(), name, st)) {
            state.SkipWithError("move refused");
        }
    }
    state.counters["per_entry"] =
        benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
    qorv::testing::set_trash_info_sync({});
    std::error_code ec;
    fs::remove_all(base, ec);
}
BENCHMARK(BM_TrashFolderOfFiles)
    ->ArgNames({"files", "check"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrashFolderOfFiles)
    ->ArgNames({"files", "check"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
