/*
 * Stands between GigE Vision applications and a simulated camera that runs in a network namespace
 * of its own. A background thread binds the control and stream sockets in this namespace, or in
 * the placement's, and then joins the camera's namespace to make the socket the camera streams to;
 * each socket stays in the namespace it was made in. run polls all of these sockets. Control
 * commands are passed on through one socket per application, and the relay rewrites, in both
 * directions, the registers for stream address, port, packet delay, tick frequency and
 * capabilities. Stream packets are kept in a ring for resends, dropped at random as Loss asks, and
 * sent on to the application, optionally paced to a line rate. Counters are atomics that counts
 * reads from other threads.
 */
#include "gvrelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::uint16_t kControlPort = 3956;
constexpr std::uint32_t kLoopback = 0x7F000001;

// Commands and acknowledgements of the control protocol.
constexpr std::uint16_t kDiscoveryAck = 0x0003;
constexpr std::uint16_t kPacketResend = 0x0040;
constexpr std::uint16_t kReadRegister = 0x0080;
constexpr std::uint16_t kReadRegisterAck = 0x0081;
constexpr std::uint16_t kWriteRegister = 0x0082;
constexpr std::uint16_t kReadMemory = 0x0084;
constexpr std::uint16_t kReadMemoryAck = 0x0085;
constexpr std::uint16_t kWriteMemory = 0x0086;
// Every control packet starts with this header: the command or acknowledgement at byte 2 and the
// request id at byte 6, both big-endian.
constexpr std::size_t kHeader = 8;
// Compared with the low seven bits of a stream packet's byte 4.
constexpr std::uint8_t kLeader = 1;  // a stream packet's content type

// Bootstrap registers the relay stands between.
constexpr std::uint32_t kCapabilities = 0x0934;
// Bit 2, value 4, of the capabilities register: resends are offered.
constexpr std::uint32_t kResendCapability = 1u << 2;
constexpr std::uint32_t kTickFrequencyHigh = 0x093C;
constexpr std::uint32_t kTickFrequencyLow = 0x0940;
constexpr std::uint32_t kStreamPort = 0x0D00;
constexpr std::uint32_t kPacketDelay = 0x0D08;
constexpr std::uint32_t kStreamAddress = 0x0D18;
// The device's IP address field of a discovery acknowledgement, 0x24 bytes after the header.
constexpr std::size_t kDiscoveryAddress = kHeader + 0x24;  // in a discovery ack

// What a stream packet's UDP payload costs on an Ethernet wire: UDP and IP
// headers, Ethernet header and check sum, preamble and the gap after it.
constexpr std::size_t kWireOverhead = 8 + 20 + 14 + 4 + 8 + 12;

// The ring of stream packets kept for resends; once it is full, each new packet overwrites the
// oldest slot.
constexpr std::size_t kKeptPackets = 8192;

// Multi-byte fields are big-endian, as on the wire.
std::uint16_t get16(const std::uint8_t* p) {
    return std::uint16_t(p[0] << 8 | p[1]);
}
std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void put32(std::uint8_t* p, std::uint32_t value) {
    p[0] = std::uint8_t(value >> 24);
    p[1] = std::uint8_t(value >> 16);
    p[2] = std::uint8_t(value >> 8);
    p[3] = std::uint8_t(value);
}

sockaddr_in addressOf(std::uint32_t ip, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(ip);
    address.sin_port = htons(port);
    return address;
}

