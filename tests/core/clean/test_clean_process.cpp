/*
 * Runs small shell scripts as child processes and checks how each run is reported: its outcome,
 * exit code and captured output. Each test adds its scripts to a FakeBin, builds a Command,
 * adjusts fields such as caps, cancel flag or environment, and passes it to run(), which returns
 * once the child has ended or has been stopped. Between them the tests cover a normal exit, a
 * program that cannot be started, a signal, a full cap, a timeout and a cancel.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/clean/process.h"
#include "support/env.h"
#include "support/fake_bin.h"

namespace qorv::process {
namespace {

using namespace std::chrono_literals;
using testing::FakeBin;

// The default timeout makes a child that hangs by mistake fail its test instead of holding up the
// whole run.
Command command(std::vector<std::string> argv, Mode mode = Mode::Capture,
                std::chrono::milliseconds timeout = 5000ms) {
    Command c;
    c.argv = std::move(argv);
    c.mode = mode;
    c.timeout = timeout;
    return c;
}

struct ExitCase {
    const char* name;
    const char* body;
    Outcome outcome;
    int exit_code;
    std::string output;
};

TEST(ProcessRun, ExitStatusAndOutput) {
    FakeBin bin;
    // 126 and 127 are what a shell returns for a command it cannot execute or find, so they count
    // as NotAvailable even though the script itself did start. The first output holds a zero byte
    // and needs its length of 3 spelled out.
    const ExitCase cases[] = {
        {"ok", "printf 'a\\000b'", Outcome::Exited, 0, std::string("a\0b", 3)},
        {"fails", "echo no; exit 3", Outcome::Exited, 3, "no\n"},
        {"cannot-exec", "exit 126", Outcome::NotAvailable, 126, ""},
        {"not-found", "exit 127", Outcome::NotAvailable, 127, ""},
        {"reads-stdin", "cat; echo done", Outcome::Exited, 0, "done\n"},  // stdin is /dev/null
        {"stderr", "echo err >&2; echo out", Outcome::Exited, 0, "out\n"},
        {"killed", "kill -TERM $$", Outcome::Signaled, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bin.add(c.name, c.body);
        RunResult r = run(command({c.name}));
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.output, c.output);
    }
}

// Standard error is kept apart from the output, cut at its cap; a child writing far more than that
// neither blocks nor loses its output.
TEST(ProcessRun, StandardErrorUpToItsCap) {
    FakeBin bin;
    bin.add("both", "echo out; echo 'fatal: no' >&2; exit 128");
    bin.add("flood", "head -c 1000000 /dev/zero >&2; echo out");
    struct Case {
        const char* name;
        size_t cap;
        std::string errors;
    };
    // The flood is far larger than a pipe usually holds. If reading stopped at the three bytes
    // kept, the child would block and never get to its "out".
    const Case cases[] = {
        {"both", 0, ""},
        {"both", 100, "fatal: no\n"},
        {"both", 5, "fatal"},
        {"flood", 3, std::string(3, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.cap));
        Command cmd = command({c.name});
        cmd.errors_cap = c.cap;
        RunResult r = run(cmd);
        EXPECT_EQ(r.outcome, Outcome::Exited);
        EXPECT_EQ(r.output, "out\n");
        EXPECT_EQ(r.errors, c.errors);
    }
}

TEST(ProcessRun, ArgumentsArePassedAsIsWithoutAShell) {
    FakeBin bin;
    // The brackets show where each argument starts and ends, so the empty last one is visible as
    // [].
    bin.add("args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
    RunResult r = run(command({"args", "a b", "$(touch x)", "*", ""}));
    EXPECT_EQ(r.output, "[a b][$(touch x)][*][]");
}

TEST(ProcessRun, MissingProgramIsNotAvailable) {
    FakeBin bin(/*only=*/true);
    EXPECT_EQ(run(command({"no-such-program-here"})).outcome, Outcome::NotAvailable);
    // An empty argv has no program to name and gives the same outcome as a missing one.
    EXPECT_EQ(run(command({})).outcome, Outcome::NotAvailable);
}

