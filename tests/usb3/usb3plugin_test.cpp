// The plug-in end to end on emulated USB3 Vision cameras.
#include <thread>

#include "usb3fixture.h"

using namespace std::chrono_literals;

TEST_F(Usb3, CameraIsListedOpensAndEachFrameIsTheOneItClaimsToBe) {
    const QList<QString> names = driver->IEnumAvailableCameras();
    ASSERT_TRUE(names.contains(QString("baumer ") + kSerial)) << names.join(", ").toStdString();
    openAndStart(MODE_CONTINUOUS);
    ASSERT_TRUE(host.waitFrames(30));
    driver->IStopCamera();
    const auto frames = host.frames();
    EXPECT_EQ(framesNotTheirOwn(frames), 0);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].frameId, frames[i - 1].frameId + 1) << "frame " << i;
    }
    EXPECT_EQ(frames.front().width, 64);
    EXPECT_EQ(frames.front().height, 48);
}

TEST_F(Usb3, SoftwareTriggerGivesOneFramePerTrigger) {
    openAndStart(MODE_SOFT_TRIGGER);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(driver->ISendSoftTrigger(), 1);
        ASSERT_TRUE(host.waitFrames(static_cast<std::size_t>(i + 1), 2000)) << "trigger " << i;
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(host.frameCount(), 5u);
    EXPECT_EQ(framesNotTheirOwn(host.frames()), 0);
}

TEST_F(Usb3, ExternalTriggerGivesOneFramePerLine0PulseAndNoneWithout) {
    openAndStart(MODE_EXTERNAL_TRIGGER);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(host.frameCount(), 0u) << "frames without a pulse";
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(bus.control(kSerial, u3v::wire::Op::PulseLine0));
        ASSERT_TRUE(host.waitFrames(static_cast<std::size_t>(i + 1), 2000)) << "pulse " << i;
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(host.frameCount(), 4u);
}

TEST_F(Usb3, UnpluggedCameraIsReportedAtOnceAndHostCallsReturn) {
    openAndStart(MODE_CONTINUOUS);
    ASSERT_TRUE(host.waitFrames(10));
    const auto pulled = Clock::now();
    bus.unplug(kSerial);
    ASSERT_TRUE(sawLine(QtCriticalMsg, std::string("Baumer camera(") + kSerial + ") lost", 1000));
    std::printf("lost reported %.2f s after the unplug\n",
                std::chrono::duration<double>(Clock::now() - pulled).count());
    const auto calls = Clock::now();
    EXPECT_EQ(driver->ISendSoftTrigger(), 0);
    tagQZ_CAMERA_PROPERTY exposure{PROPERTY_EXPOSURE_TIME, 2000};
    driver->ISetProperty(&exposure);
    driver->IStopCamera();
    driver->ICloseCamera();
    EXPECT_LT(Clock::now() - calls, 500ms);
}

TEST_F(Usb3, CameraPluggedInAgainGrabsInTheModeAndExposureTheHostSet) {
    openAndStart(MODE_CONTINUOUS);
    tagQZ_CAMERA_PROPERTY exposure{PROPERTY_EXPOSURE_TIME, 2500};
    driver->ISetProperty(&exposure);
    ASSERT_TRUE(host.waitFrames(10));
    bus.unplug(kSerial);
    ASSERT_TRUE(sawLine(QtCriticalMsg, std::string("Baumer camera(") + kSerial + ") lost", 1000));
    const std::size_t atLoss = host.frameCount();

    const auto plugged = Clock::now();
    ASSERT_TRUE(bus.plug(kSerial, cameraOptions()));
    ASSERT_TRUE(sawLine(
        QtWarningMsg, std::string("Baumer camera(") + kSerial + ") is back, grabbing again", 2000));
    std::printf("back %.2f s after the camera was plugged in\n",
                std::chrono::duration<double>(Clock::now() - plugged).count());
    ASSERT_TRUE(host.waitFrames(atLoss + 10, 3000)) << "frames did not resume";
    EXPECT_EQ(feature("ExposureTime")->GetDouble(), 2500.0);
    EXPECT_EQ(std::string(feature("TriggerMode")->GetString()), "Off");
    EXPECT_EQ(driver->m_nCurMode, MODE_CONTINUOUS);
}

TEST_F(Usb3, CameraClaimedElsewhereIsRefusedAtOnceAsInUse) {
    ASSERT_TRUE(bus.control(kSerial, u3v::wire::Op::RefuseClaims, 1));
    const auto before = Clock::now();
    EXPECT_EQ(driver->IOpenCamera(), 0);
    EXPECT_LT(Clock::now() - before, 2s);  // a discovery, and no retries
    EXPECT_FALSE(log.matching(QtCriticalMsg, "is in use by another application").empty());
}
