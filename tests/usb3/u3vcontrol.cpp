/*
 * Keeps the camera's memory map as regions keyed by their start address and answers GenCP read and
 * write commands from it. The constructor lays out the bootstrap blocks, the SIRM, the manifest
 * and the GenICam file. Callers then add feature registers with addRegister and give them checks
 * with acceptOnly. handle checks the header, may put a PENDING acknowledge first, and passes the
 * command to readMemory or writeMemory. Any access must lie wholly inside one region found by
 * regionFor, which is why blocks are cut wherever writability changes.
 */
#include "u3vcontrol.h"

#include <algorithm>

namespace u3v {
namespace {

// Copies at most 63 bytes, so a 64-byte field in the zero-filled block always keeps a trailing
// zero: a 70-character name gives 63 bytes, and byte 63 stays 0. The target vector must already be
// sized and zeroed.
void putText(Bytes* bytes, std::size_t at, const std::string& text) {
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 63), bytes->begin() + at);
}

// 4 + 2 + 2 + 2 + 2 bytes; both commands and acknowledges use this size.
constexpr std::size_t kHeader = 12;  // magic, flags or status, command, length, id
// The manifest table is an 8-byte entry count followed by entries of this size.
constexpr std::uint64_t kManifestEntry = 64;

}  // namespace

ControlModel::ControlModel(const Identity& identity, const std::string& file, bool zipped,
                           std::uint32_t maxAckTransfer)
    : m_maxAck(maxAckTransfer) {
    // m_maxAck is set in the initializer list before this call, which matters because addBootstrap
    // copies it into the SBRM.
    addBootstrap(identity, file.size(), zipped);
    Region genicam;
    genicam.bytes.assign(file.begin(), file.end());
    // A 22-byte file becomes 24 bytes, zero-padded, so a host reading the rounded size stays
    // inside the region.
    genicam.bytes.resize((file.size() + 3) / 4 * 4);  // read in whole words
    m_regions[layout::kGenicamFile] = std::move(genicam);
}

