/*
 * Appends, overwrites and reads unsigned integers of size bytes, least significant byte first:
 * appendLe of 0x1234 with size 2 pushes 0x34, then 0x12. loadLe reads through at(), so it throws
 * past the end. storeLe needs at + size within the vector.
 */
#pragma once

// USB3 Vision's little-endian fields in byte vectors.
#include <cstdint>
#include <vector>

namespace u3v {

using Bytes = std::vector<std::uint8_t>;

inline void appendLe(Bytes* bytes, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

inline void storeLe(Bytes* bytes, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        (*bytes)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline std::uint64_t loadLe(const Bytes& bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value |= std::uint64_t{bytes.at(at + static_cast<std::size_t>(i))} << (8 * i);
    }
    return value;
}

}  // namespace u3v
