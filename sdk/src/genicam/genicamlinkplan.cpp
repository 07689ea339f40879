// The GigE link plan's side of a camera: what its stream costs the link,
// and the packet delay the plan gives it.
#include <arpa/inet.h>
#include <ifaddrs.h>

#include <cstdlib>

#include "bgapi2_genicam/bgapi2_exceptions.h"
#include "genicamdevice.h"
#include "linkplanner.h"
#include "sdklog.h"

namespace BGAPI2 {
namespace genicam {
namespace {

// Bootstrap registers of stream channel 0 and the device's clock.
constexpr guint64 kPacketSizeRegister = 0x0D04;
constexpr guint64 kPacketDelayRegister = 0x0D08;
constexpr guint64 kTickFrequencyHigh = 0x093C;
constexpr guint64 kTickFrequencyLow = 0x0940;

// The interface holding the host's address toward the camera.
std::string interfaceWith(const sockaddr_in& local) {
    std::string name;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return name;
    }
    for (ifaddrs* entry = list; entry != nullptr && name.empty(); entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr ==
                local.sin_addr.s_addr) {
            name = entry->ifa_name;
        }
    }
    freeifaddrs(list);
    return name;
}

guint32 readRegister(ArvDevice* device, guint64 address, guint32 otherwise) {
    GError* error = nullptr;
    guint32 value = 0;
    if (!arv_device_read_register(device, address, &value, &error)) {
        g_clear_error(&error);
        return otherwise;
    }
    return value;
}

// The interface the host reaches the camera through; empty where unknown.
std::string linkOf(ArvDevice* device) {
    if (!ARV_IS_GV_DEVICE(device)) {
        return {};
    }
    GSocketAddress* local = arv_gv_device_get_interface_address(ARV_GV_DEVICE(device));
    sockaddr_in address{};
    if (local == nullptr || !g_socket_address_to_native(local, &address, sizeof address, nullptr) ||
        address.sin_family != AF_INET) {
        return {};
    }
    return interfaceWith(address);
}

// What the camera's stream will cost its link.
bool readStreamLoad(ArvDevice* device, qzcam::StreamLoad* load) {
    load->packetSize = readRegister(device, kPacketSizeRegister, 0) & 0xFFFF;
    GError* error = nullptr;
    const gint64 payload = arv_device_get_integer_feature_value(device, "PayloadSize", &error);
    g_clear_error(&error);
    load->payload = payload > 0 ? std::uint64_t(payload) : 0;
    load->framesPerSecond = floatFeature(device, "AcquisitionFrameRate");
    load->tickHz = std::uint64_t(readRegister(device, kTickFrequencyHigh, 0)) << 32 |
                   readRegister(device, kTickFrequencyLow, 0);
    if (arv_device_get_feature(device, "GevLinkSpeed") != nullptr) {
        const gint64 mbps = arv_device_get_integer_feature_value(device, "GevLinkSpeed", &error);
        g_clear_error(&error);
        load->lineBitsPerSecond = mbps > 0 ? double(mbps) * 1e6 : load->lineBitsPerSecond;
    }
    return load->packetSize > 0 && load->payload > 0;
}

// Each camera under a lease of its own, one at a time; one closed or lost
// meanwhile is passed over.
void applyDelays(const std::vector<LinkPlanner::Delay>& delays) {
    for (const auto& delay : delays) {
        auto device = delay.device.lock();
        if (!device) {
            continue;
        }
        try {
            auto lease = device->lease("Device::PlanLink");
            GError* error = nullptr;
            arv_device_write_register(lease.device(), kPacketDelayRegister, delay.packetDelayTicks,
                                      &error);
            g_clear_error(&error);
        } catch (Exceptions::IException&) {
            // gone meanwhile: the next change plans without it
        }
    }
}

void logPlans() {
    for (const auto& plan : LinkPlanner::instance().plans()) {
        for (const auto& line : plan.describe()) {
            qCInfo(lcSdk).noquote() << QString::fromStdString(line);
        }
    }
}

}  // namespace

void GenDevice::joinLinkPlan(const char* function) {
    if (m_protocol != "GigEVision" || !linkPlanningOn()) {
        return;
    }
    LinkPlanner& planner = LinkPlanner::instance();
    MutexLock applying(planner.applying());
    std::string link;
    double linkRate = 0;
    qzcam::StreamLoad load;
    {
        auto lease = this->lease(function);
        link = linkOf(lease.device());
        linkRate =
            link.empty() ? 0 : qzcam::linkBitsPerSecond(link, std::getenv("QZCAM_LINK_RATE"));
        // A link of unknown rate is left unplanned.
        if (linkRate <= 0 || !readStreamLoad(lease.device(), &load)) {
            return;
        }
    }
    load.camera = m_serial;
    std::vector<LinkPlanner::Delay> delays;
    const std::string refusal = planner.join(shared_from_this(), link, linkRate, load, &delays);
    if (!refusal.empty()) {
        throw Exceptions::ResourceInUseException(refusal, function);
    }
    applyDelays(delays);
    logPlans();
}

void GenDevice::leaveLinkPlan() {
    LinkPlanner& planner = LinkPlanner::instance();
    MutexLock applying(planner.applying());
    applyDelays(planner.leave(this));
    logPlans();
}

}  // namespace genicam
}  // namespace BGAPI2