// The bootstrap blocks, split where the writable registers lie so that a
// write anywhere else is refused.
void ControlModel::addBootstrap(const Identity& identity, std::size_t fileSize, bool zipped) {
    using namespace layout;
    Bytes abrmBytes(abrm::kSize, 0);
    storeLe(&abrmBytes, abrm::kGencpVersion, 0x00010000, 4);  // GenCP 1.0
    putText(&abrmBytes, abrm::kManufacturerName, identity.manufacturer);
    putText(&abrmBytes, abrm::kModelName, identity.model);
    putText(&abrmBytes, abrm::kFamilyName, identity.family);
    putText(&abrmBytes, abrm::kDeviceVersion, identity.version);
    putText(&abrmBytes, abrm::kSerialNumber, identity.serial);
    storeLe(&abrmBytes, abrm::kDeviceCapability, 0x1 | 0x2 | 0x4, 8);  // user name, family, SBRM
    storeLe(&abrmBytes, abrm::kMaxResponseTime, 100, 4);
    storeLe(&abrmBytes, abrm::kManifestTableAddress, kManifestTable, 8);
    storeLe(&abrmBytes, abrm::kSbrmAddress, kSbrm, 8);
    storeLe(&abrmBytes, abrm::kHeartbeatTimeout, 3000, 4);
    storeLe(&abrmBytes, abrm::kTimestampIncrement, 1, 4);           // 1 ns a tick
    storeLe(&abrmBytes, abrm::kProtocolEndianness, 0xFFFFFFFF, 4);  // little
    storeLe(&abrmBytes, abrm::kImplementationEndianness, 0xFFFFFFFF, 4);
    // Each pair is a [begin, end) range of ABRM offsets a host may write; the pairs must ascend,
    // because addSlice only moves forward.
    const std::pair<std::uint64_t, std::uint64_t> writable[] = {
        {abrm::kUserDefinedName, abrm::kDeviceCapability},
        {abrm::kHeartbeatTimeout, abrm::kMessageChannelId},
        {abrm::kTimestampLatch, abrm::kTimestampIncrement},
        {abrm::kAccessPrivilege, abrm::kProtocolEndianness},
    };
    std::uint64_t at = 0;
    // Cuts [at, end) out of the ABRM image as its own region at kAbrm + at, then moves at to end.
    // A write that spans two slices finds no single region and gets an invalid-address status.
    const auto addSlice = [&](std::uint64_t end, bool canWrite) {
        Region region;
        region.bytes.assign(abrmBytes.begin() + static_cast<long>(at),
                            abrmBytes.begin() + static_cast<long>(end));
        region.writable = canWrite;
        m_regions[kAbrm + at] = std::move(region);
        at = end;
    };
    // Alternates a read-only gap and a writable range: the first pair gives [0, 0x184) read-only
    // and [0x184, 0x1C4) writable.
    for (const auto& [begin, end] : writable) {
        addSlice(begin, false);
        addSlice(end, true);
    }
    // The rest, from the endianness registers at 0x208 up to 0x210, stays read-only.
    addSlice(abrm::kSize, false);

    Region sbrmRegion;
    sbrmRegion.bytes.assign(sbrm::kSize, 0);
    storeLe(&sbrmRegion.bytes, sbrm::kU3vVersion, 0x00010000, 4);
    storeLe(&sbrmRegion.bytes, sbrm::kCapability, 0, 8);
    // Aravis needs room for a write command's header around a full acknowledge.
    storeLe(&sbrmRegion.bytes, sbrm::kMaxCommandTransfer, m_maxAck + 8, 4);
    storeLe(&sbrmRegion.bytes, sbrm::kMaxAckTransfer, m_maxAck, 4);
    storeLe(&sbrmRegion.bytes, sbrm::kStreamChannels, 1, 4);
    storeLe(&sbrmRegion.bytes, sbrm::kSirmAddress, kSirm, 8);
    storeLe(&sbrmRegion.bytes, sbrm::kSirmLength, sirm::kSize, 4);
    storeLe(&sbrmRegion.bytes, sbrm::kCurrentSpeed, 0x8, 4);  // SuperSpeed
    m_regions[kSbrm] = std::move(sbrmRegion);

    // The host writes the stream's transfer sizes and the enable bit.
    Region sirmFixed;
    // The SIRM is cut into [0, 4) read-only info, [4, 8) the writable control register, [8, 0x1C)
    // read-only required values, [0x1C, 0x2C) writable sizes and [0x2C, 0x30) the writable maximum
    // trailer.
    sirmFixed.bytes.assign(sirm::kControl, 0);
    m_regions[kSirm] = std::move(sirmFixed);
    Region control;
    control.bytes.assign(4, 0);
    control.writable = true;
    m_regions[kSirm + sirm::kControl] = std::move(control);
    Region required;
    required.bytes.assign(sirm::kPayloadSize - sirm::kRequiredPayload, 0);
    m_regions[kSirm + sirm::kRequiredPayload] = std::move(required);
    Region sizes;
    sizes.bytes.assign(sirm::kMaxTrailer - sirm::kPayloadSize, 0);
    sizes.writable = true;
    m_regions[kSirm + sirm::kPayloadSize] = std::move(sizes);
    Region maxTrailer;
    maxTrailer.bytes.assign(4, 0);
    maxTrailer.writable = true;
    m_regions[kSirm + sirm::kMaxTrailer] = std::move(maxTrailer);
    // Must come after the SIRM regions exist, because setValue silently skips addresses that no
    // region holds. The defaults give info 3 << 24 = 0x03000000, leader 52 and trailer 32.
    setStreamRequirements(StreamRequirements());

    Region manifest;
    // One 8-byte count plus one entry; the entry's fields sit at table offsets 8 to 31.
    manifest.bytes.assign(8 + kManifestEntry, 0);
    storeLe(&manifest.bytes, 0, 1, 8);       // one entry
    storeLe(&manifest.bytes, 8, 0x0000, 2);  // file version 1.0.0
    storeLe(&manifest.bytes, 10, 0, 1);
    storeLe(&manifest.bytes, 11, 1, 1);
    // Schema 1.1, and the file's format in bits 10..15: 0 raw, 1 zipped.
    storeLe(&manifest.bytes, 12, (zipped ? 1u : 0u) << 10 | 1u << 24 | 1u << 16, 4);
    storeLe(&manifest.bytes, 16, kGenicamFile, 8);
    // The unpadded file size, so a host trims the word padding added in the constructor.
    storeLe(&manifest.bytes, 24, fileSize, 8);
    m_regions[kManifestTable] = std::move(manifest);
}

