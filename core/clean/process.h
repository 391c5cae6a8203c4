// Running an external program for the engine: an argument vector (never a shell), no terminal,
// a deadline, a cancel flag, and a kill of that one child when either runs out.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::process {

// The child's environment: a copy of this process's, edited before the run.
class Env {
public:
    // This process's environment as it is now.
    static Env inherit();

    Env& unset(std::string_view name);
    // Every variable whose name starts with prefix.
    Env& unset_prefix(std::string_view prefix);
    Env& set(std::string_view name, std::string_view value);

    // "NAME=value" entries; a name appears at most once.
    const std::vector<std::string>& entries() const { return entries_; }

private:
    std::vector<std::string> entries_;
};

enum class Mode : uint8_t {
    Status,     // drain the output, wait for the exit status
    Capture,    // keep the output up to the cap; past it the child is ended
    FirstByte,  // end the child as soon as one byte arrived
};

struct Command {
    std::vector<std::string> argv;  // argv[0] is looked up on this process's PATH
    Env env = Env::inherit();
    std::chrono::milliseconds timeout{5000};
    Mode mode = Mode::Status;
    std::size_t cap = 1 << 20;                    // Capture only
    const std::atomic<bool>* cancel = nullptr;    // checked at least every 50 ms
    std::size_t errors_cap = 0;                   // bytes of standard error kept; 0 discards it
};

enum class Outcome : uint8_t {
    Exited,        // exit_code holds the status
    Ended,         // we ended it: the first byte came, or the output passed the cap
    NotAvailable,  // could not be started, or exited with 126 or 127
    Signaled,      // killed by a signal we did not send
    TimedOut,
    Cancelled,
    Failed,        // a pipe or wait error on our side
};

struct RunResult {
    Outcome outcome = Outcome::Failed;
    int exit_code = -1;  // Exited only
    std::string output;  // what was read; one byte at most for FirstByte
    std::string errors;  // the start of standard error, up to errors_cap

    bool succeeded() const { return outcome == Outcome::Exited && exit_code == 0; }
};

RunResult run(const Command& cmd);

}  // namespace qorv::process