TEST(ProcessRun, CaptureStopsAtTheCap) {
    FakeBin bin;
    bin.add("endless", "while :; do echo 0123456789; done");
    Command c = command({"endless"});
    // Each line is 11 bytes with its newline: two lines make 22, and the remaining 3 bytes are
    // "012".
    c.cap = 25;
    RunResult r = run(c);
    EXPECT_EQ(r.outcome, Outcome::Ended);
    EXPECT_EQ(r.output, "0123456789\n0123456789\n012");
}

TEST(ProcessRun, FirstByteEndsTheChild) {
    FakeBin bin;
    bin.add("chatty", "echo $$; exec sleep 30");
    // The script writes at least two bytes, a digit and a newline, but exactly one is kept.
    // Without output, as in the second script, the run ends by the child's own exit.
    RunResult r = run(command({"chatty"}, Mode::FirstByte));
    EXPECT_EQ(r.outcome, Outcome::Ended);
    EXPECT_EQ(r.output.size(), 1u);

    bin.add("silent", "exit 0");
    r = run(command({"silent"}, Mode::FirstByte));
    EXPECT_EQ(r.outcome, Outcome::Exited);
    EXPECT_TRUE(r.output.empty());
}

// The child prints its id and then is the sleep itself, so the id tells whether it was killed.
TEST(ProcessRun, TimeoutKillsAndReapsTheChild) {
    FakeBin bin;
    bin.add("hang", "echo $$; exec sleep 30");
    bin.add("hang-closed", "exec >/dev/null; exec sleep 30");  // output closed, exit never comes
    for (const char* name : {"hang", "hang-closed"}) {
        SCOPED_TRACE(name);
        auto start = std::chrono::steady_clock::now();
        RunResult r = run(command({name}, Mode::Capture, 200ms));
        EXPECT_EQ(r.outcome, Outcome::TimedOut);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // far below the sleep
        // Only "hang" prints its id. "hang-closed" shows that the end of the output must not be
        // taken for the end of the child.
        if (!r.output.empty()) {
            pid_t pid = std::stoi(r.output);
            EXPECT_EQ(::kill(pid, 0), -1);  // reaped, not a zombie
            EXPECT_EQ(errno, ESRCH);
        }
    }
}

TEST(ProcessRun, CancelEndsTheWait) {
    FakeBin bin;
    bin.add("hang", "exec sleep 30");
    std::atomic<bool> cancel{false};
    std::thread t([&] {
        std::this_thread::sleep_for(100ms);
        cancel = true;
    });
    // The child sleeps for 30 seconds and the timeout is 60, so the flag set after 100 ms is what
    // ends the wait.
    Command c = command({"hang"}, Mode::Status, 60000ms);
    c.cancel = &cancel;
    RunResult r = run(c);
    t.join();
    EXPECT_EQ(r.outcome, Outcome::Cancelled);
}

TEST(ProcessRun, EnvironmentIsEditable) {
    FakeBin bin;
    bin.add("env-dump", "echo \"${GIT_DIR-unset} ${GIT_INDEX_FILE-unset} ${GITX-unset} ${KEEP-unset} ${NEW-unset}\"");
    testing::ScopedEnv env;
    env.set("GIT_DIR", "/x").set("GIT_INDEX_FILE", "/y").set("GITX", "g").set("KEEP", "k");
    Command c = command({"env-dump"});
    // The underscore belongs to the prefix, so GITX stays. Of two values set for one name the
    // later wins.
    c.env.unset_prefix("GIT_").set("NEW", "1").set("NEW", "2");
    EXPECT_EQ(run(c).output, "unset unset g k 2\n");
}

TEST(ProcessRun, OtherDescriptorsAreClosedInTheChild) {
    FakeBin bin;
    int fd = ::open("/dev/null", O_RDONLY);  // deliberately inheritable
    // Numbers below 3 are the standard streams, which the child does have open, so the check would
    // mean nothing for them.
    ASSERT_GE(fd, 3);
    bin.add("fds", "if [ -e /proc/$$/fd/" + std::to_string(fd) + " ]; then echo open; else echo closed; fi");
    EXPECT_EQ(run(command({"fds"})).output, "closed\n");
    ::close(fd);
}

}  // namespace
}  // namespace qorv::process
