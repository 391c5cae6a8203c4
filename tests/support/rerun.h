// Test helpers: running the current test again in a child process, as the unprivileged user 65534 or
// inside a private mount namespace, so that cases that need a user the file modes keep out, or a mount,
// also run where the tests run as root (CI).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace qorv::testing {

inline const std::vector<std::string> AS_NOBODY = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
inline const std::vector<std::string> PRIVATE_MOUNTS = {"unshare", "-m", "--propagation", "private"};

// Exit status of the command with `env_name`=`value` added to this environment (nothing added for an
// empty name), its output thrown away when quiet; -1 when it could not be started or did not exit.
inline int run_with_env(const std::vector<std::string>& argv, const std::string& env_name, const std::string& value,
                        bool quiet = false) {
    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
    if (!env_name.empty()) env_store.push_back(env_name + "=" + value);
    std::vector<char*> envp, args;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_store = argv;
    for (auto& a : argv_store) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (quiet) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Runs the current test again under `prefix` with `env_name`=`value`; the child sees the variable and
// does the checking part. A copy of this binary in `copy_dir` is run, so that the build folder's modes
// cannot keep the other user out. The child's exit status; -1 when the prefix cannot run at all.
inline int rerun_current_test(const std::vector<std::string>& prefix, const std::string& copy_dir,
                              const std::string& env_name, const std::string& value) {
    namespace fs = std::filesystem;
    const std::string exe = copy_dir + "/test-bin";
    std::error_code ec;
    fs::copy_file("/proc/self/exe", exe, fs::copy_options::overwrite_existing, ec);
    if (ec) return -1;
    ::chmod(exe.c_str(), 0755);
    std::vector<std::string> probe = prefix;
    probe.push_back("true");
    int status = -1;
    if (run_with_env(probe, env_name, "") == 0) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::vector<std::string> argv = prefix;
        argv.push_back(exe);
        argv.push_back(std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name());
        status = run_with_env(argv, env_name, value);
    }
    fs::remove(exe, ec);
    return status;
}

}  // namespace qorv::testing