void ControlModel::setStreamRequirements(const StreamRequirements& requirements) {
    using namespace layout;
    // setValue bypasses the writable flag, so the camera side can change registers that a host's
    // writes may not.
    setValue(kSirm + sirm::kInfo, 4, std::uint64_t(requirements.alignmentLog2) << 24);
    setValue(kSirm + sirm::kRequiredPayload, 8, requirements.payload);
    setValue(kSirm + sirm::kRequiredLeader, 4, requirements.leader);
    setValue(kSirm + sirm::kRequiredTrailer, 4, requirements.trailer);
}

bool ControlModel::streamEnabled() const {
    // Reads whatever the host last wrote to the control register, keeping only bit 0.
    return (value(layout::kSirm + layout::sirm::kControl, 4) & 1) != 0;
}

// The non-zero registerSize is what makes writeMemory call onWrite and accepts. A second call for
// the same address replaces that region.
void ControlModel::addRegister(std::uint64_t address, int size, bool writable,
                               std::function<void(std::uint64_t)> onWrite) {
    Region region;
    region.bytes.assign(static_cast<std::size_t>(size), 0);
    region.writable = writable;
    region.registerSize = size;
    region.onWrite = std::move(onWrite);
    m_regions[address] = std::move(region);
}

void ControlModel::acceptOnly(std::uint64_t address, std::function<bool(std::uint64_t)> accepts) {
    // std::map::at throws std::out_of_range unless a region starts exactly at this address.
    m_regions.at(address).accepts = std::move(accepts);
}

ControlModel::Region* ControlModel::regionFor(std::uint64_t address, std::size_t size,
                                              std::uint64_t* offset) {
    // Reuses the const lookup; the cast only strips const from a pointer into this object's own
    // map.
    return const_cast<Region*>(
        static_cast<const ControlModel*>(this)->regionFor(address, size, offset));
}

// The region that holds all of [address, address + size); null when none does.
const ControlModel::Region* ControlModel::regionFor(std::uint64_t address, std::size_t size,
                                                    std::uint64_t* offset) const {
    // upper_bound finds the first start above address; stepping back gives the greatest start at
    // or below it. For address 0x10040 and size 4, the region is the SBRM at 0x10000, with offset
    // 0x40 and 0x44 within its 0x44 bytes.
    auto it = m_regions.upper_bound(address);
    // The address lies below every region's start.
    if (it == m_regions.begin()) {
        return nullptr;
    }
    --it;
    *offset = address - it->first;
    // A read that runs off the end gives null, with no partial answer: 4 bytes at SBRM offset 0x42
    // need 0x46 bytes.
    if (*offset + size > it->second.bytes.size()) {
        return nullptr;
    }
    return &it->second;
}

std::uint64_t ControlModel::value(std::uint64_t address, int size) const {
    std::uint64_t offset = 0;
    const Region* region = regionFor(address, static_cast<std::size_t>(size), &offset);
    // An unmapped address reads as 0, the same as a stored zero.
    return region != nullptr ? loadLe(region->bytes, offset, size) : 0;
}

void ControlModel::setValue(std::uint64_t address, int size, std::uint64_t value) {
    std::uint64_t offset = 0;
    if (Region* region = regionFor(address, static_cast<std::size_t>(size), &offset)) {
        storeLe(&region->bytes, offset, value, size);
    }
}

// Replaces any earlier count rather than adding to it; handle counts it down once per command.
void ControlModel::answerPending(int commands, std::uint16_t milliseconds) {
    m_pendingCommands = commands;
    m_pendingMs = milliseconds;
}

Bytes ControlModel::acknowledge(Status status, std::uint16_t command, std::uint16_t id,
                                const Bytes& data) const {
    Bytes ack;
    ack.reserve(kHeader + data.size());
    ack.resize(kHeader);
    storeLe(&ack, 0, kControlMagic, 4);
    storeLe(&ack, 4, status, 2);
    storeLe(&ack, 6, command, 2);
    // Only two bytes for the length; readMemory limits reads to m_maxAck, which keeps acknowledges
    // within it.
    storeLe(&ack, 8, data.size(), 2);
    storeLe(&ack, 10, id, 2);
    ack.insert(ack.end(), data.begin(), data.end());
    return ack;
}

