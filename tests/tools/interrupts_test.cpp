// Ctrl-C in the grab tool: the first gives the grab a bounded time to close
// the camera, a second ends the process at once. Run in a child process
// whose "close" never ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "interrupts.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A child that handles interrupts with this grace, then hangs as a close on
// a camera that does not answer would.
pid_t hangingChild(milliseconds grace) {
    const pid_t pid = fork();
    if (pid == 0) {
        handleInterrupts(grace);
        for (;;) {
            pause();
        }
    }
    return pid;
}

// The child's exit code and how long after `since` it ended; -1 when it did
// not exit normally within the limit.
int waitForExit(pid_t pid, Clock::time_point since, milliseconds limit, milliseconds* took) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() - since > limit) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    *took = std::chrono::duration_cast<milliseconds>(Clock::now() - since);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Interrupts, FirstOneEndsAHangingGrabAfterItsGrace) {
    const pid_t child = hangingChild(milliseconds(300));
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(milliseconds(100));  // handlers in place
    const auto sent = Clock::now();
    kill(child, SIGINT);
    milliseconds took{};
    EXPECT_EQ(waitForExit(child, sent, milliseconds(5000), &took), 130);
    EXPECT_GE(took, milliseconds(300)) << "ended before the grab had its time to close";
}

TEST(Interrupts, SecondOneEndsTheProcessAtOnce) {
    const pid_t child = hangingChild(std::chrono::seconds(60));
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(milliseconds(100));
    const auto sent = Clock::now();
    kill(child, SIGINT);
    std::this_thread::sleep_for(milliseconds(50));
    kill(child, SIGTERM);
    milliseconds took{};
    EXPECT_EQ(waitForExit(child, sent, milliseconds(5000), &took), 130);
}
