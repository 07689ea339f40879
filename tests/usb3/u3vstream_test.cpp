// The emulated camera's stream: leader and trailer as USB3 Vision frames
// them, and the bulk endpoint's rules between camera and host.
#include <gtest/gtest.h>

#include <thread>

#include "u3vstream.h"

namespace {

using namespace u3v;
using std::chrono::milliseconds;
using Result = BulkEndpoint::Result;

}  // namespace

TEST(U3vStream, LeaderAndTrailerCarryTheFrameAsAHostReadsThem) {
    FrameHeader frame;
    frame.blockId = 0x1122334455667788;
    frame.timestamp = 123456789;
    frame.pixelFormat = 0x01080001;  // Mono8
    frame.width = 640;
    frame.height = 480;
    const Bytes leader = leaderOf(frame);
    ASSERT_EQ(leader.size(), kLeaderSize);
    EXPECT_EQ(std::string(leader.begin(), leader.begin() + 4), "U3VL");
    FrameHeader read;
    ASSERT_TRUE(readLeader(leader, &read));
    EXPECT_EQ(read.blockId, frame.blockId);
    EXPECT_EQ(read.timestamp, frame.timestamp);
    EXPECT_EQ(read.pixelFormat, frame.pixelFormat);
    EXPECT_EQ(read.width, 640u);
    EXPECT_EQ(read.height, 480u);

    const Bytes trailer = trailerOf(frame, 0, 640 * 480);
    ASSERT_EQ(trailer.size(), kTrailerSize);
    EXPECT_EQ(std::string(trailer.begin(), trailer.begin() + 4), "U3VT");
    std::uint64_t blockId = 0;
    std::uint16_t status = 1;
    std::uint64_t valid = 0;
    ASSERT_TRUE(readTrailer(trailer, &blockId, &status, &valid));
    EXPECT_EQ(blockId, frame.blockId);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(valid, 640u * 480u);
    // Neither passes for the other.
    EXPECT_FALSE(readLeader(trailer, &read));
    EXPECT_FALSE(readTrailer(leader, &blockId, &status, &valid));

    Bytes payload(640 * 480, 0x55);
    stampBlockId(&payload, frame.blockId);
    EXPECT_EQ(stampedBlockId(payload), frame.blockId);
    EXPECT_EQ(payload[8], 0x55);
}

// A read ends at the end of the camera's transfer or when the host's buffer
// is full; the rest waits for the next read.
TEST(U3vStream, ReadsEndAtTheTransferOrTheHostsBuffer) {
    BulkEndpoint endpoint(4);
    ASSERT_EQ(endpoint.send(Bytes(100, 1), milliseconds(10)), Result::Done);
    ASSERT_EQ(endpoint.send(Bytes(10, 2), milliseconds(10)), Result::Done);
    Bytes data;
    ASSERT_EQ(endpoint.read(64, milliseconds(10), &data), Result::Done);
    EXPECT_EQ(data, Bytes(64, 1));
    ASSERT_EQ(endpoint.read(1000, milliseconds(10), &data), Result::Done);
    EXPECT_EQ(data, Bytes(36, 1)) << "the short read ends the transfer, not the next one";
    ASSERT_EQ(endpoint.read(1000, milliseconds(10), &data), Result::Done);
    EXPECT_EQ(data, Bytes(10, 2));
    EXPECT_EQ(endpoint.read(1000, milliseconds(10), &data), Result::TimedOut);
}

// The camera waits for the host instead of dropping: every transfer arrives,
// in order, however slowly the host reads.
TEST(U3vStream, ACameraAheadOfItsHostWaitsAndLosesNothing) {
    BulkEndpoint endpoint(2);
    std::thread camera([&] {
        for (std::uint8_t i = 0; i < 20; ++i) {
            ASSERT_EQ(endpoint.send(Bytes(3, i), milliseconds(5000)), Result::Done);
        }
    });
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(endpoint.queued(), 2u) << "more queued than the endpoint holds";
    for (std::uint8_t i = 0; i < 20; ++i) {
        Bytes data;
        ASSERT_EQ(endpoint.read(3, milliseconds(5000), &data), Result::Done);
        EXPECT_EQ(data, Bytes(3, i));
    }
    camera.join();
    // A full endpoint with no reader: the camera's send times out, nothing is dropped.
    BulkEndpoint full(1);
    ASSERT_EQ(full.send(Bytes(1, 7), milliseconds(10)), Result::Done);
    EXPECT_EQ(full.send(Bytes(1, 8), milliseconds(10)), Result::TimedOut);
    EXPECT_EQ(full.queued(), 1u);
}

TEST(U3vStream, StallFailsReadsUntilClearedAndUnplugFailsEverything) {
    BulkEndpoint endpoint(4);
    ASSERT_EQ(endpoint.send(Bytes(4, 9), milliseconds(10)), Result::Done);
    endpoint.stall();
    Bytes data;
    EXPECT_EQ(endpoint.read(4, milliseconds(10), &data), Result::Stalled);
    endpoint.clearStall();
    ASSERT_EQ(endpoint.read(4, milliseconds(10), &data), Result::Done);
    EXPECT_EQ(data, Bytes(4, 9)) << "a stall loses nothing queued";

    // A read waiting when the camera goes ends at once, and so does a send.
    std::thread unplug([&] {
        std::this_thread::sleep_for(milliseconds(50));
        endpoint.unplug();
    });
    EXPECT_EQ(endpoint.read(4, milliseconds(5000), &data), Result::NoDevice);
    unplug.join();
    EXPECT_EQ(endpoint.send(Bytes(1, 1), milliseconds(10)), Result::NoDevice);
}
