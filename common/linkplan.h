#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qzcam {

// One GigE Vision camera's stream as the link toward the host sees it.
struct StreamLoad {
    std::string camera;              // its name in messages
    std::uint32_t packetSize = 0;    // GevSCPSPacketSize: IP, UDP and GVSP headers included
    std::uint64_t payload = 0;       // bytes of a frame
    double framesPerSecond = 0;      // 0 where not known
    std::uint64_t tickHz = 0;        // GevTimestampTickFrequency
    double lineBitsPerSecond = 1e9;  // the camera's own link
};

struct StreamShare {
    std::string camera;
    double needBitsPerSecond = 0;   // its frames on the wire, at its rate
    double shareBitsPerSecond = 0;  // what its paced packets may take
    double packetDelaySeconds = 0;
    std::uint32_t packetDelayTicks = 0;  // 0 also where the camera's clock is not known
    std::uint32_t frameDelayTicks = 0;
};

// The cameras streaming toward the host through one interface, sharing it.
struct LinkPlan {
    std::string link;
    double linkBitsPerSecond = 0;
    double margin = 0;  // share of the link kept free of frames
    double needBitsPerSecond = 0;
    std::vector<StreamShare> streams;

    bool fits() const { return needBitsPerSecond <= linkBitsPerSecond * (1 - margin); }
    // "4 cameras need 1.21 Gbit/s on eth1, which carries 1.00 Gbit/s ...".
    std::string refusal() const;
    // One line for the link and one per camera: share, delays, load, headroom.
    std::vector<std::string> describe() const;
};

// Resends, control traffic and the cameras' timing are what the margin is for.
constexpr double kLinkMargin = 0.10;

// What one frame costs on an Ethernet wire: leader, data packets, trailer,
// each with its headers, preamble and gap.
double wireBitsPerFrame(const StreamLoad& load);

// Each camera's paced rate is its part of the link less the margin, in
// proportion to what it needs, so that all of them together never send
// faster than the link drains, even when triggered at once. A camera alone on
// its link is held back only where its own link is faster than this one.
LinkPlan planLink(const std::string& link, double linkBitsPerSecond,
                  const std::vector<StreamLoad>& loads, double margin = kLinkMargin);

// "1.21 Gbit/s" or "250 Mbit/s".
std::string rateText(double bitsPerSecond);

// The rate of an interface toward the cameras: what the user set for it in
// rates ("1000" for every link, "eth1=1000,eth2=250", Mbit/s), else what the
// kernel says of the interface; 0 where neither tells.
double linkBitsPerSecond(const std::string& interface, const char* rates);
// What the kernel says of an interface's link; 0 where it cannot tell.
double kernelLinkSpeed(const std::string& interface);

}  // namespace qzcam
