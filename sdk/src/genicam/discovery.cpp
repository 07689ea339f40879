/*
 * Asks Aravis which cameras there are. The constructor turns transports on or off for the whole
 * process. run takes a snapshot filtered by protocol under the global lists mutex and stores it
 * with the times its discovery began and ended. recent reuses a snapshot young enough, and find
 * answers only from a snapshot begun at or after a given time. onUsbNow looks at the USB3 Vision
 * interface alone and skips network discovery.
 */
#include "discovery.h"

#include <arv.h>

#include <algorithm>

namespace BGAPI2 {
namespace genicam {
namespace {

// A null field becomes an empty string, so no Seen field is ever null.
std::string text(const char* value) {
    return value != nullptr ? value : "";
}

}  // namespace

std::mutex& aravisListsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Aravis asks every interface enabled in the process; a transport not
// chosen costs nothing (GigE Vision's discovery waits a second).
Discovery::Discovery(const Backend::CameraSources& sources) : m_sources(sources) {
    if (sources.aravisFake) {
        arv_enable_interface("Fake");
    }
    if (!sources.gige) {
        arv_disable_interface("GigEVision");
    }
    if (!sources.usb3) {
        arv_disable_interface("USB3Vision");
    }
}

// Any protocol other than the three named yields false, so it is dropped from every snapshot.
bool Discovery::wanted(const std::string& protocol) const {
    return protocol == "GigEVision"   ? m_sources.gige
           : protocol == "USB3Vision" ? m_sources.usb3
                                      : protocol == "Fake" && m_sources.aravisFake;
}

std::vector<Seen> Discovery::run() {
    std::lock_guard<std::mutex> running(aravisListsMutex());
    // Taken before the update, so find can reject a snapshot whose discovery began before since,
    // even if it ended after.
    const Clock::time_point begun = Clock::now();
    arv_update_device_list();
    std::vector<Seen> seen;
    for (unsigned int i = 0; i < arv_get_n_devices(); ++i) {
        Seen camera{text(arv_get_device_id(i)),       text(arv_get_device_serial_nbr(i)),
                    text(arv_get_device_model(i)),    text(arv_get_device_vendor(i)),
                    text(arv_get_device_protocol(i)), text(arv_get_device_address(i))};
        if (wanted(camera.protocol)) {
            seen.push_back(std::move(camera));
        }
    }
    // The snapshot lock is taken only after the wait, so callers of recent, find and lastRun are
    // not held up by a discovery.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seen = seen;
    m_at = Clock::now();
    m_begun = begun;
    return seen;
}

std::vector<Seen> Discovery::recent(Clock::duration maxAge) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A zero m_at means there is no snapshot yet. With maxAge 2 s, a snapshot 1.5 s old is
        // returned; one 2 s old or older makes a fresh run.
        if (m_at != Clock::time_point{} && Clock::now() - m_at < maxAge) {
            return m_seen;
        }
    }
    return run();
}

bool Discovery::find(const std::string& id, Clock::time_point since, Seen* seen) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_at == Clock::time_point{} || m_begun < since) {
        return false;
    }
    auto found =
        std::find_if(m_seen.begin(), m_seen.end(), [&](const Seen& s) { return s.id == id; });
    if (found == m_seen.end()) {
        return false;
    }
    *seen = *found;
    return true;
}

bool Discovery::onUsbNow(const std::string& id) {
    if (!m_sources.usb3) {
        return false;
    }
    std::lock_guard<std::mutex> running(aravisListsMutex());
    ArvInterface* usb = arv_uv_interface_get_instance();
    arv_interface_update_device_list(usb);
    for (unsigned int i = 0; i < arv_interface_get_n_devices(usb); ++i) {
        if (text(arv_interface_get_device_id(usb, i)) == id) {
            return true;
        }
    }
    return false;
}

Discovery::Clock::time_point Discovery::lastRun() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_at;
}

}  // namespace genicam
}  // namespace BGAPI2
