/*
 * Turns a SetupFacts snapshot into findings, each a problem sentence paired with a command or
 * instruction that would put it right, without touching the machine. checkSetup runs the network
 * checks, then the per-link bandwidth plans, then the USB checks, so findings keep that order. The
 * network pass works per discovered GigE camera. It looks up the interface the camera answered on,
 * and whether the camera's address lies in that interface's subnet decides between the packet-size
 * check and the wrong-subnet report.
 */
#include "setupcheck.h"

#include <algorithm>

namespace {

using Facts = SetupFacts;

// Counts the leading one bits and stops at the first zero: 0xFFFFFF00 gives 24, and 0 gives 0.
int prefixLength(std::uint32_t netmask) {
    int bits = 0;
    for (; netmask & 0x80000000u; netmask <<= 1) {
        ++bits;
    }
    return bits;
}

// Returns the first interface with that name, or nullptr, so a camera whose foundOn names no
// listed interface counts as unreachable.
const Facts::Interface* interfaceNamed(const Facts& facts, const QString& name) {
    for (const auto& candidate : facts.interfaces) {
        if (candidate.name == name) {
            return &candidate;
        }
    }
    return nullptr;
}

// Compares the network parts under the interface's own mask; with a mask of 0, every address
// matches.
bool onSubnet(const Facts::Interface& iface, std::uint32_t address) {
    return (iface.address & iface.netmask) == (address & iface.netmask);
}

void checkReceiveBuffer(const Facts& facts, const Facts::GigECamera& camera,
                        std::vector<SetupFinding>* findings) {
    // Skipped when the limit is unknown (0) or the frame fits; a payloadSize of 0 always fits.
    if (facts.receiveBufferMax <= 0 || camera.payloadSize <= facts.receiveBufferMax) {
        return;
    }
    // Rounds the frame up to a whole mebibyte for the suggested limit: 5,000,000 bytes gives
    // 5,242,880.
    const std::int64_t wanted = (camera.payloadSize + 0xFFFFF) & ~std::int64_t{0xFFFFF};
    findings->push_back(
        {QString("the socket receive buffer limit (net.core.rmem_max) is %1 bytes, below the %2 "
                 "bytes of a frame of camera %3: packets are dropped while a frame arrives")
             .arg(facts.receiveBufferMax)
             .arg(camera.payloadSize)
             .arg(camera.serial),
         QString("sudo sysctl -w net.core.rmem_max=%1").arg(wanted)});
}

// A camera that answers on several interfaces is reached through any one
// whose subnet it is on.
bool reachableElsewhere(const Facts& facts, const Facts::GigECamera& camera) {
    for (const auto& other : facts.gigeCameras) {
        if (other.serial == camera.serial && reachable(facts, other)) {
            return true;
        }
    }
    return false;
}

// A camera answered a discovery on an interface whose subnet it is not on:
// it is listed, but its unicast answers have no way back.
void reportOtherSubnet(const Facts::Interface& iface, const Facts::GigECamera& camera,
                       std::vector<SetupFinding>* findings) {
    // An interface without a mask gets a /24 assumed for the suggestion.
    const std::uint32_t mask = iface.netmask != 0 ? iface.netmask : 0xFFFFFF00u;
    std::uint32_t host = (camera.address & mask) | (~mask - 1);  // the subnet's last host
    // If the camera holds that last host itself, the address below it is offered instead, so the
    // suggestion never equals the camera's address.
    if (host == camera.address) {
        --host;
    }
    findings->push_back(
        {QString("camera %1 at %2 answers on %3 (%4/%5) but is not on its subnet: it is listed "
                 "and cannot be opened")
             .arg(camera.serial, ipText(camera.address), iface.name, ipText(iface.address))
             .arg(prefixLength(iface.netmask)),
         QString("sudo ip addr add %1/%2 dev %3")
             .arg(ipText(host))
             .arg(prefixLength(mask))
             .arg(iface.name)});
}

void checkPacketSize(const Facts::Interface& iface, const Facts::GigECamera& camera,
                     std::vector<SetupFinding>* findings) {
    // Nothing is reported when the MTU is unknown (0) or the packets fit. Example: 9000-byte
    // packets on an MTU of 1500 are reported.
    if (camera.packetSize <= iface.mtu || iface.mtu <= 0) {
        return;
    }
    findings->push_back(
        {QString("camera %1 sends %2-byte packets, above the MTU of %3 (%4): they do not arrive")
             .arg(camera.serial)
             .arg(camera.packetSize)
             .arg(iface.name)
             .arg(iface.mtu),
         QString("sudo ip link set dev %1 mtu %2   (or: qzcam-grab --camera 'baumer %3' --feature "
                 "GevSCPSPacketSize=%4)")
             .arg(iface.name)
             .arg(camera.packetSize)
             .arg(camera.serial)
             .arg(iface.mtu)});
}

void checkNetwork(const Facts& facts, std::vector<SetupFinding>* findings) {
    for (const auto& iface : facts.interfaces) {
        // Only strict filtering (1) is flagged; the suggested loose mode (2) still accepts the
        // answers.
        if (!iface.loopback && iface.reversePathFilter == 1) {
            findings->push_back(
                {QString("strict reverse-path filtering on %1 drops answers from cameras its "
                         "routes do not lead to")
                     .arg(iface.name),
                 QString("sudo sysctl -w net.ipv4.conf.%1.rp_filter=2").arg(iface.name)});
        }
    }
    // The raw-socket finding is raised only when at least one GigE camera answered.
    const bool network = !facts.gigeCameras.empty();
    if (network && !facts.rawSockets) {
        findings->push_back(
            {"no CAP_NET_RAW: GigE Vision streams take the slow receive path, "
             "one system call per packet",
             "sudo setcap cap_net_raw+ep \"$(command -v qzcam-grab)\"   (and the "
             "host application)"});
    }
    for (const auto& camera : facts.gigeCameras) {
        checkReceiveBuffer(facts, camera, findings);
        const Facts::Interface* iface = interfaceNamed(facts, camera.foundOn);
        if (iface == nullptr) {
            continue;
        }
        // A reachable camera gets its packet size checked. An unreachable one is reported only if
        // no entry with the same serial is reachable, so a camera seen on two interfaces is not
        // flagged for the one that cannot reach it.
        if (reachable(facts, camera)) {
            checkPacketSize(*iface, camera, findings);
        } else if (!reachableElsewhere(facts, camera)) {
            reportOtherSubnet(*iface, camera, findings);
        }
    }
}

// Any known speed below this is reported, e.g. 480 for a high-speed USB 2 link.
constexpr int kSuperSpeedMbps = 5000;

void checkUsb(const Facts& facts, std::vector<SetupFinding>* findings) {
    std::int64_t needed = 0;
    for (const auto& camera : facts.usbCameras) {
        if (!camera.accessible) {
            findings->push_back(
                {QString("no read and write access to %1 (USB3 Vision camera %2)")
                     .arg(camera.device, camera.name),
                 "sudo usermod -aG video \"$USER\"   (with 70-qzcam-usb3vision.rules installed; "
                 "then log in again)"});
        }
        // A speed of 0 means it was not read, and raises nothing.
        if (camera.speedMbps > 0 && camera.speedMbps < kSuperSpeedMbps) {
            findings->push_back(
                {QString("USB3 Vision camera %1 (%2) runs at USB 2 speed, %3 Mbit/s: its port, "
                         "hub or cable is not USB 3")
                     .arg(camera.serial, camera.device)
                     .arg(camera.speedMbps),
                 "plug it into a USB 3 port (marked SS, often blue) directly or through a USB 3 "
                 "hub, with a USB 3 cable"});
        }
        // Aravis keeps a read of a mebibyte in flight per stream.
        needed += 1 << 20;
    }
    // Example: three cameras need 3 MiB plus 64 KiB, which is 3,211,264 bytes.
    if (!facts.usbCameras.empty()) {
        needed += 64 << 10;  // the control channels' transfers beside them
    }
    // -1: the limit cannot be read; 0: there is none.
    if (facts.usbMemoryMb > 0 && needed > std::int64_t{facts.usbMemoryMb} * (1 << 20)) {
        // Whole mebibytes of need plus one: 3,211,264 bytes give 3 + 1 = 4 MB, above a limit of 2
        // MB (2,097,152 bytes) that triggered this.
        const std::int64_t wantedMb = (needed >> 20) + 1;
        findings->push_back(
            {QString("USB memory is limited to %1 MB (usbfs_memory_mb), below the %2 MB the "
                     "streams of the USB3 Vision cameras keep in flight")
                 .arg(facts.usbMemoryMb)
                 .arg(wantedMb),
             QString("sudo sh -c 'echo %1 > /sys/module/usbcore/parameters/usbfs_memory_mb'")
                 .arg(wantedMb)});
    }
}

// Cameras that together need more than their link carries lose frames
// whenever their bursts meet.
void checkLinks(const Facts& facts, std::vector<SetupFinding>* findings) {
    // Plans come from linkPlans, so only links with a known rate and at least one camera of known
    // sizes are judged; refusal() supplies the problem text.
    for (const qzcam::LinkPlan& plan : linkPlans(facts)) {
        if (!plan.fits()) {
            findings->push_back(
                {QString::fromStdString(plan.refusal()),
                 "lower the cameras' frame rates or sizes, or spread them over more network "
                 "ports"});
        }
    }
}

}  // namespace

