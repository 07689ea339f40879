#pragma once

// What an emulated USB3 Vision camera tells a host about itself before any
// GenCP: its device and configuration descriptors, as raw bytes the way a
// device sends them, and its string descriptors.
#include <cstdint>
#include <map>
#include <string>

#include "u3vbytes.h"
#include "u3vcontrol.h"

namespace u3v {

enum class Speed { High, Super };  // a USB 2 port, or a USB 3 one

// Endpoint addresses: the control interface's OUT and IN share number 1.
constexpr std::uint8_t kControlOut = 0x01;
constexpr std::uint8_t kControlIn = 0x81;
constexpr std::uint8_t kEventIn = 0x82;
constexpr std::uint8_t kStreamIn = 0x83;

// String indexes.
constexpr std::uint8_t kManufacturerString = 1;
constexpr std::uint8_t kProductString = 2;
constexpr std::uint8_t kSerialString = 3;
constexpr std::uint8_t kGuidString = 4;

struct Description {
    Bytes device;  // 18 bytes
    Bytes config;  // the whole configuration, wTotalLength bytes
    std::map<std::uint8_t, std::string> strings;
    Speed speed = Speed::Super;
};

Description describe(const Identity& identity, Speed speed);

// The camera's GUID string: vendor and serial, at most 12 characters each.
std::string guidOf(const Identity& identity);

// For carrying a description between processes.
Bytes serialize(const Description& description);
bool deserialize(const Bytes& bytes, Description* description);

}  // namespace u3v
