/*
 * Records under a mutex whether a free-run start left frames owed, and how long a silence may last
 * before they are overdue.
 */
#include "frameexpectation.h"

namespace BGAPI2 {
namespace genicam {

void FrameExpectation::started(bool freeRun, double frameRate, double exposureUs) {
    // At 10 fps and 5000 µs, 0.3 s plus 0.005 s plus one second gives a wait of 1.305 s; an
    // unknown rate or exposure adds nothing.
    const double periods = frameRate > 0 ? 3.0 / frameRate : 0.0;
    const double exposure = exposureUs > 0 ? exposureUs / 1e6 : 0.0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_owed = freeRun;
    m_wait = std::chrono::seconds(1) + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(periods + exposure));
}

void FrameExpectation::stopped() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_owed = false;
}

bool FrameExpectation::overdue(Clock::duration silence) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_owed && silence > m_wait;
}

}  // namespace genicam
}  // namespace BGAPI2
