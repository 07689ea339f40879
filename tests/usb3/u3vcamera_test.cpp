// The emulated USB3 Vision camera driven as a host drives one: features
// written over GenCP, frames read from the stream endpoint.
#include <gtest/gtest.h>

#include <thread>

#include "pixelformats.h"
#include "u3vcamera.h"
#include "u3vhost.h"

namespace {

using namespace u3v;
using namespace u3v::host;
using std::chrono::milliseconds;

class U3vCamera : public ::testing::Test {
protected:
    void SetUp() override { camera = std::make_unique<EmulatedCamera>(config); }

    void write(std::uint64_t address, std::uint64_t value) {
        const Ack ack = ask([this](const Bytes& p) { return camera->control(p); },
                            writeCommand(address, value, 4));
        ASSERT_EQ(ack.status, kSuccess) << std::hex << address;
    }
    std::uint64_t read(std::uint64_t address, int size = 4) {
        const Ack ack = ask([this](const Bytes& p) { return camera->control(p); },
                            readCommand(address, static_cast<std::uint16_t>(size)));
        EXPECT_EQ(ack.status, kSuccess);
        return ack.data.size() == static_cast<std::size_t>(size) ? loadLe(ack.data, 0, size) : 0;
    }
    void startStreaming() {
        write(layout::kSirm + layout::sirm::kControl, 1);
        write(feature::kAcquisitionStart, 1);
    }

    struct Frame {
        FrameHeader header;
        Bytes payload;
        std::uint16_t status = 0xFFFF;
        std::uint64_t valid = 0;
    };
    // One frame as a host reads it, with buffers of the sizes SIRM asks for;
    // false when none came within the time.
    bool readFrame(Frame* frame, milliseconds timeout = milliseconds(2000)) {
        Bytes leader;
        if (camera->stream().read(kLeaderSize, timeout, &leader) != BulkEndpoint::Result::Done) {
            return false;
        }
        EXPECT_TRUE(readLeader(leader, &frame->header));
        const std::size_t payload = read(layout::kSirm + layout::sirm::kRequiredPayload, 8);
        EXPECT_EQ(camera->stream().read(payload, timeout, &frame->payload),
                  BulkEndpoint::Result::Done);
        Bytes trailer;
        EXPECT_EQ(camera->stream().read(kTrailerSize, timeout, &trailer),
                  BulkEndpoint::Result::Done);
        std::uint64_t blockId = 0;
        EXPECT_TRUE(readTrailer(trailer, &blockId, &frame->status, &frame->valid));
        EXPECT_EQ(blockId, frame->header.blockId);
        return true;
    }

    CameraConfig config;
    std::unique_ptr<EmulatedCamera> camera;
};

}  // namespace

// Free run: block ids count up, each frame's pixels carry its own id, and the
// sizes agree with what the camera said it would send.
TEST_F(U3vCamera, FreeRunFramesCountUpAndCarryTheirIds) {
    write(feature::kWidth, 32);
    write(feature::kHeight, 16);
    EXPECT_EQ(read(feature::kPayloadSize), 32u * 16u);
    EXPECT_EQ(read(layout::kSirm + layout::sirm::kRequiredPayload, 8), 32u * 16u);
    startStreaming();
    std::uint64_t last = 0;
    for (int i = 0; i < 5; ++i) {
        Frame frame;
        ASSERT_TRUE(readFrame(&frame)) << "frame " << i;
        EXPECT_EQ(frame.header.blockId, last + 1);
        EXPECT_EQ(stampedBlockId(frame.payload), frame.header.blockId);
        EXPECT_EQ(frame.header.width, 32u);
        EXPECT_EQ(frame.header.height, 16u);
        EXPECT_EQ(frame.header.pixelFormat, pfncCode("Mono8"));
        EXPECT_EQ(frame.payload.size(), 32u * 16u);
        EXPECT_EQ(frame.valid, 32u * 16u);
        EXPECT_EQ(frame.status, 0);
        last = frame.header.blockId;
    }
    write(feature::kAcquisitionStop, 1);
    Frame leftover;
    while (readFrame(&leftover, milliseconds(100))) {
    }
    EXPECT_FALSE(readFrame(&leftover, milliseconds(300))) << "frames after the stop";
}

// Triggered on Line0: exactly one frame per pulse, none without; a software
// trigger does nothing while the source is Line0.
TEST_F(U3vCamera, OneFramePerLinePulseAndNoneWithout) {
    write(feature::kTriggerMode, 1);
    write(feature::kTriggerSource, 0);
    startStreaming();
    Frame frame;
    EXPECT_FALSE(readFrame(&frame, milliseconds(200))) << "a frame without a pulse";
    write(feature::kTriggerSoftware, 1);
    EXPECT_FALSE(readFrame(&frame, milliseconds(200))) << "software trigger on Line0";
    for (int pulse = 1; pulse <= 3; ++pulse) {
        camera->pulseLine0();
        ASSERT_TRUE(readFrame(&frame)) << "pulse " << pulse;
        EXPECT_EQ(frame.header.blockId, static_cast<std::uint64_t>(pulse));
        EXPECT_FALSE(readFrame(&frame, milliseconds(100))) << "a second frame for one pulse";
    }
    write(feature::kTriggerSource, 1);
    write(feature::kTriggerSoftware, 1);
    ASSERT_TRUE(readFrame(&frame));
    EXPECT_EQ(frame.header.blockId, 4u);
}

// The test picture in the chosen format, at that format's true size.
TEST_F(U3vCamera, PixelFormatChoosesTheEncodingAndItsSize) {
    write(feature::kPixelFormat, pfncCode("Mono12p"));
    const auto* format = BGAPI2::pixel::find("Mono12p");
    const std::uint64_t size = BGAPI2::pixel::payloadSize(*format, config.width, config.height);
    EXPECT_EQ(read(feature::kPayloadSize), size);
    write(feature::kTriggerMode, 1);
    write(feature::kTriggerSource, 1);
    startStreaming();
    write(feature::kTriggerSoftware, 1);
    Frame frame;
    ASSERT_TRUE(readFrame(&frame));
    EXPECT_EQ(frame.header.pixelFormat, pfncCode("Mono12p"));
    EXPECT_EQ(frame.payload.size(), size);
}

// Unplugged while streaming: the host's waiting read ends at once.
TEST_F(U3vCamera, UnplugEndsAWaitingRead) {
    write(feature::kTriggerMode, 1);
    startStreaming();
    std::thread unplug([this] {
        std::this_thread::sleep_for(milliseconds(50));
        camera->unplug();
    });
    Bytes data;
    EXPECT_EQ(camera->stream().read(kLeaderSize, milliseconds(5000), &data),
              BulkEndpoint::Result::NoDevice);
    unplug.join();
}
