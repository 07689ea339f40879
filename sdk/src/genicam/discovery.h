#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "camerasources.h"

namespace BGAPI2 {
namespace genicam {

// Held by whoever walks or changes Aravis's device lists (discoveries, and
// openings, which look a camera up in them): Aravis guards its whole-system
// calls itself, but not a look at one interface's list.
std::mutex& aravisListsMutex();

// One camera as a discovery saw it.
struct Seen {
    std::string id;
    std::string serial;
    std::string model;
    std::string vendor;
    std::string protocol;
    std::string address;
};

// The one place that asks Aravis for the cameras there are. Each discovery
// makes a snapshot; callers get copies, valid however the next one differs.
class Discovery {
public:
    using Clock = std::chrono::steady_clock;

    // Only the transports chosen are asked.
    explicit Discovery(const Backend::CameraSources& sources);

    // A fresh snapshot (GigE Vision discovery waits about a second).
    std::vector<Seen> run();
    // The last snapshot when it is younger than maxAge, else a fresh one.
    std::vector<Seen> recent(Clock::duration maxAge);
    // Where the last snapshot, begun at or after since, saw the camera;
    // false when it did not, or there is none that young.
    bool find(const std::string& id, Clock::time_point since, Seen* seen);
    Clock::time_point lastRun();
    // Whether the USB3 Vision bus has the camera now: a look at the USB
    // devices alone, which waits for no network answers.
    bool onUsbNow(const std::string& id);

private:
    bool wanted(const std::string& protocol) const;

    const Backend::CameraSources m_sources;
    std::mutex m_mutex;  // the snapshot: never held while a discovery waits
    std::vector<Seen> m_seen;
    Clock::time_point m_at{};     // when the last snapshot was made
    Clock::time_point m_begun{};  // when its discovery began
};

}  // namespace genicam
}  // namespace BGAPI2
