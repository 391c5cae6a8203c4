// A program of the test's user for tests of what programs use: a child process that holds what it was
// told to (a file open, a mapping, a working folder, a socket) or runs a program.
#pragma once

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace qorv::testing {

// A child named `name` (null: the test's own name) that runs `setup` (open, map, change folder, listen) and then waits, or that runs
// the program `exe`; ready once the constructor returns; killed and reaped by the destructor.
class UserChild {
public:
    UserChild(const char* name, const std::function<void()>& setup, const std::string& exe = {}) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            std::perror("pipe2");
            std::abort();
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            if (name) ::prctl(PR_SET_NAME, name);
            setup();
            if (!exe.empty()) {
                char seconds[] = "120";
                char* argv[] = {const_cast<char*>(exe.c_str()), seconds, nullptr};
                ::execv(exe.c_str(), argv);
                ::_exit(1);
            }
            ::close(ready[1]);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char c;
        while (::read(ready[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
        // An exec closed the pipe as it started: wait until the program runs the file.
        if (!exe.empty())
            for (int i = 0; i < 400 && !same_file("/proc/" + std::to_string(pid_) + "/exe", exe); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    UserChild(const UserChild&) = delete;
    UserChild& operator=(const UserChild&) = delete;
    ~UserChild() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    static bool same_file(const std::string& a, const std::string& b) {
        struct stat sa {}, sb {};
        return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
               sa.st_ino == sb.st_ino;
    }
    pid_t pid_ = -1;
};

}  // namespace qorv::testing
