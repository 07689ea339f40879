#pragma once

// The streaming side of an emulated USB3 Vision camera: how a frame is
// framed (leader, payload, trailer, each its own transfer), and a bulk
// endpoint with USB's rules between the camera and a host's reads.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "u3vcontrol.h"

namespace u3v {

constexpr std::uint32_t kLeaderMagic = 0x4C563355;   // "U3VL"
constexpr std::uint32_t kTrailerMagic = 0x54563355;  // "U3VT"
constexpr std::uint16_t kLeaderSize = 52;            // image payload type
constexpr std::uint16_t kTrailerSize = 32;
constexpr std::uint16_t kPayloadImage = 0x0001;

struct FrameHeader {
    std::uint64_t blockId = 0;
    std::uint64_t timestamp = 0;    // ns
    std::uint32_t pixelFormat = 0;  // PFNC code
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

Bytes leaderOf(const FrameHeader& frame);
// status 0: complete; validPayload: the payload bytes sent.
Bytes trailerOf(const FrameHeader& frame, std::uint16_t status, std::uint64_t validPayload);
// False for bytes that are not a leader (or trailer) of this kind.
bool readLeader(const Bytes& bytes, FrameHeader* frame);
bool readTrailer(const Bytes& bytes, std::uint64_t* blockId, std::uint16_t* status,
                 std::uint64_t* validPayload);

// The frame's block id in its first 8 payload bytes (little-endian), so that
// a test can tell a delivered frame is the one it claims to be.
void stampBlockId(Bytes* payload, std::uint64_t blockId);
std::uint64_t stampedBlockId(const Bytes& payload);

// One bulk IN endpoint. The camera queues whole transfers and waits while the
// queue is full (nothing is dropped on the device side); a host read takes
// bytes of the transfer at the front and ends at its end or when the host's
// buffer is full, the rest left for the next read. A stall fails reads until
// cleared; an unplug fails everything from then on.
class BulkEndpoint {
public:
    enum class Result { Done, TimedOut, Stalled, NoDevice };

    explicit BulkEndpoint(std::size_t transfersQueued) : m_capacity(transfersQueued) {}

    // The camera's side: waits for room up to timeout.
    Result send(Bytes transfer, std::chrono::milliseconds timeout);
    // The host's side: up to `capacity` bytes into *data.
    Result read(std::size_t capacity, std::chrono::milliseconds timeout, Bytes* data);

    void stall();
    void clearStall();
    // A host's halt and clear: what was queued is dropped with the stall.
    void reset();
    void unplug();
    std::size_t queued();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    const std::size_t m_capacity;
    std::deque<Bytes> m_transfers;
    std::size_t m_frontTaken = 0;  // bytes of the front transfer already read
    bool m_stalled = false;
    bool m_unplugged = false;
};

}  // namespace u3v
