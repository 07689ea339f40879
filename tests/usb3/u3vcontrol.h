#pragma once

// The control side of an emulated USB3 Vision camera: the GenCP commands a
// host sends over the control interface's bulk endpoint, answered from the
// camera's memory map (bootstrap registers, manifest, GenICam file and the
// feature registers the camera adds). All values are little-endian, as USB3
// Vision has them. Independent of how the bytes reach it.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "u3vbytes.h"

namespace u3v {

constexpr std::uint32_t kControlMagic = 0x43563355;  // "U3VC"
constexpr std::uint16_t kRequestAck = 1 << 14;

enum Command : std::uint16_t {
    kReadMemory = 0x0800,
    kReadMemoryAck = 0x0801,
    kWriteMemory = 0x0802,
    kWriteMemoryAck = 0x0803,
    kPendingAck = 0x0805,
};

enum Status : std::uint16_t {
    kSuccess = 0x0000,
    kNotImplemented = 0x8001,
    kInvalidParameter = 0x8002,
    kInvalidAddress = 0x8003,
    kWriteProtect = 0x8004,
    kBusy = 0x8007,
    kInvalidHeader = 0x800E,
};

// Where the bootstrap register blocks and the manifest lie, and the offsets
// inside them the host reads.
namespace layout {
constexpr std::uint64_t kAbrm = 0x00000;
constexpr std::uint64_t kSbrm = 0x10000;
constexpr std::uint64_t kSirm = 0x20000;
constexpr std::uint64_t kManifestTable = 0x30000;
constexpr std::uint64_t kGenicamFile = 0x40000;
constexpr std::uint64_t kFeatures = 0x100000;  // the camera's own registers from here

namespace abrm {
constexpr std::uint64_t kGencpVersion = 0x0000;
constexpr std::uint64_t kManufacturerName = 0x0004;  // strings: 64 bytes, NUL-padded
constexpr std::uint64_t kModelName = 0x0044;
constexpr std::uint64_t kFamilyName = 0x0084;
constexpr std::uint64_t kDeviceVersion = 0x00C4;
constexpr std::uint64_t kManufacturerInfo = 0x0104;
constexpr std::uint64_t kSerialNumber = 0x0144;
constexpr std::uint64_t kUserDefinedName = 0x0184;
constexpr std::uint64_t kDeviceCapability = 0x01C4;
constexpr std::uint64_t kMaxResponseTime = 0x01CC;  // ms
constexpr std::uint64_t kManifestTableAddress = 0x01D0;
constexpr std::uint64_t kSbrmAddress = 0x01D8;
constexpr std::uint64_t kDeviceConfiguration = 0x01E0;
constexpr std::uint64_t kHeartbeatTimeout = 0x01E8;
constexpr std::uint64_t kMessageChannelId = 0x01EC;
constexpr std::uint64_t kTimestamp = 0x01F0;
constexpr std::uint64_t kTimestampLatch = 0x01F8;
constexpr std::uint64_t kTimestampIncrement = 0x01FC;
constexpr std::uint64_t kAccessPrivilege = 0x0204;
constexpr std::uint64_t kProtocolEndianness = 0x0208;
constexpr std::uint64_t kImplementationEndianness = 0x020C;
constexpr std::uint64_t kSize = 0x0210;
}  // namespace abrm

namespace sbrm {
constexpr std::uint64_t kU3vVersion = 0x0000;
constexpr std::uint64_t kCapability = 0x0004;
constexpr std::uint64_t kConfiguration = 0x000C;
constexpr std::uint64_t kMaxCommandTransfer = 0x0014;
constexpr std::uint64_t kMaxAckTransfer = 0x0018;
constexpr std::uint64_t kStreamChannels = 0x001C;
constexpr std::uint64_t kSirmAddress = 0x0020;
constexpr std::uint64_t kSirmLength = 0x0028;
constexpr std::uint64_t kEirmAddress = 0x002C;
constexpr std::uint64_t kEirmLength = 0x0034;
constexpr std::uint64_t kIidc2Address = 0x0038;
constexpr std::uint64_t kCurrentSpeed = 0x0040;
constexpr std::uint64_t kSize = 0x0044;
}  // namespace sbrm

namespace sirm {
constexpr std::uint64_t kInfo = 0x0000;     // bits 24..31: log2 of the payload alignment
constexpr std::uint64_t kControl = 0x0004;  // bit 0: stream enable
constexpr std::uint64_t kRequiredPayload = 0x0008;
constexpr std::uint64_t kRequiredLeader = 0x0010;
constexpr std::uint64_t kRequiredTrailer = 0x0014;
constexpr std::uint64_t kMaxLeader = 0x0018;
constexpr std::uint64_t kPayloadSize = 0x001C;
constexpr std::uint64_t kPayloadCount = 0x0020;
constexpr std::uint64_t kTransfer1Size = 0x0024;
constexpr std::uint64_t kTransfer2Size = 0x0028;
constexpr std::uint64_t kMaxTrailer = 0x002C;
constexpr std::uint64_t kSize = 0x0030;
}  // namespace sirm
}  // namespace layout

struct Identity {
    std::string manufacturer = "Baumer";
    std::string model = "QZ-U3V emulated";
    std::string family = "QZ";
    std::string version = "1.0";
    std::string serial = "U3VTEST01";
};

// How the stream's transfers are sized, as the camera requires them.
struct StreamRequirements {
    std::uint64_t payload = 0;  // one frame's image bytes
    std::uint32_t leader = 52;
    std::uint32_t trailer = 32;
    int alignmentLog2 = 3;  // transfers a multiple of 8 bytes
};

class ControlModel {
public:
    // The GenICam file as the manifest's one entry: raw text, or zipped when
    // zipped is set (then file holds the zip archive's bytes).
    ControlModel(const Identity& identity, const std::string& file, bool zipped,
                 std::uint32_t maxAckTransfer = 2048);

