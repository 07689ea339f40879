#include "reconnector.h"

#include "genicamdevice.h"

#include <algorithm>

namespace BGAPI2 {
namespace genicam {
namespace {

constexpr auto kRoundEvery = std::chrono::milliseconds(200);
constexpr auto kDiscoverEvery = std::chrono::seconds(2);
// A discovery begun this lately still tells where a camera answers.
constexpr auto kDiscoveryServes = std::chrono::seconds(3);
constexpr int kProbeTries = 1;

}  // namespace

Reconnector::Reconnector(Discovery& discovery, LostDevices lostDevices)
    : m_discovery(discovery), m_lostDevices(std::move(lostDevices)) {}

Reconnector::~Reconnector() {
    stop();
}

void Reconnector::wake() {
    MutexLock lock(m_mutex);
    m_wanted = true;
    ++m_wakes;
    if (!m_thread.joinable() && !m_stop) {
        m_thread = std::thread([this] { loop(); });
    }
    m_cv.notifyAll();
}

void Reconnector::stop() {
    {
        MutexLock lock(m_mutex);
        m_stop = true;
    }
    m_cv.notifyAll();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_discoverer.joinable()) {
        m_discoverer.join();
    }
}

void Reconnector::loop() {
    MutexLock lock(m_mutex);
    while (!m_stop) {
        while (!m_stop && !m_wanted) {
            m_cv.wait(m_mutex);
        }
        if (m_stop) {
            break;
        }
        const std::uint64_t wakes = m_wakes;
        m_mutex.unlock();
        const bool stillLost = round();
        m_mutex.lock();
        m_wanted = stillLost || m_wakes != wakes;
        const auto next = Clock::now() + kRoundEvery;
        while (!m_stop && m_cv.waitUntil(m_mutex, next)) {
        }
    }
}

bool Reconnector::round() {
    bool stillLost = false;
    bool askDiscovery = false;
    for (const std::shared_ptr<GenDevice>& device : m_lostDevices()) {
        if (device->tlType() == "USB3Vision") {
            if (device->oldConnectionReleased() && m_discovery.onUsbNow(device->id())) {
                device->markAvailable();
            } else {
                stillLost = true;
            }
            continue;
        }
        const GenDevice::Presence presence = device->lookAgain(kProbeTries);
        if (presence == GenDevice::Presence::Ours) {
            device->markAvailable();
            continue;
        }
        Seen seen;
        // Only a discovery begun after the loss and lately tells.
        const auto lostAt = device->lostAt();
        if (m_discovery.find(device->id(), std::max(lostAt, Clock::now() - kDiscoveryServes),
                             &seen)) {
            device->noteAddress(seen.address);
            device->markAvailable();
            continue;
        }
        stillLost = true;
        askDiscovery = askDiscovery || needsDiscovery(presence, Clock::now() - lostAt);
    }
    if (askDiscovery) {
        discoverBeside();
    }
    return stillLost;
}

// Where the address cannot tell, at once; a camera silent at its address
// mostly comes back there, so only after a while.
bool Reconnector::needsDiscovery(GenDevice::Presence presence, Clock::duration lostFor) {
    return presence == GenDevice::Presence::Unknown || presence == GenDevice::Presence::Answers ||
           lostFor >= kDiscoverEvery;
}

// Discovery waits a second for answers; the rounds go on meanwhile, so a
// camera back at its address is not kept waiting for it.
void Reconnector::discoverBeside() {
    MutexLock lock(m_mutex);
    if (m_stop || m_discovering || Clock::now() - m_discoveryStarted < kDiscoverEvery) {
        return;
    }
    if (m_discoverer.joinable()) {
        m_discoverer.join();  // done: m_discovering is false
    }
    m_discovering = true;
    m_discoveryStarted = Clock::now();
    m_discoverer = std::thread([this] {
        m_discovery.run();
        MutexLock done(m_mutex);
        m_discovering = false;
    });
}

}  // namespace genicam
}  // namespace BGAPI2
