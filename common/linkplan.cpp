/*
 * Works out how the cameras streaming into one host interface share its bandwidth. Each stream's
 * wire cost per frame comes from its packet size and payload. The link, less a margin, is split in
 * proportion to each camera's need. Each share becomes an inter-packet delay in seconds and in the
 * camera's ticks. The link rate comes from a user rate list, else from the kernel through an
 * ethtool ioctl, and LinkPlan turns the result into a fit check, a refusal message and report
 * lines.
 */
#include "linkplan.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace qzcam {
namespace {

constexpr double kPacketHeaders = 20 + 8 + 8;     // IP, UDP, GVSP
constexpr double kWireFraming = 14 + 4 + 8 + 12;  // Ethernet header, FCS, preamble, gap
// Two extra packets per frame, leader and trailer, each counted as packet headers plus 48 bytes
// plus wire framing.
constexpr double kLeaderAndTrailer = 2 * (kPacketHeaders + 48 + kWireFraming);

double packetWireBits(const StreamLoad& load) {
    // For example, a 1500-byte packet costs (1500 + 38) * 8 = 12304 bits on the wire.
    return (double(load.packetSize) + kWireFraming) * 8;
}

// The delay that spaces a camera's packets to its share, in seconds.
double packetDelay(const StreamLoad& load, double shareBitsPerSecond) {
    if (shareBitsPerSecond <= 0 || load.lineBitsPerSecond <= 0) {
        return 0;
    }
    const double spacing = packetWireBits(load) / shareBitsPerSecond;
    const double sending = packetWireBits(load) / load.lineBitsPerSecond;
    // For example, with 12304 bits, a 100 Mbit/s share and a 1 Gbit/s line, the spacing is 123.04
    // us and the sending time is 12.304 us, so the delay is 110.736 us; a share at or above the
    // line rate gives 0.
    return std::max(spacing - sending, 0.0);
}

// The same in the camera's ticks, rounded up so that it never sends faster.
std::uint32_t inTicks(double seconds, std::uint64_t tickHz) {
    // The 1e-6 keeps a product that is whole up to rounding error from going up a tick; a tickHz
    // of 0 yields 0 ticks, and huge values clamp to the 32-bit maximum.
    const double ticks = std::ceil(seconds * double(tickHz) - 1e-6);
    return ticks <= 0 ? 0 : std::uint32_t(std::min(ticks, 4294967295.0));
}

}  // namespace

// Asked of a socket, so that it is this network namespace's interface.
double kernelLinkSpeed(const std::string& interface) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ethtool_cmd command{};
    command.cmd = ETHTOOL_GSET;
    ifreq request{};
    // The request is zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
    // terminated.
    std::strncpy(request.ifr_name, interface.c_str(), IFNAMSIZ - 1);
    request.ifr_data = reinterpret_cast<char*>(&command);
    const bool ok = fd >= 0 && ioctl(fd, SIOCETHTOOL, &request) == 0;
    if (fd >= 0) {
        close(fd);
    }
    const std::uint32_t mbps = ok ? ethtool_cmd_speed(&command) : 0;
    // A failed socket or ioctl, a zero speed or SPEED_UNKNOWN all give 0.
    return mbps == 0 || mbps == std::uint32_t(SPEED_UNKNOWN) ? 0 : double(mbps) * 1e6;
}

double wireBitsPerFrame(const StreamLoad& load) {
    // A packet no larger than its headers carries no data, so 0 is returned rather than dividing
    // by zero or a negative size.
    if (load.packetSize <= kPacketHeaders) {
        return 0;
    }
    const double data = double(load.packetSize) - kPacketHeaders;
    // For example, a 1500-byte packet carries 1464 data bytes, so a 1,000,000-byte frame needs
    // ceil(683.06) = 684 packets.
    const double packets = std::ceil(double(load.payload) / data);
    return packets * packetWireBits(load) + kLeaderAndTrailer * 8;
}

LinkPlan planLink(const std::string& link, double linkBitsPerSecond,
                  const std::vector<StreamLoad>& loads, double margin) {
    LinkPlan plan;
    plan.link = link;
    plan.linkBitsPerSecond = linkBitsPerSecond;
    plan.margin = margin;
    double fastest = 0;
    for (const auto& load : loads) {
        fastest = std::max(fastest, load.framesPerSecond);
    }
    // A camera whose rate is not known weighs as much as the fastest one.
    std::vector<double> weights;
    double total = 0;
    for (const auto& load : loads) {
        // An unknown rate gives a need of 0, so the camera adds nothing to needBitsPerSecond, yet
        // it still gets a weight below.
        const double need = wireBitsPerFrame(load) * load.framesPerSecond;
        const double rate =
            load.framesPerSecond > 0 ? load.framesPerSecond : std::max(fastest, 1.0);
        weights.push_back(wireBitsPerFrame(load) * rate);
        total += weights.back();
        plan.needBitsPerSecond += need;
        plan.streams.push_back(StreamShare{load.camera, need, 0, 0, 0, 0});
    }
    // A lone camera may pace up to the whole link; fits() still applies the margin to its need.
    const double usable = loads.size() == 1 ? linkBitsPerSecond : linkBitsPerSecond * (1 - margin);
    for (std::size_t i = 0; i < loads.size(); ++i) {
        StreamShare& share = plan.streams[i];
        // A total of 0 happens when every packet size is too small for data; then each camera is
        // given all of the usable rate.
        share.shareBitsPerSecond = total > 0 ? usable * weights[i] / total : usable;
        share.packetDelaySeconds = packetDelay(loads[i], share.shareBitsPerSecond);
        share.packetDelayTicks = inTicks(share.packetDelaySeconds, loads[i].tickHz);
    }
    return plan;
}

