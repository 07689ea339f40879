// Real cameras through Aravis, on the transports chosen (or Aravis's own
// simulated GigE camera).
#include <arv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../producers.h"
#include "discovery.h"
#include "genicamdevice.h"
#include "reconnector.h"

namespace BGAPI2 {
namespace genicam {
namespace {

// Declared ahead of the interface and system classes, which only keep a reference to the producer
// and call it from functions defined after it.
class GenProducer;

// One interface per transport ("GigEVision", "USB3Vision", "Fake").
class GenInterface : public Backend::InterfaceBackend {
public:
    GenInterface(GenProducer& producer, std::string protocol)
        : m_producer(producer), m_protocol(std::move(protocol)) {}
    std::string id() const override { return m_protocol; }
    std::string displayName() override { return m_protocol + " cameras"; }
    bool isOpen() override { return m_open; }
    void open() override { m_open = true; }
    void close() override { m_open = false; }
    bool hasDeviceList() override { return true; }
    std::vector<std::shared_ptr<Backend::DeviceBackend>> devices() override;

private:
    GenProducer& m_producer;
    const std::string m_protocol;
    // Opening only records a flag and does no transport work; the flag is atomic so it can be read
    // and set without a lock.
    std::atomic<bool> m_open{false};
};

class GenSystem : public Backend::SystemBackend {
public:
    explicit GenSystem(GenProducer& producer) : m_producer(producer) {}
    std::string id() const override { return "GenICam"; }
    std::string displayName() override { return "GenICam cameras (Aravis)"; }
    std::string tlType() override { return "Mixed"; }
    bool isOpen() override { return m_open; }
    void open() override { m_open = true; }
    void close() override { m_open = false; }
    bool hasInterfaceList() override { return true; }
    std::vector<std::shared_ptr<Backend::InterfaceBackend>> interfaces() override;

private:
    GenProducer& m_producer;
    std::atomic<bool> m_open{false};
};

class GenProducer : public Backend::Producer {
public:
    // The reconnector is handed a callback that lists lost devices, and it is constructed after
    // the discovery it also uses.
    explicit GenProducer(const Backend::CameraSources& sources)
        : m_discovery(sources),
          m_system(std::make_shared<GenSystem>(*this)),
          m_reconnector(m_discovery, [this] { return lostDevices(); }) {}
    // Devices are closed before the reconnector is stopped. The reconnector, as the last member,
    // is still destroyed first.
    ~GenProducer() override {
        shutdown();
        m_reconnector.stop();
    }

    // Closes every device but keeps it in the map, so a later lookup by the same id returns the
    // same object.
    void shutdown() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& device : m_devices) {
            device.second->close();
        }
    }

    std::vector<std::shared_ptr<Backend::SystemBackend>> systems() override { return {m_system}; }

    // Transports with at least one camera, after a fresh discovery.
    std::vector<std::shared_ptr<Backend::InterfaceBackend>> interfaces() {
        // Discovery runs before the mutex is taken, so a slow broadcast does not block the other
        // calls made under it.
        const std::vector<Seen> seen = m_discovery.run();
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::shared_ptr<Backend::InterfaceBackend>> result;
        for (const Seen& camera : seen) {
            // One interface per protocol is created once and reused on later calls. The find check
            // lists a protocol with three cameras only once.
            auto& iface = m_interfaces[camera.protocol];
            if (!iface) {
                iface = std::make_shared<GenInterface>(*this, camera.protocol);
            }
            if (std::find(result.begin(), result.end(), iface) == result.end()) {
                result.push_back(iface);
            }
        }
        return result;
    }

    // The cameras of one transport. A discovery made just before, for the
    // interface list, serves: every broadcast costs the discovery's wait.
    std::vector<std::shared_ptr<Backend::DeviceBackend>> devices(const std::string& protocol) {
        const std::vector<Seen> seen = m_discovery.recent(kDiscoveryServes);
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::shared_ptr<Backend::DeviceBackend>> result;
        for (const Seen& camera : seen) {
            if (camera.protocol == protocol) {
                // Each camera is looked up by its id, so repeated listings return the same
                // GenDevice objects.
                result.push_back(deviceFor(camera));
            }
        }
        return result;
    }

private:
    static constexpr auto kDiscoveryServes = std::chrono::seconds(1);

    // Under m_mutex.
    std::shared_ptr<GenDevice> deviceFor(const Seen& seen) {
        // Keyed by the id from discovery: a camera seen again reuses its GenDevice, and only its
        // address is refreshed.
        auto& device = m_devices[seen.id];
        if (!device) {
            device = std::make_shared<GenDevice>(seen.id, seen.serial, seen.model, seen.vendor,
                                                 seen.protocol, [this] { m_reconnector.wake(); });
        }
        device->noteAddress(seen.address);
        return device;
    }

    // Collected under the mutex and returned as shared pointers, so the reconnector works on them
    // after the lock is released.
    std::vector<std::shared_ptr<GenDevice>> lostDevices() {
        std::vector<std::shared_ptr<GenDevice>> lost;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_devices) {
            if (entry.second->lost()) {
                lost.push_back(entry.second);
            }
        }
        return lost;
    }

    Discovery m_discovery;
    std::shared_ptr<GenSystem> m_system;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<GenInterface>> m_interfaces;
    std::map<std::string, std::shared_ptr<GenDevice>> m_devices;
    // Last, so that it stops first: its rounds use the devices.
    Reconnector m_reconnector;
};

// Forwards to the producer, which runs no fresh discovery for this and reads its recent one.
std::vector<std::shared_ptr<Backend::DeviceBackend>> GenInterface::devices() {
    return m_producer.devices(m_protocol);
}

std::vector<std::shared_ptr<Backend::InterfaceBackend>> GenSystem::interfaces() {
    return m_producer.interfaces();
}

}  // namespace
}  // namespace genicam

namespace Backend {

// The real factory: the producer is built here with the camera sources it is given.
std::unique_ptr<Producer> makeGenICamProducer(const CameraSources& sources) {
    return std::make_unique<genicam::GenProducer>(sources);
}

}  // namespace Backend
}  // namespace BGAPI2
