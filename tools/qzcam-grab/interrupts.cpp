#include "interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace {

constexpr int kExitInterrupted = 130;

std::atomic<bool> g_interrupted{false};

void say(const char* text, std::size_t size) {
    (void)!write(STDERR_FILENO, text, size);
}

// Waits for the grace, or a second signal meanwhile.
void endAfterGrace(const sigset_t& signals, std::chrono::milliseconds grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            static const char kText[] = "interrupted: the camera did not close in time; ended\n";
            say(kText, sizeof kText - 1);
            _exit(kExitInterrupted);
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait{static_cast<time_t>(seconds.count()),
                            static_cast<long>((left - seconds).count())};
        if (sigtimedwait(&signals, nullptr, &wait) > 0) {
            _exit(kExitInterrupted);  // a second one
        }
    }
}

}  // namespace

// The signals are taken by one thread of our own with sigwait: blocked in
// every other thread (all made after this), so that none of Aravis's or
// GLib's waits is cut short by them.
void handleInterrupts(std::chrono::milliseconds grace) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, grace] {
        int signal = 0;
        while (sigwait(&signals, &signal) != 0) {
        }
        g_interrupted = true;
        endAfterGrace(signals, grace);
    }).detach();
}

bool interrupted() {
    return g_interrupted.load();
}
