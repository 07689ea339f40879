/*
 * Host-side helpers for the test bed: they build command packets and parse acknowledges. command
 * writes a 12-byte prefix (4-byte magic, 2-byte flags, 2-byte command code, 2-byte data length,
 * 2-byte request id) followed by the data. readCommand and writeCommand fill that data with an
 * address and a size or value. parse reads the same prefix back from an acknowledge, and ask sends
 * through a caller's function and parses its last acknowledge.
 */
#pragma once

// What a host sends an emulated USB3 Vision camera and how it reads its
// answers, for the test bed's tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "u3vcontrol.h"

namespace u3v {
namespace host {

inline Bytes command(std::uint16_t code, std::uint16_t id, const Bytes& data,
                     std::uint16_t flags = kRequestAck) {
    Bytes packet;
    appendLe(&packet, kControlMagic, 4);
    appendLe(&packet, flags, 2);
    appendLe(&packet, code, 2);
    appendLe(&packet, data.size(), 2);
    appendLe(&packet, id, 2);
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

// Data is an 8-byte address, 2 zero bytes and a 2-byte size: 12 bytes, so a 24-byte packet.
inline Bytes readCommand(std::uint64_t address, std::uint16_t size, std::uint16_t id = 1) {
    Bytes data;
    appendLe(&data, address, 8);
    appendLe(&data, 0, 2);
    appendLe(&data, size, 2);
    return command(kReadMemory, id, data);
}

// Data is the 8-byte address followed by the value in `size` bytes; size 4 gives 12 bytes of data.
inline Bytes writeCommand(std::uint64_t address, std::uint64_t value, int size,
                          std::uint16_t id = 1) {
    Bytes data;
    appendLe(&data, address, 8);
    appendLe(&data, value, size);
    return command(kWriteMemory, id, data);
}

struct Ack {
    std::uint16_t status = 0;
    std::uint16_t command = 0;
    std::uint16_t id = 0;
    Bytes data;
};

// Magic and length mismatches are recorded as non-fatal failures and parsing goes on. Status is at
// offset 4, command at 6 and id at 10, and the data starts at 12.
inline Ack parse(const Bytes& ack) {
    EXPECT_EQ(loadLe(ack, 0, 4), kControlMagic);
    EXPECT_EQ(ack.size(), 12 + loadLe(ack, 8, 2));
    return {static_cast<std::uint16_t>(loadLe(ack, 4, 2)),
            static_cast<std::uint16_t>(loadLe(ack, 6, 2)),
            static_cast<std::uint16_t>(loadLe(ack, 10, 2)), Bytes(ack.begin() + 12, ack.end())};
}

// The final acknowledge of a command sent through `send`.
template <typename Send>
Ack ask(Send&& send, const Bytes& packet) {
    // `send` may return several acknowledges; only the last is parsed. An empty result records a
    // failure and yields a default Ack with status 0.
    const std::vector<Bytes> acks = send(packet);
    EXPECT_FALSE(acks.empty());
    return acks.empty() ? Ack{} : parse(acks.back());
}

}  // namespace host
}  // namespace u3v
