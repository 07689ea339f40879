/*
 * Runs the check on its own thread about once a second until stop(), which sets the flag under the
 * mutex, wakes the wait and joins the thread; start() stops any earlier thread first.
 */
#include "healthtimer.h"

void HealthTimer::start(std::function<void()> check) {
    stop();
    {
        MutexLock lock(m_mutex);
        m_stop = false;
    }
    m_thread = std::thread([this, check = std::move(check)] {
        MutexLock lock(m_mutex);
        for (;;) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (!m_stop && m_cv.waitUntil(m_mutex, next)) {
            }
            if (m_stop) {
                return;
            }
            // The mutex is let go during the check so that stop() can set the flag meanwhile;
            // stop() then joins once this check returns.
            m_mutex.unlock();
            check();
            m_mutex.lock();
        }
    });
}

void HealthTimer::stop() {
    {
        MutexLock lock(m_mutex);
        m_stop = true;
    }
    m_cv.notifyAll();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}
