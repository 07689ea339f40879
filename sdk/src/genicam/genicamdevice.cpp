#include "genicamdevice.h"

#include <arpa/inet.h>

#include <cstring>

#include "bgapi2_genicam/bgapi2_exceptions.h"
#include "discovery.h"
#include "genicamstream.h"
#include "gvcpprobe.h"
#include "linkplanner.h"

namespace BGAPI2 {
namespace genicam {
namespace {

constexpr int kProbeTries = 3;
constexpr int kProbeTimeoutMs = 100;

bool gvAddress(ArvDevice* device, sockaddr_in* address) {
    if (!ARV_IS_GV_DEVICE(device)) {
        return false;
    }
    GSocketAddress* socketAddress = arv_gv_device_get_device_address(ARV_GV_DEVICE(device));
    return socketAddress != nullptr &&
           g_socket_address_to_native(socketAddress, address, sizeof *address, nullptr) &&
           address->sin_family == AF_INET;
}

}  // namespace

GenDevice::GenDevice(std::string id, std::string serial, std::string model, std::string vendor,
                     std::string protocol, std::function<void()> onLost)
    : m_id(std::move(id)),
      m_serial(std::move(serial)),
      m_model(std::move(model)),
      m_vendor(std::move(vendor)),
      m_protocol(std::move(protocol)),
      m_onLost(std::move(onLost)) {}

GenDevice::~GenDevice() {
    close();
}

bool GenDevice::isOpen() {
    MutexLock lock(m_mutex);
    return m_open;
}

bool GenDevice::lost() {
    MutexLock lock(m_mutex);
    return m_lost;
}

std::chrono::steady_clock::time_point GenDevice::lostAt() {
    MutexLock lock(m_mutex);
    return m_lostAt;
}

// The device lock is not held while Aravis opens the camera (it may take
// seconds): lookups of the device's state go on meanwhile.
void GenDevice::open() {
    {
        MutexLock lock(m_mutex);
        if (m_open || m_opening) {
            throw Exceptions::ResourceInUseException("device '" + m_id + "' is already open",
                                                     "Device::Open");
        }
        if (m_lost) {
            throw Exceptions::LowLevelException("device '" + m_id + "' is lost", "Device::Open");
        }
        m_opening = true;
    }
    std::shared_ptr<AravisDevice> owner;
    sockaddr_in address{};
    bool hasAddress = false;
    try {
        ArvDevice* device = openAravisDevice();
        owner = std::make_shared<AravisDevice>(device, m_id);
        owner->watchLoss(weak_from_this());
        hasAddress = gvAddress(device, &address);
    } catch (...) {
        MutexLock lock(m_mutex);
        m_opening = false;
        throw;
    }
    MutexLock lock(m_mutex);
    m_opening = false;
    m_owner = std::move(owner);
    m_open = true;
    if (hasAddress) {
        m_address = address;
        m_hasAddress = true;
    }
}

ArvDevice* GenDevice::openAravisDevice() {
    sockaddr_in address{};
    bool hasAddress = false;
    {
        MutexLock lock(m_mutex);
        address = m_address;
        hasAddress = m_hasAddress;
    }
    refuseIfControlledElsewhere(hasAddress ? &address : nullptr);
    GError* error = nullptr;
    ArvDevice* device = nullptr;
    {
        std::lock_guard<std::mutex> lists(aravisListsMutex());
        device = arv_open_device(m_id.c_str(), &error);
    }
    refuseIfClaimedElsewhere(error);
    throwOnError(error, "Device::Open");
    if (device == nullptr) {
        throw Exceptions::LowLevelException("device '" + m_id + "' cannot be opened",
                                            "Device::Open");
    }
    return device;
}

// Aravis would spend seconds trying to take the control channel from the
// application that holds it, and as long again giving it back.
void GenDevice::refuseIfControlledElsewhere(const sockaddr_in* address) {
    if (address == nullptr) {
        return;
    }
    std::uint32_t privilege = 0;
    const GvcpReply reply = gvcpReadRegister(*address, kControlPrivilegeRegister, kProbeTries,
                                             kProbeTimeoutMs, &privilege);
    if (reply == GvcpReply::Value && (privilege & 0x3) != 0) {
        throw Exceptions::AccessDeniedException(
            "camera '" + m_serial +
                "' is in use by another application: its control channel is taken",
            "Device::Open");
    }
}

// A USB camera whose interface another process has claimed; Aravis gives up
// at once and says so only in its message.
void GenDevice::refuseIfClaimedElsewhere(GError* error) const {
    if (error == nullptr || error->message == nullptr ||
        std::strstr(error->message, "LIBUSB_ERROR_BUSY") == nullptr) {
        return;
    }
    g_error_free(error);
    throw Exceptions::AccessDeniedException(
        "camera '" + m_serial + "' is in use by another application: its USB interface is claimed",
        "Device::Open");
}

void GenDevice::noteAddress(const std::string& address) {
    sockaddr_in parsed{};
    parsed.sin_family = AF_INET;
    parsed.sin_port = htons(3956);  // GigE Vision control port
    if (m_protocol != "GigEVision" || inet_pton(AF_INET, address.c_str(), &parsed.sin_addr) != 1) {
        return;
    }
    MutexLock lock(m_mutex);
    if (!m_owner && !m_opening) {  // an open camera keeps the address it was opened at
        m_address = parsed;
        m_hasAddress = true;
    }
}

double floatFeature(ArvDevice* device, const char* name) {
    if (arv_device_get_feature(device, name) == nullptr) {
        return 0;
    }
    GError* error = nullptr;
    const double value = arv_device_get_float_feature_value(device, name, &error);
    if (error != nullptr) {
        g_error_free(error);
        return 0;
    }
    return value;
}

namespace {

bool inFreeRun(ArvDevice* device) {
    if (arv_device_get_feature(device, "TriggerMode") == nullptr) {
        return true;
    }
    GError* error = nullptr;
    const char* mode = arv_device_get_string_feature_value(device, "TriggerMode", &error);
    if (error != nullptr) {
        g_error_free(error);
        return false;  // not known: nothing is owed
    }
    return mode != nullptr && std::strcmp(mode, "Off") == 0;
}

}  // namespace

void GenDevice::noteCommand(const std::string& name, ArvDevice* device) {
    if (name == "AcquisitionStart") {
        m_frames.started(inFreeRun(device), floatFeature(device, "AcquisitionFrameRate"),
                         floatFeature(device, "ExposureTime"));
    } else if (name == "AcquisitionStop" || name == "AcquisitionAbort") {
        m_frames.stopped();
    }
}

bool GenDevice::streamStuck(std::chrono::steady_clock::duration silence) const {
    return m_protocol == "USB3Vision" && m_frames.overdue(silence);
}

AravisDevice::Lease GenDevice::lease(const char* function) {
    std::shared_ptr<AravisDevice> owner;
    {
        MutexLock lock(m_mutex);
        if (m_lost) {
            throw Exceptions::LowLevelException("device '" + m_id + "' is lost", function);
        }
        if (!m_owner) {
            throw Exceptions::ObjectInvalidException("device '" + m_id + "' is not open", function);
        }
        owner = m_owner;
    }
    return AravisDevice::lease(owner, function);
}

// Closing ends the stream first, so no delivery outlives the device, then
// waits for a call still inside the camera. A camera that stopped answering
// before anyone noticed is given up as lost instead: waiting for it, or
// releasing it here, would wait out Aravis's retries.
void GenDevice::close() {
    std::shared_ptr<GenStream> stream;
    bool owned = false;
    {
        MutexLock lock(m_mutex);
        stream = m_stream;
        owned = m_owner != nullptr;
    }
    if (stream) {
        stream->close();
    }
    leaveLinkPlan();
    const bool silent = owned && isGone(lookAgain(kProbeTries));
    std::shared_ptr<AravisDevice> owner;
    {
        MutexLock lock(m_mutex);
        owner = std::move(m_owner);
        m_open = false;
    }
    if (owner) {
        owner->retire(silent ? AravisDevice::Retired::Lost : AravisDevice::Retired::Closed);
        if (!silent) {
            owner->waitIdle();
        }
    }
}

bool GenDevice::answers() {
    {
        MutexLock lock(m_mutex);
        if (m_lost || !m_owner) {
            return false;
        }
    }
    // With no cheap question to ask, Aravis's lost control channel tells.
    return !isGone(lookAgain(kProbeTries));
}

GenDevice::Presence GenDevice::lookAgain(int tries) {
    sockaddr_in address{};
    {
        MutexLock lock(m_mutex);
        if (!m_hasAddress) {
            return Presence::Unknown;
        }
        address = m_address;
    }
    std::string serial;
    switch (gvcpSerialNumber(address, tries, kProbeTimeoutMs, &serial)) {
        case GvcpReply::Value:
            // Without one there, Aravis named the camera by its MAC address.
            if (serial.empty()) {
                return Presence::Answers;
            }
            return serial == m_serial ? Presence::Ours : Presence::Other;
        case GvcpReply::Silent:
            return Presence::Silent;
        default:
            return Presence::Answers;
    }
}

bool GenDevice::isGone(Presence presence) {
    return presence == Presence::Silent || presence == Presence::Other;
}

// Runs on whichever thread noticed, possibly inside Aravis or holding a
// lease, so it waits for nothing: the owner goes with its last lease, and the
// stream only stops delivering.
void GenDevice::markLost() {
    std::shared_ptr<AravisDevice> owner;
    std::shared_ptr<GenStream> stream;
    {
        MutexLock lock(m_mutex);
        if (m_lost || !m_owner) {
            return;
        }
        m_lost = true;
        m_lostAt = std::chrono::steady_clock::now();
        m_lostReleased = m_owner->released();
        owner = std::move(m_owner);
        stream = m_stream;
    }
    owner->retire(AravisDevice::Retired::Lost);
    owner.reset();
    if (stream) {
        stream->lose();
    }
    // Its share waits for the next change on the link: no camera is written
    // to from here.
    LinkPlanner::instance().leave(this);
    m_events.post(Events::DEVICE_STATE_LOST);
    if (m_onLost) {
        m_onLost();
    }
}

bool GenDevice::oldConnectionReleased() {
    MutexLock lock(m_mutex);
    return !m_lostReleased || *m_lostReleased;
}

void GenDevice::markAvailable() {
    std::shared_ptr<GenStream> stream;
    {
        MutexLock lock(m_mutex);
        if (!m_lost) {
            return;
        }
        stream = m_stream;
    }
    if (stream) {
        stream->close();  // whatever the host did not close yet
    }
    {
        MutexLock lock(m_mutex);
        m_lost = false;
        m_open = false;
    }
    m_events.post(Events::DEVICE_STATE_AVAILABLE);
}

std::vector<std::shared_ptr<Backend::DataStreamBackend>> GenDevice::dataStreams() {
    MutexLock lock(m_mutex);
    if (!m_stream) {
        m_stream = std::make_shared<GenStream>(m_id + "/Stream0", weak_from_this());
    }
    return {m_stream};
}

}  // namespace genicam
}  // namespace BGAPI2
