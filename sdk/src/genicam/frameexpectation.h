#pragma once

#include <chrono>
#include <mutex>

namespace BGAPI2 {
namespace genicam {

// What a camera's acquisition commands say about frames to come: after a
// start in free run, one at least every wait (a second beyond three frame
// periods and the exposure); under a trigger, or after a stop, none are owed.
class FrameExpectation {
public:
    using Clock = std::chrono::steady_clock;

    // frameRate 0: not known, the camera's fastest; exposure in µs.
    void started(bool freeRun, double frameRate, double exposureUs);
    void stopped();
    // Whether this long a silence means owed frames are not coming.
    bool overdue(Clock::duration silence) const;

private:
    mutable std::mutex m_mutex;
    bool m_owed = false;
    Clock::duration m_wait{};
};

}  // namespace genicam
}  // namespace BGAPI2
