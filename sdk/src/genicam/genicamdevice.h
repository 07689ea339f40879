#pragma once

#include <arv.h>
#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../backend.h"
#include "../deviceevents.h"
#include "aravisdevice.h"
#include "frameexpectation.h"
#include "threadsafety.h"

namespace BGAPI2 {
namespace genicam {

// Turns an Aravis error into the SDK's failure; does nothing without one.
void throwOnError(GError* error, const char* function);
// A float feature's value; 0 where the camera has none or it cannot be read.
double floatFeature(ArvDevice* device, const char* name);

class GenStream;

// A GigE Vision or USB3 Vision camera reached through Aravis: its identity,
// its last address and whether the host has it open. The opened ArvDevice
// belongs to an AravisDevice, reached only through leases. Once the camera
// stops answering it is lost: the owner is handed off without waiting for
// calls inside it, every access fails at once, and the producer looks for
// the camera until it is seen again.
class GenDevice : public Backend::DeviceBackend, public std::enable_shared_from_this<GenDevice> {
public:
    GenDevice(std::string id, std::string serial, std::string model, std::string vendor,
              std::string protocol, std::function<void()> onLost);
    ~GenDevice() override;

    std::string id() const override { return m_id; }
    std::string serialNumber() override { return m_serial; }
    std::string model() override { return m_model; }
    std::string vendor() override { return m_vendor; }
    std::string tlType() override { return m_protocol; }
    bool isOpen() override;
    void open() override;
    void close() override;
    std::shared_ptr<Backend::NodeBackend> node(const std::string& name) override;
    std::uint64_t nodeCount() override { return 0; }
    std::vector<std::shared_ptr<Backend::DataStreamBackend>> dataStreams() override;
    Backend::DeviceEvents& events() override { return m_events; }

    // The one way into the open camera; throws the SDK's exception, naming
    // function, when it is not open or lost.
    AravisDevice::Lease lease(const char* function);

    bool lost();
    std::chrono::steady_clock::time_point lostAt();
    // True when the camera answers a short control request.
    bool answers();
    // Any detector's report (Aravis's signal, the silence probe, a stop that
    // found the camera silent): the first one counts. Waits for nothing.
    void markLost();
    // Whether a lost camera answers at its last address, and whether the
    // serial number there is its own (Answers: it cannot be told); Unknown
    // when it has no address to ask at.
    enum class Presence { Ours, Other, Answers, Silent, Unknown };
    Presence lookAgain(int tries);
    static bool isGone(Presence presence);
    // Seen again after a loss: what was left of the old connection goes.
    void markAvailable();
    // Whether Aravis has let go of the lost connection: a USB camera that
    // is still plugged in stays claimed by it until then.
    bool oldConnectionReleased();
    // Where discovery found the camera (an IPv4 address for GigE Vision).
    void noteAddress(const std::string& address);
    // A command the host executed on the camera, inside its lease.
    void noteCommand(const std::string& name, ArvDevice* device);
    // A USB3 Vision camera owing frames in free run that has sent nothing
    // this long: its stream endpoint is stuck (a halt only a reopening
    // clears), though its control channel answers.
    bool streamStuck(std::chrono::steady_clock::duration silence) const;
    // Before its acquisition starts, a GigE Vision camera joins the plan of
    // the link it reaches the host through, and it and the others there get
    // their packet delays; throws the SDK's exception with the numbers when
    // the link cannot carry them all. Not called inside a lease.
    void joinLinkPlan(const char* function);
    // Once it stops or closes: the others there get its share.
    void leaveLinkPlan();

private:
    void refuseIfControlledElsewhere(const sockaddr_in* address);
    void refuseIfClaimedElsewhere(GError* error) const;
    ArvDevice* openAravisDevice();

    const std::string m_id;
    const std::string m_serial;
    const std::string m_model;
    const std::string m_vendor;
    const std::string m_protocol;
    const std::function<void()> m_onLost;
    Mutex m_mutex;
    // The host's view: opened and not yet closed, also while lost.
    bool m_open GUARDED_BY(m_mutex) = false;
    bool m_opening GUARDED_BY(m_mutex) = false;
    bool m_lost GUARDED_BY(m_mutex) = false;
    std::chrono::steady_clock::time_point m_lostAt GUARDED_BY(m_mutex){};
    std::shared_ptr<AravisDevice> m_owner GUARDED_BY(m_mutex);
    std::shared_ptr<const std::atomic<bool>> m_lostReleased GUARDED_BY(m_mutex);
    bool m_hasAddress GUARDED_BY(m_mutex) = false;
    sockaddr_in m_address GUARDED_BY(m_mutex){};
    std::shared_ptr<GenStream> m_stream GUARDED_BY(m_mutex);
    FrameExpectation m_frames;
    // Last, so that it goes first: its thread may be inside a handler.
    Backend::DeviceEvents m_events;
};

}  // namespace genicam
}  // namespace BGAPI2
