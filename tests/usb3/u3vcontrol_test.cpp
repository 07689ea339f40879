// The emulated USB3 Vision camera's control side, spoken to as a host does:
// GenCP commands in, acknowledges out, from its bootstrap registers.
#include <gtest/gtest.h>

#include "u3vcontrol.h"
#include "u3vhost.h"

namespace {

using namespace u3v;
using namespace u3v::host;
namespace abrm = layout::abrm;
namespace sbrm = layout::sbrm;
namespace sirm = layout::sirm;

// The one acknowledge of a command.
Ack ask(ControlModel& camera, const Bytes& packet) {
    // Exactly one acknowledge is expected, so a PENDING acknowledge in front of it counts as a
    // failure here.
    const std::vector<Bytes> acks = camera.handle(packet);
    EXPECT_EQ(acks.size(), 1u);
    // Given no acknowledge, an empty Ack lets the test go on with the failure recorded.
    return acks.empty() ? Ack{} : parse(acks.back());
}

std::uint64_t readValue(ControlModel& camera, std::uint64_t address, int size) {
    const Ack ack = ask(camera, readCommand(address, static_cast<std::uint16_t>(size)));
    EXPECT_EQ(ack.status, kSuccess) << std::hex << address;
    // Returns 0 when the size is wrong, rather than decoding too few bytes.
    return ack.data.size() == static_cast<std::size_t>(size) ? loadLe(ack.data, 0, size) : 0;
}

std::string readText(ControlModel& camera, std::uint64_t address) {
    const Ack ack = ask(camera, readCommand(address, 64));
    // Relies on the zero byte that putText always leaves inside the 64-byte field.
    return std::string(reinterpret_cast<const char*>(ack.data.data()));
}

}  // namespace

TEST(U3vControl, BootstrapRegistersLeadFromTheIdentityToTheStreamAndTheFile) {
    Identity identity;
    identity.serial = "U3V-0042";
    const std::string xml = "<RegisterDescription/>";
    ControlModel camera(identity, xml, false);
    EXPECT_EQ(readText(camera, abrm::kManufacturerName), "Baumer");
    EXPECT_EQ(readText(camera, abrm::kSerialNumber), "U3V-0042");

    // Follows the pointers as a host does: the ABRM gives the SBRM's address, and the SBRM gives
    // the SIRM's.
    const std::uint64_t sbrmAt = readValue(camera, abrm::kSbrmAddress, 8);
    const std::uint64_t maxCommand = readValue(camera, sbrmAt + sbrm::kMaxCommandTransfer, 4);
    const std::uint64_t maxAck = readValue(camera, sbrmAt + sbrm::kMaxAckTransfer, 4);
    // By default maxAck is 2048 and maxCommand is 2056.
    EXPECT_GE(maxCommand, maxAck + 8) << "Aravis writes a full acknowledge's worth at once";
    const std::uint64_t sirmAt = readValue(camera, sbrmAt + sbrm::kSirmAddress, 8);
    StreamRequirements stream;
    stream.payload = 640 * 480;
    // Changed after construction, directly; the test then reads the change back through commands.
    camera.setStreamRequirements(stream);
    EXPECT_EQ(readValue(camera, sirmAt + sirm::kRequiredPayload, 8), 640u * 480u);
    EXPECT_EQ(readValue(camera, sirmAt + sirm::kRequiredLeader, 4), stream.leader);
    EXPECT_EQ(readValue(camera, sirmAt + sirm::kRequiredTrailer, 4), stream.trailer);
    // The default alignmentLog2 of 3 sits in bits 24 to 31.
    EXPECT_EQ(readValue(camera, sirmAt + sirm::kInfo, 4) >> 24, 3u);

    // The manifest's one entry: where the file is, how long, and that it is raw.
    const std::uint64_t manifestAt = readValue(camera, abrm::kManifestTableAddress, 8);
    EXPECT_EQ(readValue(camera, manifestAt, 8), 1u);
    // The entry follows the 8-byte count. Its offset 4 (table offset 12) holds the format bits 10
    // to 15, of which the test checks five.
    const Ack entry = ask(camera, readCommand(manifestAt + 8, 64));
    ASSERT_EQ(entry.data.size(), 64u);
    EXPECT_EQ((loadLe(entry.data, 4, 4) >> 10) & 0x1F, 0u);
    // Within the entry, the file's address is at offset 8 and its size at offset 16.
    const std::uint64_t fileAt = loadLe(entry.data, 8, 8);
    const std::uint64_t fileSize = loadLe(entry.data, 16, 8);
    ASSERT_EQ(fileSize, xml.size());
    const Ack file =
        ask(camera, readCommand(fileAt, static_cast<std::uint16_t>((fileSize + 3) / 4 * 4)));
    EXPECT_EQ(std::string(file.data.begin(), file.data.begin() + static_cast<long>(fileSize)), xml);

    // The first camera's manifest address is reused because the layout is fixed by constants.
    ControlModel zipped(identity, "PK\x03\x04", true);
    const Ack zippedEntry = ask(zipped, readCommand(manifestAt + 8, 64));
    EXPECT_EQ((loadLe(zippedEntry.data, 4, 4) >> 10) & 0x1F, 1u);
}

