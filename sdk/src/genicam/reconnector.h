#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "discovery.h"
#include "genicamdevice.h"
#include "threadsafety.h"

namespace BGAPI2 {
namespace genicam {

// Looks for lost cameras until each is seen again, on a thread of its own.
// A USB3 Vision camera is looked for on the USB bus alone every round. A GigE
// Vision camera is asked at its last address every round, and taken
// back when the serial number it gives there is its own. Where that cannot
// tell (no address, no serial) the reconnector's own discovery finds it
// wherever it answers; so it does for a camera silent at its address, or with
// another camera there, once that has lasted two seconds. Discoveries run
// beside the rounds, at most one every two seconds. It never touches an ArvDevice: a
// camera seen again is handed back to be opened as usual.
class Reconnector {
public:
    using LostDevices = std::function<std::vector<std::shared_ptr<GenDevice>>()>;

    Reconnector(Discovery& discovery, LostDevices lostDevices);
    ~Reconnector();
    Reconnector(const Reconnector&) = delete;
    Reconnector& operator=(const Reconnector&) = delete;

    // A camera was lost: rounds start, or go on.
    void wake();
    // Ends the rounds and waits for a discovery under way.
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    void loop();
    // True while some camera is still lost.
    bool round();
    void discoverBeside();
    static bool needsDiscovery(GenDevice::Presence presence, Clock::duration lostFor);

    Discovery& m_discovery;
    const LostDevices m_lostDevices;
    Mutex m_mutex;
    Condition m_cv;
    bool m_wanted GUARDED_BY(m_mutex) = false;
    std::uint64_t m_wakes GUARDED_BY(m_mutex) = 0;
    bool m_stop GUARDED_BY(m_mutex) = false;
    bool m_discovering GUARDED_BY(m_mutex) = false;
    Clock::time_point m_discoveryStarted GUARDED_BY(m_mutex){};
    std::thread m_thread;      // started by the first wake
    std::thread m_discoverer;  // joined before the next one starts, and by stop
};

}  // namespace genicam
}  // namespace BGAPI2