// Groups the GigE cameras by the interface they answered on and keeps only those with known packet
// and frame sizes; frame rate and tick frequency pass through even when 0. An interface with no
// such camera or an unknown link rate gets no plan.
std::vector<qzcam::LinkPlan> linkPlans(const SetupFacts& facts) {
    std::vector<qzcam::LinkPlan> plans;
    for (const auto& iface : facts.interfaces) {
        std::vector<qzcam::StreamLoad> loads;
        for (const auto& camera : facts.gigeCameras) {
            if (camera.foundOn == iface.name && camera.packetSize > 0 && camera.payloadSize > 0) {
                qzcam::StreamLoad load;
                load.camera = camera.serial.toStdString();
                load.packetSize = std::uint32_t(camera.packetSize);
                load.payload = std::uint64_t(camera.payloadSize);
                load.framesPerSecond = camera.frameRate;
                load.tickHz = std::uint64_t(camera.tickHz);
                loads.push_back(load);
            }
        }
        if (!loads.empty() && iface.linkBitsPerSecond > 0) {
            plans.push_back(
                qzcam::planLink(iface.name.toStdString(), iface.linkBitsPerSecond, loads));
        }
    }
    return plans;
}

// Reads the most significant byte first: 0xC0A80A01 gives 192.168.10.1.
QString ipText(std::uint32_t address) {
    return QString("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

// False when the interface the camera answered on is not listed.
bool reachable(const SetupFacts& facts, const SetupFacts::GigECamera& camera) {
    const SetupFacts::Interface* iface = interfaceNamed(facts, camera.foundOn);
    return iface != nullptr && onSubnet(*iface, camera.address);
}

// An empty result means nothing was found wrong.
std::vector<SetupFinding> checkSetup(const SetupFacts& facts) {
    std::vector<SetupFinding> findings;
    checkNetwork(facts, &findings);
    checkLinks(facts, &findings);
    checkUsb(facts, &findings);
    return findings;
}