    // One command transfer in; the acknowledge transfers out in order (a
    // PENDING acknowledge first while the camera is made busy). None for a
    // command that asks for no acknowledge.
    std::vector<Bytes> handle(const Bytes& command);

    // A register of the camera's own, 4 or 8 bytes, with what a host's write
    // of it does (the value is stored first).
    void addRegister(std::uint64_t address, int size, bool writable,
                     std::function<void(std::uint64_t)> onWrite = nullptr);
    // A register that refuses values outside what the camera can do, with
    // an invalid-parameter status, as a real one does.
    void acceptOnly(std::uint64_t address, std::function<bool(std::uint64_t)> accepts);
    std::uint64_t value(std::uint64_t address, int size) const;
    void setValue(std::uint64_t address, int size, std::uint64_t value);

    void setStreamRequirements(const StreamRequirements& requirements);
    bool streamEnabled() const;

    // The next `commands` commands first get a PENDING acknowledge that
    // announces this many milliseconds.
    void answerPending(int commands, std::uint16_t milliseconds);

private:
    struct Region {
        Bytes bytes;
        bool writable = false;
        std::function<void(std::uint64_t)> onWrite;
        std::function<bool(std::uint64_t)> accepts;
        int registerSize = 0;  // 0: plain memory
    };

    Region* regionFor(std::uint64_t address, std::size_t size, std::uint64_t* offset);
    const Region* regionFor(std::uint64_t address, std::size_t size, std::uint64_t* offset) const;
    Bytes acknowledge(Status status, std::uint16_t command, std::uint16_t id,
                      const Bytes& data) const;
    Bytes readMemory(const Bytes& command, std::uint16_t id);
    Bytes writeMemory(const Bytes& command, std::uint16_t id);
    void addBootstrap(const Identity& identity, std::size_t fileSize, bool zipped);

    std::map<std::uint64_t, Region> m_regions;  // by start address
    const std::uint32_t m_maxAck;
    int m_pendingCommands = 0;
    std::uint16_t m_pendingMs = 0;
};

}  // namespace u3v