// Port 0 lets the kernel choose a free port. SO_REUSEADDR lets several relays bind the control
// port for broadcasts. The 8 MiB buffers absorb stream bursts. Gives -1 if the socket cannot be
// made or bound.
int boundSocket(std::uint32_t ip, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const int buffer = 8 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    const sockaddr_in address = addressOf(ip, port);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

// The port the kernel picked for a socket bound to port 0.
std::uint16_t portOf(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// The inode of a process's network namespace; two processes with the same inode share a namespace.
// "self" names this process, and 0 means the process could not be looked at.
ino_t namespaceOf(const std::string& process) {
    struct stat info {};
    return stat(("/proc/" + process + "/ns/net").c_str(), &info) == 0 ? info.st_ino : 0;
}

// One application's control socket here, and the socket that speaks for it
// to the camera there.
struct Client {
    sockaddr_in address{};
    int cameraSide = -1;
    // Each read request's register addresses, so that the values in the camera's acknowledgement
    // can be matched to them.
    std::map<std::uint16_t, std::vector<std::uint32_t>> readsPending;  // by request id
};

struct KeptPacket {
    // All ones marks an empty slot; real keys, a 16-bit block id above a 24-bit packet id, stay
    // below 2^40.
    std::uint64_t key = ~std::uint64_t{0};
    std::vector<std::uint8_t> bytes;
};

using Clock = std::chrono::steady_clock;

struct PacedPacket {
    Clock::time_point arrived;
    // The spacing is wire time plus the packet delay.
    Clock::duration spacing;  // from the packet before it leaving
    std::vector<std::uint8_t> bytes;
};

}  // namespace

struct GvRelay::State {
    State(pid_t pid, Loss relayLoss, Placement where)
        : cameraPid(pid), loss(relayLoss), placement(where) {}

    pid_t cameraPid;
    Loss loss;
    Placement placement;
    int controlHere = -1;    // the camera's control port, as this namespace sees it
    int broadcastHere = -1;  // discovery broadcasts, placed on a link
    int streamHere = -1;     // the stream goes on from here
    int streamThere = -1;    // the camera streams to this, in its namespace
    int cameraNamespace = -1;
    // An eventfd; the destructor writes to it to end run.
    int stop = -1;
    std::uint32_t streamTargetIp = 0;  // where the application wants the stream
    std::uint16_t streamTargetPort = 0;
    std::uint16_t streamTherePort = 0;
    // Keyed by an application's IPv4 address shifted up 16 bits, ORed with its port.
    std::map<std::uint64_t, Client> clients;
    std::vector<KeptPacket> kept = std::vector<KeptPacket>(kKeptPackets);
    // Packet key to its slot in kept.
    std::unordered_map<std::uint64_t, std::size_t> keptAt;
    std::size_t nextKept = 0;
    // A fixed seed makes the drop pattern repeat from run to run.
    std::mt19937 random{20261211};
    std::uniform_real_distribution<double> chance{0.0, 1.0};
    // Atomic because the relay thread updates them while counts reads them from another thread.
    std::atomic<std::uint64_t> frames{0}, forwarded{0}, dropped{0}, resendRequests{0}, resent{0},
        resentDropped{0}, notKept{0};
    std::atomic<std::uint32_t> packetDelayTicks{0};
    // Rebuilt by rewriteRead from the camera's two tick frequency registers when the application
    // reads them.
    std::uint64_t tickHz = 1000000000;  // until the application reads the camera's
    std::deque<PacedPacket> paced;
    Clock::time_point lastLeft{};  // when the last paced packet left, as scheduled

    bool bindHere();
    // A line rate of 0 or below sends each stream packet at once.
    bool pacing() const { return placement.lineBitsPerSecond > 0; }
    // The wait until the next paced packet leaves, sending those due.
    int sendDue();

    Client& clientAt(const sockaddr_in& from);
    void fromApplication(const sockaddr_in& from, std::uint8_t* packet, std::size_t size);
    void fromCamera(Client& client, std::uint8_t* packet, std::size_t size);
    template <typename Visit>
    void forEachRegisterIn(std::uint8_t* block, std::size_t size, Visit visit);
    void rewriteWrite(std::uint32_t address, std::uint8_t* value);
    void rewriteRead(std::uint32_t address, std::uint8_t* value);
    void resend(const std::uint8_t* packet, std::size_t size);
    void streamPacket(const std::uint8_t* packet, std::size_t size);
    void sendStream(const std::uint8_t* packet, std::size_t size);
};

// Forwards to the full constructor with a default Placement.
GvRelay::GvRelay(pid_t cameraPid, Loss loss) : GvRelay(cameraPid, loss, Placement()) {}

GvRelay::GvRelay(pid_t cameraPid, Loss loss, Placement placement)
    : m_state(new State(cameraPid, loss, placement)) {}

// The write wakes ppoll in run. The thread is joined before any socket it polls is closed.
GvRelay::~GvRelay() {
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        (void)!write(m_state->stop, &one, sizeof one);
        m_thread.join();
    }
    for (auto& entry : m_state->clients) {
        close(entry.second.cameraSide);
    }
    for (int fd : {m_state->controlHere, m_state->broadcastHere, m_state->streamHere,
                   m_state->streamThere, m_state->cameraNamespace, m_state->stop}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// Blocks until the relay thread has bound its sockets in both namespaces or failed, and puts the
// reason for a failure into why.
bool GvRelay::start(std::string* why) {
    State& s = *m_state;
    const std::string camera = std::to_string(s.cameraPid);
    // Waits up to 100 times 10 ms, one second, for the camera process to leave this namespace.
    for (int i = 0; i < 100 && namespaceOf(camera) == namespaceOf("self"); ++i) {
        usleep(10000);  // the camera's unshare has yet to run
    }
    // 0 means the camera process could not be looked at.
    if (namespaceOf(camera) == 0 || namespaceOf(camera) == namespaceOf("self")) {
        *why = "the camera has no network namespace of its own";
        return false;
    }
    s.cameraNamespace = open(("/proc/" + camera + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    s.stop = eventfd(0, EFD_CLOEXEC);
    if (s.cameraNamespace < 0 || s.stop < 0) {
        *why = "cannot open the camera's namespace";
        return false;
    }
    std::promise<std::string> joined;
    auto ready = joined.get_future();
    // joined is captured by reference; start waits on its future before returning, and the thread
    // sets it only before run.
    m_thread = std::thread([this, &joined] {
        State& state = *m_state;
        // Only this thread moves: sockets keep the namespace they were made in.
        if (!state.bindHere()) {
            joined.set_value("cannot bind the camera's ports where it is answered for");
            return;
        }
        // The stream-side socket must be made after setns, so that the camera can reach it on its
        // own loopback.
        const bool there = setns(state.cameraNamespace, CLONE_NEWNET) == 0 &&
                           (state.streamThere = boundSocket(kLoopback, 0)) >= 0;
        if (!there) {
            joined.set_value("cannot join the camera's network namespace");
            return;
        }
        state.streamTherePort = portOf(state.streamThere);
        prctl(PR_SET_TIMERSLACK, 1000UL);  // packets are paced in microseconds
        joined.set_value("");
        run();
    });
    *why = ready.get();
    // On failure the thread has already returned, so the join does not block.
    if (!why->empty()) {
        m_thread.join();
        return false;
    }
    return true;
}

// Runs on the relay thread before it joins the camera's namespace. With no host address, control
// listens on any address and the stream leaves from loopback. With one, both are bound to it, and
// a separate socket on any address catches discovery broadcasts on the control port.
bool GvRelay::State::bindHere() {
    if (placement.hostNamespace >= 0 && setns(placement.hostNamespace, CLONE_NEWNET) != 0) {
        return false;
    }
    const std::uint32_t address = placement.hostAddress;
    controlHere = boundSocket(address != 0 ? address : INADDR_ANY, kControlPort);
    streamHere = boundSocket(address != 0 ? address : kLoopback, 0);
    if (address != 0) {
        broadcastHere = boundSocket(INADDR_ANY, kControlPort);  // shared with other relays
    }
    return controlHere >= 0 && streamHere >= 0 && (address == 0 || broadcastHere >= 0);
}

// Each atomic is loaded on its own, so the counts need not come from one instant.
GvRelay::Counts GvRelay::counts() const {
    const State& s = *m_state;
    return Counts{s.frames, s.forwarded,     s.dropped, s.resendRequests,
                  s.resent, s.resentDropped, s.notKept, s.packetDelayTicks};
}

// The poll set is rebuilt each round because fromApplication adds clients. Slots 0 to 3 are stop,
// control, camera stream and broadcast, and owners stays null for them. A broadcast socket of -1
// is ignored by poll.
void GvRelay::run() {
    State& s = *m_state;
    std::vector<std::uint8_t> packet(65536);
    for (;;) {
        std::vector<pollfd> fds{{s.stop, POLLIN, 0},
                                {s.controlHere, POLLIN, 0},
                                {s.streamThere, POLLIN, 0},
                                {s.broadcastHere, POLLIN, 0}};
        std::vector<Client*> owners(fds.size(), nullptr);
        for (auto& entry : s.clients) {
            fds.push_back({entry.second.cameraSide, POLLIN, 0});
            owners.push_back(&entry.second);
        }
        // Sending first also gives the timeout: the wait until the next paced packet, or 100 ms
        // when none is queued.
        const int waitUs = s.sendDue();
        // Microseconds to a timespec: 2500 becomes 0 s and 2500000 ns.
        const timespec wait{waitUs / 1000000, (waitUs % 1000000) * 1000L};
        // A poll error or a stop signal ends the thread.
        if (ppoll(fds.data(), fds.size(), &wait, nullptr) < 0 || (fds[0].revents & POLLIN) != 0) {
            return;
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0) {
                continue;
            }
            // Several at a time, so that a fast stream does not wait on poll.
            for (int n = 0; n < 256; ++n) {
                sockaddr_in from{};
                socklen_t fromSize = sizeof from;
                const ssize_t size = recvfrom(fds[i].fd, packet.data(), packet.size(), MSG_DONTWAIT,
                                              reinterpret_cast<sockaddr*>(&from), &fromSize);
                if (size <= 0) {
                    break;
                }
                // Slot 2 carries the camera's stream. Null owners, slots 1 and 3, carry
                // application requests; the rest carry camera replies to one client.
                if (i == 2) {
                    s.streamPacket(packet.data(), std::size_t(size));
                } else if (owners[i] == nullptr) {
                    s.fromApplication(from, packet.data(), std::size_t(size));
                } else {
                    s.fromCamera(*owners[i], packet.data(), std::size_t(size));
                }
            }
        }
    }
}

// A packet leaves one spacing after the one before. Woken late, the relay
// sends the packets due but catches up at most one spacing, so that its
// packets never come closer together than a camera's would by more than that.
int GvRelay::State::sendDue() {
    const auto now = Clock::now();
    while (!paced.empty()) {
        const PacedPacket& next = paced.front();
        // A packet leaves no earlier than it arrived, and one spacing after the one before it.
        const auto due = std::max(next.arrived, lastLeft + next.spacing);
        if (due > now) {
            const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(due - now);
            return int(std::max<std::int64_t>(wait.count(), 0));
        }
        // With the channel closed, a due packet is discarded but still taken off the queue.
        if (streamTargetPort != 0) {
            const sockaddr_in target = addressOf(streamTargetIp, streamTargetPort);
            sendto(streamHere, next.bytes.data(), next.bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&target), sizeof target);
        }
        // Late wakes catch up by one spacing at most. With a 10 µs spacing and a wake at 50 µs,
        // lastLeft becomes 40, the next packet is due at 50 and goes out, lastLeft becomes 50, and
        // the one after waits until 60.
        lastLeft = std::max(due, now - next.spacing);
        paced.pop_front();
    }
    return 100000;
}

// The first packet from a new address makes its client. Its socket is made on the relay thread,
// inside the camera's namespace, and connected so that send reaches the camera's control port
// there and only its replies are received.
Client& GvRelay::State::clientAt(const sockaddr_in& from) {
    const std::uint64_t key =
        std::uint64_t(ntohl(from.sin_addr.s_addr)) << 16 | ntohs(from.sin_port);
    auto found = clients.find(key);
    if (found != clients.end()) {
        return found->second;
    }
    Client& client = clients[key];
    client.address = from;
    client.cameraSide = boundSocket(kLoopback, 0);  // in the camera's namespace
    const sockaddr_in camera = addressOf(kLoopback, kControlPort);
    connect(client.cameraSide, reinterpret_cast<const sockaddr*>(&camera), sizeof camera);
    return client;
}

void GvRelay::State::fromApplication(const sockaddr_in& from, std::uint8_t* packet,
                                     std::size_t size) {
    // Shorter than a header: dropped and not passed on.
    if (size < kHeader) {
        return;
    }
    const std::uint16_t command = get16(packet + 2);
    if (command == kPacketResend) {
        resend(packet, size);  // the camera itself cannot
        return;
    }
    Client& client = clientAt(from);
    if (command == kReadRegister) {
        // A repeated request id replaces the addresses recorded earlier.
        std::vector<std::uint32_t>& addresses = client.readsPending[get16(packet + 6)];
        addresses.clear();
        for (std::size_t at = kHeader; at + 4 <= size; at += 4) {
            addresses.push_back(get32(packet + at));
        }
    } else if (command == kWriteRegister) {
        // Address and value pairs of 8 bytes each, rewritten in place before the packet is passed
        // on.
        for (std::size_t at = kHeader; at + 8 <= size; at += 8) {
            rewriteWrite(get32(packet + at), packet + at + 4);
        }
    } else if (command == kWriteMemory && size >= kHeader + 4) {
        forEachRegisterIn(
            packet + kHeader, size - kHeader,
            [this](std::uint32_t address, std::uint8_t* value) { rewriteWrite(address, value); });
    }
    (void)!send(client.cameraSide, packet, size, 0);
}

void GvRelay::State::fromCamera(Client& client, std::uint8_t* packet, std::size_t size) {
    if (size < kHeader) {
        return;
    }
    const std::uint16_t ack = get16(packet + 2);
    if (ack == kReadRegisterAck) {
        auto pending = client.readsPending.find(get16(packet + 6));
        if (pending != client.readsPending.end()) {
            // The i-th value sits 4 * i bytes past the header; a value cut short by the packet's
            // size is left as it is.
            for (std::size_t i = 0; i < pending->second.size(); ++i) {
                if (kHeader + 4 * i + 4 <= size) {
                    rewriteRead(pending->second[i], packet + kHeader + 4 * i);
                }
            }
            // The entry goes once answered, so a later reuse of the id starts afresh.
            client.readsPending.erase(pending);
        }
    } else if (ack == kReadMemoryAck && size >= kHeader + 4) {
        forEachRegisterIn(
            packet + kHeader, size - kHeader,
            [this](std::uint32_t address, std::uint8_t* value) { rewriteRead(address, value); });
    } else if (ack == kDiscoveryAck && placement.hostAddress != 0 &&
               size >= kDiscoveryAddress + 4) {
        put32(packet + kDiscoveryAddress, placement.hostAddress);  // found where it is answered
    }
    // Replies go out from the control port socket to the address that asked.
    sendto(controlHere, packet, size, 0, reinterpret_cast<const sockaddr*>(&client.address),
           sizeof client.address);
}

// A memory block (its address, then its bytes): each register the relay
// stands between that lies whole inside it.
template <typename Visit>
void GvRelay::State::forEachRegisterIn(std::uint8_t* block, std::size_t size, Visit visit) {
    const std::uint32_t base = get32(block);
    const std::size_t bytes = size - 4;
    for (std::uint32_t address : {kCapabilities, kTickFrequencyHigh, kTickFrequencyLow, kStreamPort,
                                  kPacketDelay, kStreamAddress}) {
        if (address >= base && address - base + 4 <= bytes) {
            visit(address, block + 4 + (address - base));
        }
    }
}

// The application says where it wants the stream; the camera is told to
// send it here instead.
void GvRelay::State::rewriteWrite(std::uint32_t address, std::uint8_t* value) {
    const std::uint32_t written = get32(value);
    if (address == kPacketDelay) {
        packetDelayTicks = written;  // the camera keeps it too; the relay honours it
    } else if (address == kStreamAddress) {
        streamTargetIp = written;
        // The camera sends to the relay's socket on its own loopback.
        put32(value, kLoopback);
    } else if (address == kStreamPort) {
        streamTargetPort = std::uint16_t(written);
        if (streamTargetPort != 0) {  // 0 closes the channel
            // Keeps the register's upper 16 bits and puts the relay's stream-side port in the
            // lower 16. A port of 0 goes to the camera unchanged.
            put32(value, (written & 0xFFFF0000u) | streamTherePort);
        }
    }
}

// What the application reads is what it wrote, and the capabilities are
// those the relay gives the camera.
void GvRelay::State::rewriteRead(std::uint32_t address, std::uint8_t* value) {
    const std::uint32_t read = get32(value);
    if (address == kTickFrequencyHigh) {
        // Built from both halves: a high half of 0 and a low half of 125000000 give 125 MHz.
        tickHz = std::uint64_t(read) << 32 | (tickHz & 0xFFFFFFFFu);
    } else if (address == kTickFrequencyLow && read != 0) {
        tickHz = (tickHz & ~std::uint64_t{0xFFFFFFFFu}) | read;
    } else if (address == kCapabilities) {
        // The resend bit is set or cleared as loss.offerResend says, whatever the camera reports.
        put32(value, loss.offerResend ? read | kResendCapability : read & ~kResendCapability);
    } else if (address == kStreamAddress && streamTargetIp != 0) {
        put32(value, streamTargetIp);
    } else if (address == kStreamPort && streamTargetPort != 0) {
        put32(value, (read & 0xFFFF0000u) | streamTargetPort);
    }
}

// A request names a block and a range of its packets (16-bit block ids,
// 24-bit packet ids).
void GvRelay::State::resend(const std::uint8_t* packet, std::size_t size) {
    ++resendRequests;
    if (size < kHeader + 12) {
        return;
    }
    const std::uint64_t block = get32(packet + kHeader) & 0xFFFF;
    const std::uint32_t first = get32(packet + kHeader + 4) & 0xFFFFFF;
    const std::uint32_t last = get32(packet + kHeader + 8) & 0xFFFFFF;
    for (std::uint32_t id = first; id <= last && id - first < kKeptPackets; ++id) {
        // The same key streamPacket stores.
        const auto at = keptAt.find(block << 24 | id);
        if (at == keptAt.end()) {
            ++notKept;
        } else if (chance(random) < loss.resent) {
            ++resentDropped;
        } else {
            ++resent;
            sendStream(kept[at->second].bytes.data(), kept[at->second].bytes.size());
        }
    }
}

void GvRelay::State::streamPacket(const std::uint8_t* packet, std::size_t size) {
    // Bit 7 of byte 4 marks extended ids; such packets are not kept, but they are still forwarded.
    const bool extendedIds = size > 4 && (packet[4] & 0x80) != 0;
    if (size >= kHeader && !extendedIds) {
        const std::uint64_t key =
            std::uint64_t(get16(packet + 2)) << 24 | (get32(packet + 4) & 0xFFFFFF);
        KeptPacket& slot = kept[nextKept];
        const auto old = keptAt.find(slot.key);
        // The old key is erased only if it still points at this slot, since a newer packet with
        // the same key may have moved it elsewhere.
        if (old != keptAt.end() && old->second == nextKept) {
            keptAt.erase(old);
        }
        slot.key = key;
        slot.bytes.assign(packet, packet + size);
        keptAt[key] = nextKept;
        nextKept = (nextKept + 1) % kept.size();
        if ((packet[4] & 0x7F) == kLeader) {
            ++frames;
        }
    }
    // The packet is kept before the random drop, so a dropped packet can still be resent.
    if (chance(random) < loss.stream) {
        ++dropped;
        return;
    }
    ++forwarded;
    sendStream(packet, size);
}

// Paced, a packet leaves once the camera's link has sent the one before and
// the packet delay has passed since (the delay as written when it came).
void GvRelay::State::sendStream(const std::uint8_t* packet, std::size_t size) {
    // Nothing is sent until the application has written a stream port.
    if (streamTargetPort == 0) {
        return;
    }
    if (!pacing()) {
        const sockaddr_in target = addressOf(streamTargetIp, streamTargetPort);
        sendto(streamHere, packet, size, 0, reinterpret_cast<const sockaddr*>(&target),
               sizeof target);
        return;
    }
    // At 1e9 bit/s a 1400-byte packet takes 11.728 µs of wire time; a delay of 1000 ticks at 1 GHz
    // adds 1 µs, giving a spacing of 12.728 µs. A tick rate of 0 divides by 1 instead.
    const double seconds = double(size + kWireOverhead) * 8 / placement.lineBitsPerSecond +
                           double(packetDelayTicks) / double(tickHz != 0 ? tickHz : 1);
    paced.push_back(PacedPacket{
        Clock::now(),
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
        std::vector<std::uint8_t>(packet, packet + size)});
}
