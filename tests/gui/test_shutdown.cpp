// The exit path after the event loop, in child processes: it waits for a move to the trash in flight
// (boundedly), tells watched jobs to stop, and ends with the given status.
#include "gui/app/shutdown.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace qorv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs body in a child process and returns its exit status, or -1 when it did not exit normally.
template <class F>
int in_child(F body) {
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(100);  // body must end the process itself
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path marker(const char* name) {
    fs::path p = fs::temp_directory_path() / (std::string("qorv_shutdown_") + name + "_" + std::to_string(getpid()));
    fs::remove(p);
    return p;
}

void touch(const fs::path& p) { std::ofstream(p) << "done"; }

TEST(Shutdown, WaitsForAMoveInFlightThenExitsWithTheStatus) {
    fs::path done = marker("move");
    int status = in_child([&] {
        auto* started = new std::atomic<bool>(false);
        std::thread([&, started] {
            shutdown::MoveGuard guard;
            started->store(true);
            std::this_thread::sleep_for(300ms);
            touch(done);
        }).detach();
        while (!started->load()) std::this_thread::yield();
        shutdown::finish(7);
    });
    EXPECT_EQ(status, 7);
    EXPECT_TRUE(fs::exists(done));
    fs::remove(done);
}

TEST(Shutdown, AStuckMoveHoldsTheExitOnlyForTheGrace) {
    int status = in_child([] {
        auto* started = new std::atomic<bool>(false);
        std::thread([started] {
            shutdown::MoveGuard guard;
            started->store(true);
            for (;;) std::this_thread::sleep_for(1h);
        }).detach();
        while (!started->load()) std::this_thread::yield();
        shutdown::finish(3, 200ms);
    });
    EXPECT_EQ(status, 3);
}

TEST(Shutdown, WatchedJobsAreToldToStop) {
    fs::path seen = marker("cancel");
    int status = in_child([&] {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        shutdown::watch(flag);
        // A dropped job's flag is simply gone.
        shutdown::watch(std::make_shared<std::atomic<bool>>(false));
        auto* started = new std::atomic<bool>(false);
        // A worker in the middle of a move that checks its flag: it finishes the step and lets go.
        std::thread([&, flag, started] {
            shutdown::MoveGuard guard;
            started->store(true);
            while (!flag->load()) std::this_thread::sleep_for(1ms);
            touch(seen);
        }).detach();
        while (!started->load()) std::this_thread::yield();
        shutdown::finish(0, 30s);
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(seen));
    EXPECT_EQ(shutdown::moves_in_flight(), 0);
    fs::remove(seen);
}

}  // namespace
}  // namespace qorv
