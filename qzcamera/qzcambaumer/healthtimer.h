#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "threadsafety.h"

// Runs a check once a second on a thread of its own while a camera grabs,
// so that a stream that delivers nothing (every frame damaged) is still
// looked at. The check must not wait for the lifecycle turn: stop() waits
// for a running check and is called by the turn's holder.
class HealthTimer {
public:
    HealthTimer() = default;
    ~HealthTimer() { stop(); }
    HealthTimer(const HealthTimer&) = delete;
    HealthTimer& operator=(const HealthTimer&) = delete;

    // Replaces a check already running.
    void start(std::function<void()> check);
    void stop();

private:
    Mutex m_mutex;
    Condition m_cv;
    bool m_stop GUARDED_BY(m_mutex) = false;
    std::thread m_thread;  // started and joined only by the turn's holder
};
