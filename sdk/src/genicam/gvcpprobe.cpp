/*
 * Reads GigE Vision camera registers and memory over a short-lived UDP socket of its own, outside
 * Aravis. Each public reader builds a big-endian payload; exchange sends it as a command packet,
 * waits for the acknowledge that matches the command and request id, and returns the bytes after
 * its header, which the reader then decodes. Every call opens and closes its own socket, so calls
 * share no state.
 */
#include "gvcpprobe.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace BGAPI2 {
namespace genicam {
namespace {

constexpr std::uint16_t kReadRegister = 0x0080;
constexpr std::uint16_t kReadMemory = 0x0084;

// Appends the word big-endian, most significant byte first: 0x00D8 becomes 00 00 00 D8.
void putWord(std::vector<std::uint8_t>* bytes, std::uint32_t word) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes->push_back(static_cast<std::uint8_t>(word >> shift));
    }
}

// Reads four bytes as a big-endian word, the inverse of putWord; at least four bytes must be
// readable from bytes.
std::uint32_t wordAt(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// A command: magic 0x42, acknowledge wanted, the command, the payload's
// length, the request id, then the payload.
std::vector<std::uint8_t> commandPacket(std::uint16_t command, std::uint16_t requestId,
                                        const std::vector<std::uint8_t>& payload) {
    // For command 0x0080, request 0xf000 and a 4-byte payload the header comes out as 42 01 00 80
    // 00 04 f0 00.
    std::vector<std::uint8_t> packet{0x42,
                                     0x01,
                                     static_cast<std::uint8_t>(command >> 8),
                                     static_cast<std::uint8_t>(command & 0xff),
                                     static_cast<std::uint8_t>(payload.size() >> 8),
                                     static_cast<std::uint8_t>(payload.size() & 0xff),
                                     static_cast<std::uint8_t>(requestId >> 8),
                                     static_cast<std::uint8_t>(requestId & 0xff)};
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// The acknowledge of this command and request, whatever its status.
bool isAnswerTo(const std::uint8_t* reply, ssize_t size, std::uint16_t command,
                std::uint16_t requestId) {
    // The acknowledge's code is the command's plus one; the status bytes 0 and 1 are not checked
    // here, so an answer with an error status also matches.
    const std::uint16_t ack = command + 1;
    return size >= 8 && reply[2] == (ack >> 8) && reply[3] == (ack & 0xff) &&
           reply[6] == (requestId >> 8) && reply[7] == (requestId & 0xff);
}

// Sends the command up to tries times and waits for its acknowledge; the
// acknowledge's payload (after its 8-byte header) with Value, an answer with
// an error status or too short a payload as Refused.
GvcpReply exchange(const sockaddr_in& camera, std::uint16_t command,
                   const std::vector<std::uint8_t>& payload, std::size_t replyBytes, int tries,
                   int timeoutMs, std::vector<std::uint8_t>* reply) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return GvcpReply::CannotAsk;
    }
    // Stays Silent when the connect fails or when no attempt brings a matching answer.
    GvcpReply result = GvcpReply::Silent;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&camera), sizeof camera) == 0) {
        for (int attempt = 0; attempt < tries && result == GvcpReply::Silent; ++attempt) {
            // Each attempt has its own request id, so a late answer to an earlier attempt no
            // longer matches and is skipped.
            const auto requestId = static_cast<std::uint16_t>(0xf000 + attempt);
            const auto packet = commandPacket(command, requestId, payload);
            if (::send(fd, packet.data(), packet.size(), 0) < 0) {
                continue;  // e.g. refused: nobody listens there now
            }
            pollfd wait{fd, POLLIN, 0};
            // Each poll waits the full timeoutMs again, so datagrams that are not the answer
            // lengthen this attempt's wait; a poll that times out or fails moves on to the next
            // attempt.
            while (result == GvcpReply::Silent && ::poll(&wait, 1, timeoutMs) > 0) {
                std::uint8_t bytes[600];
                const ssize_t size = ::recv(fd, bytes, sizeof bytes, 0);
                // A receive error ends this attempt's wait, and the next attempt sends again.
                if (size < 0) {
                    break;
                }
                if (!isAnswerTo(bytes, size, command, requestId)) {
                    continue;
                }
                // A zero status with at least the header plus replyBytes counts as the value;
                // reading two registers needs 8 + 8 = 16 bytes. Any other matching answer is
                // Refused, which also ends the attempts.
                const bool carries = bytes[0] == 0x00 && bytes[1] == 0x00 &&
                                     size >= static_cast<ssize_t>(8 + replyBytes);
                result = carries ? GvcpReply::Value : GvcpReply::Refused;
                if (carries) {
                    // Only the expected replyBytes are kept, and any further bytes of the datagram
                    // are dropped.
                    reply->assign(bytes + 8, bytes + 8 + replyBytes);
                }
            }
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

GvcpReply gvcpReadRegisters(const sockaddr_in& camera, const std::vector<std::uint32_t>& addresses,
                            int tries, int timeoutMs, std::vector<std::uint32_t>* values) {
    std::vector<std::uint8_t> payload;
    for (std::uint32_t address : addresses) {
        putWord(&payload, address);
    }
    std::vector<std::uint8_t> reply;
    const GvcpReply result =
        exchange(camera, kReadRegister, payload, 4 * addresses.size(), tries, timeoutMs, &reply);
    if (result == GvcpReply::Value) {
        values->clear();
        // Value guarantees reply holds 4 bytes per address, so word i sits at offset 4 * i; on any
        // other result values is left untouched.
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            values->push_back(wordAt(reply.data() + 4 * i));
        }
    }
    return result;
}

// READMEM: the address, two reserved bytes and the count (a multiple of 4);
// the acknowledge repeats the address before the data.
GvcpReply gvcpReadMemory(const sockaddr_in& camera, std::uint32_t address, std::uint16_t count,
                         int tries, int timeoutMs, std::vector<std::uint8_t>* data) {
    std::vector<std::uint8_t> payload;
    putWord(&payload, address);
    putWord(&payload, count);
    std::vector<std::uint8_t> reply;
    const GvcpReply result =
        exchange(camera, kReadMemory, payload, 4 + count, tries, timeoutMs, &reply);
    if (result == GvcpReply::Value) {
        // Drops the echoed address, which leaves exactly count bytes.
        data->assign(reply.begin() + 4, reply.end());
    }
    return result;
}

GvcpReply gvcpReadRegister(const sockaddr_in& camera, std::uint32_t address, int tries,
                           int timeoutMs, std::uint32_t* value) {
    std::vector<std::uint32_t> values;
    // A one-address batch, so on Value the vector holds exactly one word.
    const GvcpReply reply = gvcpReadRegisters(camera, {address}, tries, timeoutMs, &values);
    if (reply == GvcpReply::Value) {
        *value = values.front();
    }
    return reply;
}

GvcpReply gvcpSerialNumber(const sockaddr_in& camera, int tries, int timeoutMs,
                           std::string* serial) {
    constexpr std::uint32_t kSerialNumber = 0x00D8;  // 16 bytes, NUL-padded
    std::vector<std::uint8_t> bytes;
    const GvcpReply reply = gvcpReadMemory(camera, kSerialNumber, 16, tries, timeoutMs, &bytes);
    if (reply == GvcpReply::Value) {
        // The serial ends at the first zero byte, or spans all 16 bytes when none of them is zero.
        serial->assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
    }
    return reply;
}

}  // namespace genicam
}  // namespace BGAPI2
