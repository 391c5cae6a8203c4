// What the check for mounts below a folder costs a move to the trash, with few and with many mounts in the
// table (a desktop with snaps or containers lists thousands). Needs root: the mounts are made in a private
// mount namespace of this process, the trash in a scratch home.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/fs.h"
#include "core/trash.h"

namespace {

namespace fs = std::filesystem;

// One move of a fresh folder per iteration, into the home trash, with state.range(0) mounts elsewhere.
void BM_TrashFolderAmongMounts(benchmark::State& state) {
    if (::geteuid() != 0) {
        state.SkipWithError("needs root for the mounts");
        return;
    }
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        state.SkipWithError("no private mount namespace");
        return;
    }
    std::string base = (fs::temp_directory_path() / "qorv-bench-trash-XXXXXX").string();
    if (::mkdtemp(base.data()) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string home = base + "/home", mnts = base + "/mnts";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    for (int64_t i = 0; i < state.range(0); ++i) {
        const std::string at = mnts + "/" + std::to_string(i);
        fs::create_directories(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=4k") != 0) {
            state.SkipWithError("cannot mount");
            break;
        }
    }
    // The record's flush to the disk would dwarf what is measured here.
    qorv::testing::set_trash_info_sync([](int) { return 0; });
    qorv::UniqueFd parent(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string name = "f" + std::to_string(n++);
        ::mkdirat(parent.get(), name.c_str(), 0700);
        struct stat st;
        ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        state.ResumeTiming();
        if (!qorv::trash_entry_at(parent.get(), name, st)) state.SkipWithError("move refused");
    }
    qorv::testing::set_trash_info_sync({});
    for (int64_t i = 0; i < state.range(0); ++i) ::umount2((mnts + "/" + std::to_string(i)).c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(base, ec);
}
BENCHMARK(BM_TrashFolderAmongMounts)->Arg(10)->Arg(3000)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace
