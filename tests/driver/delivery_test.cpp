// Frames from the SDK's delivery thread to the host: pass-through or BGR8,
// frame fields, and the buffers going back to the stream.
#include <future>

#include "driverfixture.h"
#include "eventually.h"

// Fixture for frame delivery. It runs the DriverTest base setup and then describes three simulated
// cameras. Its helpers start a camera in software-trigger mode, shape the next frame, fire one
// trigger and wait until the delivery thread has handled it.
class Delivery : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        simcam::CameraConfig mono = simCamera("MONO", "Mono8", 64, 48);
        simcam::CameraConfig colour =
            simCamera("COL", "BGR8", 64, 48);  // room for any 8-bit format
        // The later tests open MONO, COL and FAST by their serials from this list, so each test
        // sees the same three cameras.
        simcam::setTopology(simTopology({mono, colour, fastSimCamera("FAST", "Mono8", 64, 64)}));
    }

    // Opens the camera in software-trigger mode.
    CCameraBaumer* started(const char* serial) {
        CCameraBaumer* camera = opened(serial);
        camera->m_nReqMode = MODE_SOFT_TRIGGER;
        // EXPECT rather than ASSERT, so a failed start still returns the camera; the test then
        // fails on its own frame checks.
        EXPECT_EQ(camera->IStartCamera(), 1);
        EXPECT_TRUE(camera->m_bGrabbing);
        return camera;
    }

    // Fires one trigger with the next frame shaped to this format; true when
    // the host saw it.
    bool frameAs(CCameraBaumer* camera, const char* format, std::uint64_t frameId = 1) {
        simcam::FrameShape shape;
        shape.pixelFormat = std::string(format);
        shape.frameId = frameId;
        // The shape is set before the trigger so that the frame this trigger produces carries the
        // given format and id.
        simcam::shapeNextFrames(serialOf(camera), shape);
        const std::size_t before = host.frameCount();
        triggerAndWait(camera);
        // The stream counts a frame the driver refused as handled too, so triggerAndWait returns
        // for it. Only a grown host count tells a delivered frame from a refused one.
        return host.frameCount() > before;
    }

    // Fires one trigger and waits until the handler call for it returned,
    // which the stream counts as a delivery.
    void triggerAndWait(CCameraBaumer* camera) {
        const std::string serial = serialOf(camera);
        // The counter is read before the trigger so that a delivery counted earlier is not taken
        // for this frame.
        const std::uint64_t handled = simcam::streamCounters(serial).delivered;
        camera->ISendSoftTrigger();
        // Polls for at most 5000 times 1 ms, about five seconds. On timeout it returns without
        // failing, and the caller then sees no new frame.
        for (int i = 0; i < 5000 && simcam::streamCounters(serial).delivered == handled; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static std::string serialOf(CCameraBaumer* camera) {
        // Reads the serial through m_pDevice, so the camera must be open.
        return camera->m_pDevice->GetSerialNumber().get();
    }
};

TEST_F(Delivery, PassThroughFormatsReachTheHostInTheSdkBuffer) {
    CCameraBaumer* camera = started("COL");
    // Addresses of the stream's buffers. A pass-through frame must point into one of them, while a
    // converted frame must not.
    const std::set<const void*> memory = bufferMemory(camera);
    for (const char* format : {"Mono8", "Mono10", "Mono12", "Mono16", "RGB8", "RGB8Packed"}) {
        ASSERT_TRUE(frameAs(camera, format)) << format;
        EXPECT_EQ(memory.count(host.frames().back().data), 1u) << format << " was copied";
    }
}

TEST_F(Delivery, OtherFormatsAreConvertedToBgr8) {
    CCameraBaumer* camera = started("COL");
    const std::set<const void*> memory = bufferMemory(camera);
    for (const char* format : {"BGR8", "BayerRG8", "YUV422Packed", "BGR8Packed"}) {
        ASSERT_TRUE(frameAs(camera, format)) << format;
        const TestHost::Frame frame = host.frames().back();
        // A converted frame lies in memory of the driver's own, not in an SDK buffer, yet keeps
        // the 64x48 size.
        EXPECT_EQ(memory.count(frame.data), 0u) << format;
        EXPECT_EQ(frame.width, 64);
        EXPECT_EQ(frame.height, 48);
    }
    // The top-left pixels of the test picture are white in every format.
    simcam::FrameShape plain;
    // A shape with a count of zero goes out before this trigger. waitFrames(5) then counts the
    // four converted frames above plus this one.
    plain.count = 0;
    simcam::shapeNextFrames("COL", plain);
    camera->ISendSoftTrigger();
    ASSERT_TRUE(host.waitFrames(5));
    const TestHost::Frame frame = host.frames().back();
    // Bytes 0 and 4 lie in the first and second pixel of a BGR8 frame, which takes three bytes per
    // pixel.
    EXPECT_EQ(frame.head[0], 255);
    EXPECT_EQ(frame.head[4], 255);
    EXPECT_EQ(camera->m_nImageFormat, None) << "BGR8 is not in the format table";
}

TEST_F(Delivery, ShortNamesAndUnknownFormatsAreNotDeliveredButTheBufferReturns) {
    CCameraBaumer* camera = started("COL");
    for (const char* format : {"Mon", "RGB", "", "Mono", "YUV411"}) {
        // Cleared per format so that the log checks below see only this format's lines.
        log.clear();
        const bool delivered = frameAs(camera, format);
        EXPECT_FALSE(delivered) << format;
        if (std::string(format) == "Mono") {
            // Begins with Mono, but how many bytes a frame takes is unknown.
            EXPECT_EQ(log.matching(QtCriticalMsg, "frames in Mono are not delivered").size(), 1u);
            continue;
        }
        EXPECT_FALSE(delivered) << format;
        expectReport("BufferReady", "InvalidParameterException",
                     std::string("unknown pixel format '") + format + "'",
                     "ImageProcessor::CreateImage");
    }
    // The handler call counts as delivered before the buffer is requeued. The pause lets the last
    // requeue finish before the pool of eight is counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(simcam::streamCounters("COL").queued, 8u) << "no buffer was kept";
}

TEST_F(Delivery, ShortPayloadIsRefusedNotReadPastItsEnd) {
    CCameraBaumer* camera = started("COL");
    simcam::FrameShape shape;
    shape.pixelFormat = std::string("BayerRG8");
    // BayerRG8 at 64x48 needs one byte per pixel: 64 * 48 = 3072 bytes, far more than 100.
    shape.payload = 100;
    simcam::shapeNextFrames("COL", shape);
    triggerAndWait(camera);
    EXPECT_EQ(host.frameCount(), 0u);
    expectReport("BufferReady", "InvalidParameterException",
                 "memory of 100 bytes is shorter than the 3072 bytes the image needs",
                 "ImageProcessor::CreateImage");
    EXPECT_EQ(simcam::streamCounters("COL").queued, 8u);
}

// A host reads width x height samples of a pass-through frame: a buffer
// shorter than that is not handed over.
TEST_F(Delivery, ShortPassThroughFrameIsNotHandedOver) {
    CCameraBaumer* camera = started("COL");
    simcam::FrameShape shape;
    shape.pixelFormat = std::string("Mono16");
    // Mono16 takes two bytes per sample: 64 * 48 * 2 = 6144, and one byte less is 6143.
    shape.payload = 64 * 48 * 2 - 1;
    simcam::shapeNextFrames("COL", shape);
    triggerAndWait(camera);
    EXPECT_EQ(host.frameCount(), 0u);
    const auto lines = log.lines(QtCriticalMsg);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text,
              "\"Baumer camera(COL): a 64x48 Mono16 frame needs 6144 bytes, the buffer holds "
              "6143; not delivered.\"  -  CCameraBaumer::BufferReady");
    EXPECT_EQ(simcam::streamCounters("COL").queued, 8u);
    // Exactly enough is delivered; a name the plug-in has no size for is not
    // (the host would read past a frame of any size it guessed), said once.
    shape.payload = 64 * 48 * 2;
    simcam::shapeNextFrames("COL", shape);
    triggerAndWait(camera);
    EXPECT_EQ(host.frameCount(), 1u);
    // Cleared so that only lines about MonoUnknown are counted below.
    log.clear();
    shape.pixelFormat = std::string("MonoUnknown");
    shape.payload = 16;
    // Two frames in the unknown format yield one critical line, showing the refusal is reported
    // once, not once per frame.
    shape.count = 2;
    simcam::shapeNextFrames("COL", shape);
    triggerAndWait(camera);
    triggerAndWait(camera);
    EXPECT_EQ(host.frameCount(), 1u);
    const auto unknown = log.lines(QtCriticalMsg);
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].text,
              "\"Baumer camera(COL): frames in MonoUnknown are not delivered: the plug-in does "
              "not know how many bytes they take.\"  -  CCameraBaumer::BufferReady");
    EXPECT_EQ(simcam::streamCounters("COL").queued, 8u);
}

TEST_F(Delivery, FrameFieldsAreWrittenBeforeTheHostIsCalled) {
    CCameraBaumer* camera = started("MONO");
    // Preset to 77 so that a status of 0 in the host's copy proves the driver wrote the field for
    // this frame before calling the host.
    camera->m_nFrameStatus = 77;
    // The id is 2^32 + 5 = 4294967301; only its low 32 bits, 5, reach the host.
    ASSERT_TRUE(frameAs(camera, "Mono8", (1ull << 32) + 5));
    const TestHost::Frame frame = host.frames().back();
    EXPECT_EQ(frame.frameId, 5u) << "low 32 bits of the SDK's id";
    EXPECT_EQ(frame.status, 0);
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 48);
    // The host runs on the SDK's delivery thread, not on the test thread that fired the trigger.
    EXPECT_NE(frame.thread, std::this_thread::get_id());
    EXPECT_EQ(frame.head[0], 255);
    EXPECT_EQ(camera->m_nFrameId, 5u) << "fields keep the last frame";
}

TEST_F(Delivery, ImagesAreReleasedThenTheBufferQueuedAfterTheHostReturns) {
    CCameraBaumer* camera = started("COL");
    simcam::setRecording(true);
    std::atomic<std::size_t> mark{0};
    // Marks how many SDK calls were recorded when the host was called; atomic because the delivery
    // thread writes it and this thread reads it.
    host.onFrame = [&](ICameraObject*) { mark = simcam::recordedCalls().size(); };
    ASSERT_TRUE(frameAs(camera, "BayerRG8"));
    host.onFrame = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto calls = simcam::recordedCalls();
    const std::size_t firstRelease = findCall(calls, "Image::Release", mark);
    const std::size_t secondRelease = findCall(calls, "Image::Release", firstRelease + 1);
    const std::size_t queued = findCall(calls, "Buffer::QueueBuffer", mark);
    // The conversion happens before the host call, and the two releases and the requeue happen
    // after it, in the order checked below.
    EXPECT_LT(findCall(calls, "Image::TransformImage"), mark.load());
    ASSERT_LT(firstRelease, secondRelease);
    ASSERT_LT(secondRelease, queued);
    ASSERT_LT(queued, calls.size());
    EXPECT_EQ(calls[firstRelease].object, "BayerRG8") << "source image first";
    EXPECT_EQ(calls[secondRelease].object, "BGR8");
}

