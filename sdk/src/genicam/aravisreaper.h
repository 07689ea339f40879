#pragma once

#include <glib-object.h>

#include <deque>
#include <thread>

#include "threadsafety.h"

namespace BGAPI2 {
namespace genicam {

// Drops Aravis objects whose release may wait on a camera that no longer
// answers (Aravis retries for seconds before it gives a lost camera up), on
// one thread of its own, in the order handed in, so that no host call waits
// for it. Like the delivery threads it is kept for the life of the process:
// joined at exit when idle, left to the process's end when it is still
// waiting on a camera.
class AravisReaper {
public:
    static AravisReaper& instance();

    AravisReaper() = default;
    ~AravisReaper();
    AravisReaper(const AravisReaper&) = delete;
    AravisReaper& operator=(const AravisReaper&) = delete;

    // Takes over the caller's reference: dropped at once for a camera that
    // answers, on the reaper's thread for one that is lost.
    void drop(gpointer object, bool cameraLost);

private:
    void loop();

    Mutex m_mutex;
    Condition m_cv;
    std::deque<gpointer> m_pending GUARDED_BY(m_mutex);
    bool m_busy GUARDED_BY(m_mutex) = false;
    bool m_stop GUARDED_BY(m_mutex) = false;
    std::thread m_thread GUARDED_BY(m_mutex);  // started by the first lost camera
};

}  // namespace genicam
}  // namespace BGAPI2
