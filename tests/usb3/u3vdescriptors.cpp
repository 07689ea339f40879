/*
 * Builds the USB device descriptor, configuration descriptor and string table for the emulated
 * camera at high speed or SuperSpeed, and packs a Description into a flat byte blob and back. The
 * configuration holds an interface association and then three interfaces: control, with the
 * device-info block and two bulk endpoints, and event and stream, with one bulk endpoint each. Its
 * total length is patched in once everything is appended. serialize writes a speed byte, the
 * length-prefixed device and config blobs, then a count of index-and-text pairs. deserialize reads
 * them in the same order and returns false on any truncation.
 */
#include "u3vdescriptors.h"

namespace u3v {

namespace {

constexpr std::uint8_t kDeviceType = 0x01;
constexpr std::uint8_t kConfigType = 0x02;
constexpr std::uint8_t kInterfaceType = 0x04;
constexpr std::uint8_t kEndpointType = 0x05;
constexpr std::uint8_t kAssociationType = 0x0B;
constexpr std::uint8_t kCompanionType = 0x30;  // SuperSpeed endpoint companion
constexpr std::uint8_t kU3vInfoType = 0x24;    // class-specific: device info
constexpr std::uint8_t kBulk = 0x02;

constexpr std::uint8_t kMiscClass = 0xEF;
constexpr std::uint8_t kU3vSubclass = 0x05;
constexpr std::uint16_t kVendorId = 0x2DD1;
constexpr std::uint16_t kProductId = 0x0301;

// A 9-byte interface descriptor with alternate setting 0 and no string. The callers use protocol 0
// for control, 1 for event and 2 for stream.
void addInterface(Bytes* config, std::uint8_t number, std::uint8_t protocol,
                  std::uint8_t endpoints) {
    config->insert(config->end(), {9, kInterfaceType, number, 0, endpoints, kMiscClass,
                                   kU3vSubclass, protocol, 0});
}

// The packet size is 1024 at SuperSpeed and 512 otherwise; only SuperSpeed adds a companion
// descriptor after each endpoint.
void addEndpoint(Bytes* config, std::uint8_t address, Speed speed) {
    config->insert(config->end(), {7, kEndpointType, address, kBulk});
    appendLe(config, speed == Speed::Super ? 1024 : 512, 2);  // wMaxPacketSize
    config->push_back(0);                                     // bInterval
    if (speed == Speed::Super) {
        config->insert(config->end(), {6, kCompanionType, 15, 0, 0, 0});  // 16-packet bursts
    }
}

// Carries the GUID string's index at byte 11, where hosts look for it.
void addDeviceInfo(Bytes* config, Speed speed) {
    // Size 20 is 3 header bytes, two 4-byte versions, 8 string indexes and 1 speed byte. The GUID
    // index then lands at 3 + 4 + 4 = 11.
    config->insert(config->end(), {20, kU3vInfoType, 0x01});
    appendLe(config, 0x00010000, 4);  // GenCP 1.0
    appendLe(config, 0x00010000, 4);  // USB3 Vision 1.0
    config->insert(config->end(),
                   {kGuidString, kManufacturerString, kProductString, 0, 0, 0, kSerialString, 0});
    config->push_back(speed == Speed::Super ? 0x08 : 0x04);  // bmSpeedSupport
}

Bytes deviceDescriptor(Speed speed) {
    Bytes device{18, kDeviceType};
    appendLe(&device, speed == Speed::Super ? 0x0300 : 0x0210, 2);   // bcdUSB
    // At SuperSpeed the field is an exponent: 2^9 = 512 bytes.
    const std::uint8_t maxPacket0 = speed == Speed::Super ? 9 : 64;  // USB 3 gives a power of two
    device.insert(device.end(), {kMiscClass, 0x02, 0x01, maxPacket0});
    appendLe(&device, kVendorId, 2);
    appendLe(&device, kProductId, 2);
    appendLe(&device, 0x0100, 2);  // bcdDevice
    // The last byte is the number of configurations.
    device.insert(device.end(), {kManufacturerString, kProductString, kSerialString, 1});
    return device;
}

Bytes configDescriptor(Speed speed) {
    // Bytes 2 and 3, the total length, start at zero and are filled in at the end; 3 is the
    // interface count, and the configuration value is 1.
    Bytes config{9, kConfigType, 0, 0, 3, 1, 0, 0x80, 0x32};
    // The association covers three interfaces starting at interface 0.
    config.insert(config.end(), {8, kAssociationType, 0, 3, kMiscClass, kU3vSubclass, 0, 0});
    addInterface(&config, 0, 0x00, 2);
    addDeviceInfo(&config, speed);
    addEndpoint(&config, kControlOut, speed);
    addEndpoint(&config, kControlIn, speed);
    addInterface(&config, 1, 0x01, 1);
    addEndpoint(&config, kEventIn, speed);
    addInterface(&config, 2, 0x02, 1);
    addEndpoint(&config, kStreamIn, speed);
    // Only correct because it runs after every descriptor is appended.
    storeLe(&config, 2, config.size(), 2);  // wTotalLength
    return config;
}

void appendBlob(Bytes* out, const Bytes& blob) {
    // A 4-byte little-endian length, then the bytes.
    appendLe(out, blob.size(), 4);
    out->insert(out->end(), blob.begin(), blob.end());
}

bool readBlob(const Bytes& in, std::size_t* at, Bytes* blob) {
    if (*at + 4 > in.size()) {
        return false;
    }
    const std::size_t size = loadLe(in, *at, 4);
    *at += 4;
    // Compares against what remains rather than *at + size, so a huge stored length cannot wrap
    // around.
    if (size > in.size() - *at) {
        return false;
    }
    blob->assign(in.begin() + static_cast<long>(*at), in.begin() + static_cast<long>(*at + size));
    *at += size;
    return true;
}

}  // namespace

std::string guidOf(const Identity& identity) {
    // Each part keeps at most 12 characters: a 20-character serial contributes its first 12, so a
    // GUID never exceeds 25 characters.
    return identity.manufacturer.substr(0, 12) + "-" + identity.serial.substr(0, 12);
}

Description describe(const Identity& identity, Speed speed) {
    Description description;
    description.device = deviceDescriptor(speed);
    description.config = configDescriptor(speed);
    description.strings = {{kManufacturerString, identity.manufacturer},
                           {kProductString, identity.model},
                           {kSerialString, identity.serial},
                           {kGuidString, guidOf(identity)}};
    description.speed = speed;
    return description;
}

Bytes serialize(const Description& description) {
    Bytes out;
    out.push_back(description.speed == Speed::Super ? 1 : 0);
    appendBlob(&out, description.device);
    appendBlob(&out, description.config);
    // The string count takes a single byte.
    appendLe(&out, description.strings.size(), 1);
    for (const auto& entry : description.strings) {
        out.push_back(entry.first);
        appendBlob(&out, Bytes(entry.second.begin(), entry.second.end()));
    }
    return out;
}

bool deserialize(const Bytes& in, Description* description) {
    // Reading starts after the speed byte.
    std::size_t at = 1;
    if (in.empty()) {
        return false;
    }
    // Any byte other than 1 reads as high speed.
    description->speed = in[0] == 1 ? Speed::Super : Speed::High;
    if (!readBlob(in, &at, &description->device) || !readBlob(in, &at, &description->config) ||
        at >= in.size()) {
        return false;
    }
    const std::size_t count = in[at++];
    description->strings.clear();
    for (std::size_t i = 0; i < count; ++i) {
        Bytes text;
        if (at >= in.size()) {
            return false;
        }
        const std::uint8_t index = in[at++];
        if (!readBlob(in, &at, &text)) {
            return false;
        }
        // A repeated index overwrites the earlier text.
        description->strings[index] = std::string(text.begin(), text.end());
    }
    // Can still fail after the fields are filled, so on false the description may be partly
    // overwritten.
    return description->device.size() == 18 && description->config.size() >= 9;
}

}  // namespace u3v
