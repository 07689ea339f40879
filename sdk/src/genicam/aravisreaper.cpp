/*
 * Sends each lost camera's Aravis object to one worker thread, started by the first one, which
 * releases them in the order they came with the mutex released. The destructor stops that thread
 * and joins it only when nothing is queued or being released.
 */
#include "aravisreaper.h"

namespace BGAPI2 {
namespace genicam {

AravisReaper& AravisReaper::instance() {
    static AravisReaper reaper;
    return reaper;
}

AravisReaper::~AravisReaper() {
    std::thread thread;
    bool busy = false;
    {
        MutexLock lock(m_mutex);
        m_stop = true;
        // A queued object counts as busy too: joining then would wait out Aravis's retries for
        // every object left.
        busy = m_busy || !m_pending.empty();
        thread = std::move(m_thread);
    }
    m_cv.notifyAll();
    if (!thread.joinable()) {
        return;
    }
    if (busy) {
        thread.detach();  // the process is ending: no need to wait out the camera
    } else {
        thread.join();
    }
}

void AravisReaper::drop(gpointer object, bool cameraLost) {
    if (object == nullptr) {
        return;
    }
    if (!cameraLost) {
        g_object_unref(object);
        return;
    }
    MutexLock lock(m_mutex);
    if (m_stop) {
        return;  // at exit: the process's end releases it
    }
    m_pending.push_back(object);
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { loop(); });
    }
    m_cv.notifyAll();
}

void AravisReaper::loop() {
    MutexLock lock(m_mutex);
    for (;;) {
        while (m_pending.empty() && !m_stop) {
            m_cv.wait(m_mutex);
        }
        if (m_pending.empty()) {
            return;
        }
        gpointer object = m_pending.front();
        m_pending.pop_front();
        m_busy = true;
        // The unref may block for seconds, so the lock is let go: drop keeps queueing meanwhile,
        // and m_busy tells the destructor a release is under way.
        m_mutex.unlock();
        g_object_unref(object);
        m_mutex.lock();
        m_busy = false;
    }
}

}  // namespace genicam
}  // namespace BGAPI2
