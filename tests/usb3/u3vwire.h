#pragma once

// Between the stand-in USB library and an emulated camera's process: one
// request and its answer at a time on a Unix stream socket, each a fixed
// header and a body. The camera's socket lives in the bus directory as
// "<serial>.sock"; a camera whose socket does not answer is unplugged.
#include <cstdint>
#include <string>

#include "u3vbytes.h"

namespace u3v {
namespace wire {

enum class Op : std::uint32_t {
    Describe = 1,  // answer: a serialized Description
    Claim,         // arg: interface; body: the claiming session's name
    Release,       // arg: interface; body: the session's name
    Session,       // body: the session's name; its connection's end releases its claims
    BulkOut,       // arg: endpoint; body: the data; answer: bytes taken in status
    BulkIn,        // arg: endpoint; answer: the data
    SetHalt,       // arg: endpoint
    ClearHalt,     // arg: endpoint
    // The test bed's own controls.
    PulseLine0 = 100,
    Stall,         // arg: endpoint
    MakeLate,      // arg: milliseconds
    Unplug,        // the camera's process ends at once
    RefuseClaims,  // arg: 1 to answer claims as if another host held the camera
};

struct Header {
    std::uint32_t op = 0;
    std::uint32_t arg = 0;
    std::uint32_t timeoutMs = 0;
    std::int32_t status = 0;     // answers: 0 or a negative libusb error
    std::uint64_t capacity = 0;  // BulkIn requests: the host's buffer
    std::uint64_t length = 0;    // body bytes that follow
};
static_assert(sizeof(Header) == 32, "the header crosses processes as it is laid out");

// False when the peer is gone.
bool send(int fd, const Header& header, const void* body, std::size_t size);
bool receive(int fd, Header* header, Bytes* body, std::size_t maxBody);

// -1 when nothing answers at the path.
int connectTo(const std::string& path);

std::string socketPath(const std::string& busDirectory, const std::string& serial);

}  // namespace wire
}  // namespace u3v