TEST(U3vControl, WritesReachWritableRegistersOnlyAndAnswerWithTheirCounts) {
    ControlModel camera(Identity(), "<x/>", false);
    const std::uint64_t sirmAt = layout::kSirm;
    EXPECT_FALSE(camera.streamEnabled());
    // The acknowledge echoes the request id 7.
    const Ack enable = ask(camera, writeCommand(sirmAt + sirm::kControl, 1, 4, 7));
    EXPECT_EQ(enable.status, kSuccess);
    EXPECT_EQ(enable.command, kWriteMemoryAck);
    EXPECT_EQ(enable.id, 7);
    EXPECT_EQ(loadLe(enable.data, 2, 2), 4u);  // bytes written
    EXPECT_TRUE(camera.streamEnabled());

    // The serial number lies in a read-only ABRM slice, so the stored text stays as it was.
    EXPECT_EQ(ask(camera, writeCommand(abrm::kSerialNumber, 0x41, 4)).status, kWriteProtect);
    EXPECT_EQ(readText(camera, abrm::kSerialNumber), "U3VTEST01");
    EXPECT_EQ(ask(camera, writeCommand(sirmAt + sirm::kRequiredPayload, 1, 8)).status,
              kWriteProtect);
    // The heartbeat timeout lies in the writable slice [0x1E8, 0x1EC).
    EXPECT_EQ(ask(camera, writeCommand(abrm::kHeartbeatTimeout, 500, 4)).status, kSuccess);
    EXPECT_EQ(readValue(camera, abrm::kHeartbeatTimeout, 4), 500u);

    std::uint64_t seen = 0;
    // The callback gets the value after it is stored, as writeMemory orders it.
    camera.addRegister(layout::kFeatures + 0x10, 4, true, [&](std::uint64_t v) { seen = v; });
    EXPECT_EQ(ask(camera, writeCommand(layout::kFeatures + 0x10, 1234, 4)).status, kSuccess);
    EXPECT_EQ(seen, 1234u);
    EXPECT_EQ(camera.value(layout::kFeatures + 0x10, 4), 1234u);
}

TEST(U3vControl, BadAddressesSizesAndHeadersAreRefusedWithTheirStatus) {
    // With a 512-byte acknowledge limit, a 512-byte read needs 524 bytes and is refused.
    ControlModel camera(Identity(), "<x/>", false, 512);
    EXPECT_EQ(ask(camera, readCommand(0x7000000, 4)).status, kInvalidAddress);
    // Past the end of a block: no partial answer.
    EXPECT_EQ(ask(camera, readCommand(layout::kSbrm + sbrm::kSize - 2, 4)).status, kInvalidAddress);
    EXPECT_EQ(ask(camera, readCommand(layout::kAbrm, 512)).status, kInvalidParameter)
        << "more than one acknowledge carries";
    EXPECT_EQ(ask(camera, writeCommand(0x7000000, 1, 4)).status, kInvalidAddress);
    Bytes badMagic = readCommand(0, 4);
    badMagic[0] ^= 0xFF;
    EXPECT_EQ(ask(camera, badMagic).status, kInvalidHeader);
    Bytes shortLength = readCommand(0, 4);
    // The header claims 4 bytes while 12 follow, so the lengths disagree.
    shortLength[8] = 4;  // the header says less than follows
    EXPECT_EQ(ask(camera, shortLength).status, kInvalidParameter);
    // Any code other than read or write memory gets not-implemented, with the code plus one as its
    // acknowledge code.
    EXPECT_EQ(ask(camera, command(0x0900, 3, {})).status, kNotImplemented);
}

TEST(U3vControl, BusyCameraAnswersPendingFirstAndSilentCommandsGetNoAnswer) {
    ControlModel camera(Identity(), "<x/>", false);
    // One command gets a PENDING acknowledge announcing 250 ms first.
    camera.answerPending(1, 250);
    const std::vector<Bytes> acks = camera.handle(readCommand(abrm::kSbrmAddress, 8, 9));
    ASSERT_EQ(acks.size(), 2u);
    const Ack pending = parse(acks[0]);
    EXPECT_EQ(pending.command, kPendingAck);
    EXPECT_EQ(pending.id, 9);
    EXPECT_EQ(loadLe(pending.data, 2, 2), 250u);
    const Ack final = parse(acks[1]);
    EXPECT_EQ(final.command, kReadMemoryAck);
    EXPECT_EQ(loadLe(final.data, 0, 8), layout::kSbrm);
    // The single pending count was used up by the command before.
    EXPECT_EQ(camera.handle(readCommand(0, 4)).size(), 1u) << "busy for one command only";

    Bytes data;
    // The write payload built by hand: an 8-byte address, then a 4-byte value.
    appendLe(&data, layout::kSirm + sirm::kControl, 8);
    appendLe(&data, 1, 4);
    // handle returns nothing only when the request-ack flag is clear, so this command lacks it,
    // yet the write still takes effect.
    EXPECT_TRUE(camera.handle(command(kWriteMemory, 2, data, 0)).empty());
    EXPECT_TRUE(camera.streamEnabled()) << "done, though not acknowledged";
}