std::string rateText(double bitsPerSecond) {
    char text[32];
    if (bitsPerSecond >= 1e9) {
        std::snprintf(text, sizeof text, "%.2f Gbit/s", bitsPerSecond / 1e9);
    } else {
        std::snprintf(text, sizeof text, "%.0f Mbit/s", bitsPerSecond / 1e6);
    }
    return text;
}

std::string LinkPlan::refusal() const {
    const double unit = linkBitsPerSecond >= 1e9 ? 1e9 : 1e6;
    const char* name = unit == 1e9 ? "Gbit/s" : "Mbit/s";
    const int decimals = unit == 1e9 ? 2 : 0;
    char text[256];
    std::snprintf(text, sizeof text,
                  "%zu camera%s need%s %.*f %s on %s, which carries %.*f %s (frames may take "
                  "%.0f %% of it, the rest is kept for resends and control)",
                  streams.size(), streams.size() == 1 ? "" : "s", streams.size() == 1 ? "s" : "",
                  decimals, needBitsPerSecond / unit, name, link.c_str(), decimals,
                  linkBitsPerSecond / unit, name, (1 - margin) * 100);
    return text;
}

std::vector<std::string> LinkPlan::describe() const {
    std::vector<std::string> lines;
    char text[256];
    // Headroom below is 1 - margin - load, so it goes negative when the need exceeds the allowed
    // part.
    const double load = linkBitsPerSecond > 0 ? needBitsPerSecond / linkBitsPerSecond : 0;
    std::snprintf(text, sizeof text,
                  "link %s, %s: %zu camera%s, load %.1f %%, headroom %.1f %% (margin %.0f %%)",
                  link.c_str(), rateText(linkBitsPerSecond).c_str(), streams.size(),
                  streams.size() == 1 ? "" : "s", load * 100, (1 - margin - load) * 100,
                  margin * 100);
    lines.push_back(text);
    for (const auto& stream : streams) {
        // Without the camera's clock the delay is known in seconds only.
        char ticks[32] = "";
        // Ticks are shown when known, or when the delay is zero, where 0 ticks is exact.
        if (stream.packetDelayTicks > 0 || stream.packetDelaySeconds == 0) {
            std::snprintf(ticks, sizeof ticks, " (%u ticks)", stream.packetDelayTicks);
        }
        std::snprintf(
            text, sizeof text,
            "  camera %s: needs %s, share %s (%.1f %%), packet delay %.1f us%s, frame "
            "delay %u ticks",
            stream.camera.c_str(), rateText(stream.needBitsPerSecond).c_str(),
            rateText(stream.shareBitsPerSecond).c_str(),
            linkBitsPerSecond > 0 ? stream.shareBitsPerSecond / linkBitsPerSecond * 100 : 0.0,
            stream.packetDelaySeconds * 1e6, ticks, stream.frameDelayTicks);
        lines.push_back(text);
    }
    return lines;
}

double linkBitsPerSecond(const std::string& interface, const char* rates) {
    std::istringstream list(rates != nullptr ? rates : "");
    std::string entry;
    double everyLink = 0;
    // Entries with no positive number are skipped. A named match returns at once. An unnamed entry
    // applies to every link, and the last one wins. For example, "1000,eth2=250" gives 250e6 for
    // eth2 and 1e9 for eth1.
    while (std::getline(list, entry, ',')) {
        const auto equals = entry.find('=');
        const std::string name = equals == std::string::npos ? "" : entry.substr(0, equals);
        const double mbps =
            std::atof(entry.substr(equals == std::string::npos ? 0 : equals + 1).c_str());
        if (mbps <= 0) {
            continue;
        }
        if (name == interface) {
            return mbps * 1e6;
        }
        if (name.empty()) {
            everyLink = mbps * 1e6;
        }
    }
    if (everyLink > 0) {
        return everyLink;
    }
    // The kernel is asked only when the list names no positive rate for this interface or for
    // every link.
    return kernelLinkSpeed(interface);
}

}  // namespace qzcam