std::vector<Bytes> ControlModel::handle(const Bytes& command) {
    // A malformed header always gets one acknowledge, using the read-acknowledge code and id 0,
    // whatever its flags say.
    if (command.size() < kHeader || loadLe(command, 0, 4) != kControlMagic) {
        return {acknowledge(kInvalidHeader, kReadMemoryAck, 0, {})};
    }
    const auto flags = static_cast<std::uint16_t>(loadLe(command, 4, 2));
    const auto code = static_cast<std::uint16_t>(loadLe(command, 6, 2));
    const std::size_t length = loadLe(command, 8, 2);
    const auto id = static_cast<std::uint16_t>(loadLe(command, 10, 2));
    std::vector<Bytes> acks;
    // The count goes down even for a command that asks for no acknowledge, though that command's
    // PENDING acknowledge is then dropped.
    if (m_pendingCommands > 0) {
        --m_pendingCommands;
        Bytes timeout(4, 0);
        // Two reserved zero bytes, then the announced time in milliseconds.
        storeLe(&timeout, 2, m_pendingMs, 2);
        acks.push_back(acknowledge(kSuccess, kPendingAck, id, timeout));
    }
    Bytes ack;
    // Acknowledge codes are the request code plus one, for example 0x0800 becomes 0x0801, so
    // unknown commands are answered the same way.
    if (command.size() != kHeader + length) {
        ack = acknowledge(kInvalidParameter, static_cast<std::uint16_t>(code + 1), id, {});
    } else if (code == kReadMemory) {
        ack = readMemory(command, id);
    } else if (code == kWriteMemory) {
        ack = writeMemory(command, id);
    } else {
        ack = acknowledge(kNotImplemented, static_cast<std::uint16_t>(code + 1), id, {});
    }
    // The command has already run by this point, so a silent write still changes memory.
    if ((flags & kRequestAck) == 0) {
        return {};
    }
    acks.push_back(std::move(ack));
    return acks;
}

Bytes ControlModel::readMemory(const Bytes& command, std::uint16_t id) {
    // A read's payload is an 8-byte address, 2 reserved bytes and a 2-byte size.
    if (command.size() != kHeader + 12) {
        return acknowledge(kInvalidParameter, kReadMemoryAck, id, {});
    }
    const std::uint64_t address = loadLe(command, kHeader, 8);
    const std::size_t size = loadLe(command, kHeader + 10, 2);
    // Header and data must fit one acknowledge: with m_maxAck 512, at most 500 bytes can be read.
    if (size + kHeader > m_maxAck) {
        return acknowledge(kInvalidParameter, kReadMemoryAck, id, {});
    }
    std::uint64_t offset = 0;
    const Region* region = regionFor(address, size, &offset);
    if (region == nullptr) {
        return acknowledge(kInvalidAddress, kReadMemoryAck, id, {});
    }
    const auto from = region->bytes.begin() + static_cast<long>(offset);
    return acknowledge(kSuccess, kReadMemoryAck, id, Bytes(from, from + static_cast<long>(size)));
}

Bytes ControlModel::writeMemory(const Bytes& command, std::uint16_t id) {
    // A write's payload is the 8-byte address followed by the data; size is whatever remains and
    // may be 0.
    if (command.size() < kHeader + 8) {
        return acknowledge(kInvalidParameter, kWriteMemoryAck, id, {});
    }
    const std::uint64_t address = loadLe(command, kHeader, 8);
    const std::size_t size = command.size() - kHeader - 8;
    std::uint64_t offset = 0;
    Region* region = regionFor(address, size, &offset);
    // The reply's bytes 2 and 3 hold the count written; it stays 0 on every refusal.
    Bytes written(4, 0);
    if (region == nullptr) {
        return acknowledge(kInvalidAddress, kWriteMemoryAck, id, written);
    }
    if (!region->writable) {
        return acknowledge(kWriteProtect, kWriteMemoryAck, id, written);
    }
    // accepts is consulted only for a write that covers the whole register exactly; shorter or
    // longer writes skip it.
    if (region->accepts && size == static_cast<std::size_t>(region->registerSize) &&
        !region->accepts(loadLe(command, kHeader + 8, region->registerSize))) {
        return acknowledge(kInvalidParameter, kWriteMemoryAck, id, written);
    }
    // The bytes are stored before onWrite runs, so the callback and value() both see the new
    // contents.
    std::copy(command.begin() + static_cast<long>(kHeader + 8), command.end(),
              region->bytes.begin() + static_cast<long>(offset));
    storeLe(&written, 2, size, 2);
    if (region->onWrite && region->registerSize > 0) {
        // Passes the whole register read back from offset 0, not just the bytes written; plain
        // memory regions (registerSize 0) never call back.
        region->onWrite(loadLe(region->bytes, 0, region->registerSize));
    }
    return acknowledge(kSuccess, kWriteMemoryAck, id, written);
}

}  // namespace u3v
