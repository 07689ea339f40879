#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A switch port toward this namespace: a veth pair whose far end lives in a
// namespace of its own (a process, ended by its pid), where relayed cameras
// answer at addresses of their own. Traffic toward this namespace leaves the
// port through a token bucket at the link's rate with a shallow queue, so
// bursts that meet there overflow it as they would a switch's port buffer.
class ShapedLink {
public:
    struct Shape {
        double bitsPerSecond = 1e9;
        int queueBytes = 96 * 1024;  // a switch port's share of its buffer
        int burstBytes = 18000;      // what the port sends back to back
    };

    static constexpr const char* kHostInterface = "gige0";

    ShapedLink() = default;
    ~ShapedLink();
    ShapedLink(const ShapedLink&) = delete;
    ShapedLink& operator=(const ShapedLink&) = delete;

    // False with the reason where the namespace, the pair or the shaping
    // cannot be had.
    bool start(const Shape& shape, int cameras, std::string* why);

    // The switch's side, for a relay to answer there.
    int switchNamespace() const { return m_namespace; }
    // The address camera i answers at (host byte order).
    static std::uint32_t cameraAddress(int i) { return 0x0A190000u | std::uint32_t(11 + i); }
    // Packets the port's queue dropped so far, and bytes it sent.
    std::uint64_t portDrops() const;
    double portSentBytes() const;

private:
    bool inSwitch(const std::string& script) const;
    // tc's statistics of the port: "Sent B bytes P pkt (dropped D, ...".
    std::string portStatistics() const;

    pid_t m_pid = -1;
    int m_namespace = -1;
};

// Runs a program and waits for it: true when it exits 0.
bool runQuietly(const std::vector<std::string>& args, const std::string& out = "/dev/null");