TEST_F(Delivery, FailedConversionsReleaseImagesAndKeepThePoolFull) {
    CCameraBaumer* camera = started("COL");
    // With always set, GetBuffer fails on every one of the twenty frames.
    simcam::Failure failure = failOn("Image::GetBuffer");
    failure.always = true;
    simcam::injectFailure(failure);
    simcam::setRecording(true);
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(frameAs(camera, "BayerRG8", static_cast<std::uint64_t>(i)));
    }
    EXPECT_EQ(host.frameCount(), 0u);
    // Three critical lines per failed frame: 20 * 3 = 60.
    EXPECT_EQ(log.lines(QtCriticalMsg).size(), 60u);
    // Two images per frame, the source and the converted one: 20 * 2 = 40 releases.
    EXPECT_EQ(countCalls("Image::Release"), 40) << "both images of every frame";
    simcam::clearFailures();
    // One frame after the failures are cleared shows that all buffers came back to the stream.
    EXPECT_TRUE(frameAs(camera, "BayerRG8")) << "the stream was not starved";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(simcam::streamCounters("COL").queued, 8u);
}

// An image whose release failed is not released again.
TEST_F(Delivery, FailedReleaseIsNotTriedTwice) {
    CCameraBaumer* camera = started("COL");
    simcam::setRecording(true);
    simcam::injectFailure(failOn("Image::Release"));
    ASSERT_TRUE(frameAs(camera, "BayerRG8"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Two images and two Release calls, so the image whose release failed was not released a
    // second time.
    EXPECT_EQ(countCalls("Image::Release"), 2) << "each image once";
    EXPECT_EQ(countCalls("Buffer::QueueBuffer"), 1);
    expectReportOf("BufferReady", "Image::Release");
    EXPECT_NE(log.lines(QtCriticalMsg)[0].function.find("BufferReady"), std::string::npos);
}

// Out of memory while converting: one line, no frame, the buffer goes back.
TEST_F(Delivery, FailureOutsideTheSdkCostsTheFrameNotTheBuffer) {
    CCameraBaumer* camera = started("COL");
    simcam::Failure failure = failOn("ImageProcessor::CreateImage");
    // The injected failure throws std::bad_alloc, which the driver reports with a different line
    // than SDK exceptions.
    failure.kind = simcam::FailureKind::OutOfMemory;
    simcam::injectFailure(failure);
    EXPECT_FALSE(frameAs(camera, "BayerRG8"));
    const auto lines = log.lines(QtCriticalMsg);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Unexpected failure: std::bad_alloc - CCameraBaumer::BufferReady");
    EXPECT_TRUE(frameAs(camera, "BayerRG8"));
    EXPECT_TRUE(eventually([] { return simcam::streamCounters("COL").queued == 8u; }));
}

// Without an image processor only pass-through frames reach the host; the
// others are refused with one line per opening, and their buffers go back.
TEST_F(Delivery, NoImageProcessorRefusesConversionFramesCleanly) {
    // The processor lookup fails while the camera starts, so m_pImageProcessor stays null for the
    // whole test.
    simcam::injectFailure(failOn("ImageProcessor::GetInstance"));
    CCameraBaumer* camera = started("COL");
    EXPECT_EQ(camera->m_pImageProcessor, nullptr);
    log.clear();
    for (int i = 0; i < 10; ++i) {
        // Ten refused BayerRG8 frames give one line in all, since the refusal is reported once per
        // opening.
        EXPECT_FALSE(frameAs(camera, "BayerRG8"));
    }
    EXPECT_TRUE(frameAs(camera, "Mono8"));
    const auto lines = log.lines(QtCriticalMsg);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text,
              "\"Baumer camera(COL): no image processor, frames in BayerRG8 are not "
              "delivered.\"  -  CCameraBaumer::BufferReady");
    EXPECT_TRUE(eventually([] { return simcam::streamCounters("COL").queued == 8u; }));
}

TEST_F(Delivery, FailedRequeueIsReported) {
    CCameraBaumer* camera = started("MONO");
    simcam::injectFailure(failOn("Buffer::QueueBuffer"));
    ASSERT_TRUE(frameAs(camera, "Mono8"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    expectReportOf("BufferReady", "Buffer::QueueBuffer");
    // Three critical lines belong to the single failed requeue; a second requeue attempt would
    // show up as further lines.
    EXPECT_EQ(log.lines(QtCriticalMsg).size(), 3u) << "reported once, not queued twice";
}

TEST_F(Delivery, EveryBufferCirculatesWithNoFrameLost) {
    CCameraBaumer* camera = opened("FAST");
    camera->m_nReqMode = MODE_CONTINUOUS;
    camera->IStartCamera();
    // Waits for 3000 frames with a limit of 30000, long enough for every buffer to circulate many
    // times.
    ASSERT_TRUE(host.waitFrames(3000, 30000));
    camera->IStopCamera();
    std::set<const unsigned char*> seen;
    const auto frames = host.frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        seen.insert(frames[i].data);
        if (i > 0) {
            // Ids rising by exactly one mean no frame was skipped between two deliveries.
            ASSERT_EQ(frames[i].frameId, frames[i - 1].frameId + 1);
        }
    }
    // Mono8 is passed through, so the distinct data pointers are the buffers themselves: all eight
    // are reused.
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_EQ(simcam::streamCounters("FAST").lost, 0u);
}

TEST_F(Delivery, StopFromInsideTheHostCallback) {
    CCameraBaumer* camera = opened("FAST");
    std::promise<void> stopped;
    std::atomic<bool> started{false};
    std::atomic<bool> once{true};
    host.onFrame = [&](ICameraObject* object) {
        // A host stops once its own IStartCamera has returned.
        if (started && once.exchange(false)) {
            object->IStopCamera();
            stopped.set_value();
        }
    };
    camera->m_nReqMode = MODE_CONTINUOUS;
    camera->IStartCamera();
    started = true;
    ASSERT_EQ(stopped.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The stopping call returns once its buffer went back to the stream.
    for (int i = 0; i < 5000 && simcam::streamCounters("FAST").held != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::size_t count = host.frameCount();
    // No frame may arrive in the 30 ms after the stop took effect.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(host.frameCount(), count);
    EXPECT_FALSE(camera->m_bGrabbing);
    EXPECT_EQ(simcam::streamCounters("FAST").queued, 8u);
}

TEST_F(Delivery, BuffersReleasedWhileFramesFlow) {
    CCameraBaumer* camera = opened("FAST");
    camera->m_nReqMode = MODE_CONTINUOUS;
    camera->IStartCamera();
    ASSERT_TRUE(host.waitFrames(100));
    // The buffers are cleared while frames still flow; the call returns 1, and no buffer remains
    // on the device.
    EXPECT_EQ(camera->clearDeviceDataStream(camera->m_pDevice), 1);
    EXPECT_EQ(bufferCount(camera->m_pDevice), 0u);
    const std::size_t count = host.frameCount();
    // With no buffers left, the host count must stay still for 30 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(host.frameCount(), count);
}
