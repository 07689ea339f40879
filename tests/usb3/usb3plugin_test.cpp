// The plug-in end to end on emulated USB3 Vision cameras.
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "framelimitrun.h"
#include "processusage.h"
#include "spawnprocess.h"
#include "u3vdescriptors.h"

#include "usb3fixture.h"

using namespace std::chrono_literals;

// The camera must be listed under the fixture's name before the driver opens it and streams 30
// frames continuously.
TEST_F(Usb3, CameraIsListedOpensAndEachFrameIsTheOneItClaimsToBe) {
    const QList<QString> names = driver->IEnumAvailableCameras();
    ASSERT_TRUE(names.contains(QString("baumer ") + kSerial)) << names.join(", ").toStdString();
    openAndStart(MODE_CONTINUOUS);
    ASSERT_TRUE(host.waitFrames(30));
    driver->IStopCamera();
    const auto frames = host.frames();
    EXPECT_EQ(framesNotTheirOwn(frames), 0);
    // In order; a frame may be skipped for want of a free buffer on a loaded
    // machine, never repeated or handed on out of turn.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // Strictly increasing ids allow gaps but rule out repeats and reordering.
        EXPECT_GT(frames[i].frameId, frames[i - 1].frameId) << "frame " << i;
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
    // The pause gives any surplus frame time to arrive before the count is held to exactly five.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(host.frameCount(), 5u);
    EXPECT_EQ(framesNotTheirOwn(host.frames()), 0);
}

TEST_F(Usb3, ExternalTriggerGivesOneFramePerLine0PulseAndNoneWithout) {
    openAndStart(MODE_EXTERNAL_TRIGGER);
    // With the fixture's --rate 100, free streaming would have produced some 30 frames in these
    // 300 ms, so zero shows the trigger really gates capture.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(host.frameCount(), 0u) << "frames without a pulse";
    for (int i = 0; i < 4; ++i) {
        // Each pulse goes to the camera's process over its control socket and must yield exactly
        // one more frame.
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
    // The loss must be logged within one second; the printed delay is for information only.
    ASSERT_TRUE(sawLine(QtCriticalMsg, std::string("Baumer camera(") + kSerial + ") lost", 1000));
    std::printf("lost reported %.2f s after the unplug\n",
                std::chrono::duration<double>(Clock::now() - pulled).count());
    const auto calls = Clock::now();
    // On a lost camera the trigger must report 0, and the trigger, property set, stop and close
    // together must return in under 500 ms.
    EXPECT_EQ(driver->ISendSoftTrigger(), 0);
    tagQZ_CAMERA_PROPERTY exposure{PROPERTY_EXPOSURE_TIME, 2000};
    driver->ISetProperty(&exposure);
    driver->IStopCamera();
    driver->ICloseCamera();
    EXPECT_LT(Clock::now() - calls, 500ms);
}

TEST_F(Usb3, CameraPluggedInAgainGrabsInTheModeAndExposureTheHostSet) {
    openAndStart(MODE_CONTINUOUS);
    // Set before the unplug, this exposure must be written again to the camera that comes back.
    tagQZ_CAMERA_PROPERTY exposure{PROPERTY_EXPOSURE_TIME, 2500};
    driver->ISetProperty(&exposure);
    ASSERT_TRUE(host.waitFrames(10));
    bus.unplug(kSerial);
    ASSERT_TRUE(sawLine(QtCriticalMsg, std::string("Baumer camera(") + kSerial + ") lost", 1000));
    const std::size_t atLoss = host.frameCount();

    const auto plugged = Clock::now();
    // Plugging the same serial with the same options starts a fresh camera process, which the
    // driver has to find on its own and set up again.
    ASSERT_TRUE(bus.plug(kSerial, cameraOptions()));
    ASSERT_TRUE(sawLine(
        QtWarningMsg, std::string("Baumer camera(") + kSerial + ") is back, grabbing again", 2000));
    std::printf("back %.2f s after the camera was plugged in\n",
                std::chrono::duration<double>(Clock::now() - plugged).count());
    ASSERT_TRUE(host.waitFrames(atLoss + 10, 3000)) << "frames did not resume";
    EXPECT_EQ(feature("ExposureTime")->GetDouble(), 2500.0);
    // TriggerMode Off is what continuous mode needs, so the restored camera is in the host's mode
    // as well as its exposure.
    EXPECT_EQ(std::string(feature("TriggerMode")->GetString()), "Off");
    EXPECT_EQ(driver->m_nCurMode, MODE_CONTINUOUS);
}

TEST_F(Usb3, CameraClaimedElsewhereIsRefusedAtOnceAsInUse) {
    // With argument 1 the camera answers claims as if another host held it.
    ASSERT_TRUE(bus.control(kSerial, u3v::wire::Op::RefuseClaims, 1));
    const auto before = Clock::now();
    EXPECT_EQ(driver->IOpenCamera(), 0);
    EXPECT_LT(Clock::now() - before, 2s);  // a discovery, and no retries
    EXPECT_FALSE(log.matching(QtCriticalMsg, "is in use by another application").empty());
}

TEST_F(Usb3, FrameLimitGivesThatManyFrames) {
    ASSERT_EQ(driver->IOpenCamera(), 1);
    const FrameLimitRun run = runFrameLimitOfFive(driver.get(), host);
    EXPECT_EQ(run.frames.size(), 6u);
    EXPECT_EQ(framesNotTheirOwn(run.frames), 0);
}

TEST_F(Usb3, ExposureWithinTheRangeIsSetAndOutsideItRefused) {
    ASSERT_EQ(driver->IOpenCamera(), 1);
    tagQZ_CAMERA_PROPERTY exposure{PROPERTY_EXPOSURE_TIME, 4000};
    driver->ISetProperty(&exposure);
    EXPECT_EQ(feature("ExposureTime")->GetDouble(), 4000.0);
    // The driver refuses 5 as outside the camera's range, logs an "outside the range" line and
    // leaves 4000 in place.
    tagQZ_CAMERA_PROPERTY tooShort{PROPERTY_EXPOSURE_TIME, 5};
    driver->ISetProperty(&tooShort);
    EXPECT_EQ(feature("ExposureTime")->GetDouble(), 4000.0);
    EXPECT_FALSE(log.matching(QtCriticalMsg, "outside the range").empty());
    // The camera itself refuses what its description would let through.
    EXPECT_THROW(feature("Width")->SetInt(13), BGAPI2::Exceptions::IException);
    EXPECT_EQ(feature("Width")->GetInt(), 64);
}

TEST_F(Usb3, StopCloseAndDeleteWhileFramesFlowAreQuick) {
    // Each round ends differently while frames flow: a stop and then a close, a close alone, then
    // destroying the driver outright; each must take under a second.
    for (int round = 0; round < 3; ++round) {
        openAndStart(MODE_CONTINUOUS);
        // The wait is relative because the host's count keeps growing across rounds.
        ASSERT_TRUE(host.waitFrames(host.frameCount() + 5));
        const auto before = Clock::now();
        if (round == 0) {
            driver->IStopCamera();
            driver->ICloseCamera();
        } else if (round == 1) {
            driver->ICloseCamera();
        } else {
            driver.reset();
        }
        EXPECT_LT(Clock::now() - before, 1s) << "round " << round;
    }
}

TEST_F(Usb3, TwoCamerasStreamApartAndOneUnpluggedLeavesTheOther) {
    // The second camera gets its own host and option, so its frames and callbacks stay apart from
    // the fixture's.
    ASSERT_TRUE(bus.plug("U3VE2E02", cameraOptions()));
    TestHost otherHost;
    tagQZ_CAMERA_OPTION otherOption;
    otherOption.strCameraName = "baumer U3VE2E02";
    CCameraBaumer other(&otherOption, &otherHost);
    openAndStart(MODE_CONTINUOUS);
    ASSERT_EQ(other.IOpenCamera(), 1);
    other.m_nReqMode = MODE_CONTINUOUS;
    ASSERT_EQ(other.IStartCamera(), 1);
    ASSERT_TRUE(host.waitFrames(20));
    ASSERT_TRUE(otherHost.waitFrames(20));
    EXPECT_EQ(framesNotTheirOwn(host.frames()), 0);
    EXPECT_EQ(framesNotTheirOwn(otherHost.frames()), 0);

    bus.unplug("U3VE2E02");
    ASSERT_TRUE(sawLine(QtCriticalMsg, "Baumer camera(U3VE2E02) lost", 1000));
    // The camera left plugged in must deliver 20 more frames within 2 s and never be reported
    // lost.
    const std::size_t going = host.frameCount();
    EXPECT_TRUE(host.waitFrames(going + 20, 2000)) << "the camera left plugged in stopped";
    EXPECT_TRUE(
        log.matching(QtCriticalMsg, std::string("Baumer camera(") + kSerial + ") lost").empty());
    other.ICloseCamera();
}

// Pulling and plugging the cable again and again while the host grabs:
// the process holds no more threads, descriptors or memory for it.
TEST_F(Usb3, TwentyUnplugsAndReplugsLeaveThreadsDescriptorsAndMemoryFlat) {
    openAndStart(MODE_CONTINUOUS);
    ASSERT_TRUE(host.waitFrames(5));
    const std::string lost = std::string("Baumer camera(") + kSerial + ") lost";
    const std::string back = std::string("Baumer camera(") + kSerial + ") is back, grabbing again";
    Usage before;
    long middleKiB = 0;
    // Of 22 cycles the first two are warm-up, so the baseline from cycle 2 covers the 20 measured
    // ones; the memory sample at cycle 12 marks the start of the second half.
    for (int cycle = 0; cycle < 22 && !HasFatalFailure(); ++cycle) {
        if (cycle == 2) {  // the first returns build Aravis's and the SDK's caches
            before = Usage();
        }
        if (cycle == 12) {
            middleKiB = Usage().residentKiB;
        }
        // The log lines are counted before each unplug so that each cycle waits for a new loss and
        // a new return, not for earlier ones.
        const std::size_t losses = log.matching(QtCriticalMsg, lost).size();
        const std::size_t returns = log.matching(QtWarningMsg, back).size();
        bus.unplug(kSerial);
        ASSERT_TRUE(
            eventually([&] { return log.matching(QtCriticalMsg, lost).size() > losses; }, 1000))
            << "cycle " << cycle;
        ASSERT_TRUE(bus.plug(kSerial, cameraOptions()));
        ASSERT_TRUE(
            eventually([&] { return log.matching(QtWarningMsg, back).size() > returns; }, 2000))
            << "cycle " << cycle;
        ASSERT_TRUE(host.waitFrames(host.frameCount() + 5, 2000)) << "cycle " << cycle;
    }
    // Lost cameras' objects go on the reaper thread, a moment after the return.
    const bool flat = eventually(
        [&] {
            const Usage now;
            return now.threads == before.threads && now.descriptors == before.descriptors;
        },
        2000);
    const Usage after;
    EXPECT_TRUE(flat) << "threads " << before.threads << " -> " << after.threads << ", descriptors "
                      << before.descriptors << " -> " << after.descriptors;
    // Memory is compared only where it is measured: the last ten cycles may add under 512 KiB of
    // resident memory.
    if (kMeasuresMemory) {
        EXPECT_LT(after.residentKiB - middleKiB, 512)
            << "resident memory grew from " << middleKiB << " KiB in the second half";
    }
}

// The grab tool, as a user runs it, on a camera another program holds.
TEST_F(Usb3, GrabToolOnACameraInUseEndsWithItsInUseCode) {
    ASSERT_TRUE(bus.control(kSerial, u3v::wire::Op::RefuseClaims, 1));
    // LD_LIBRARY_PATH is set only around the spawn, so the tool finds its libraries in the bus's
    // library directory first while the test process's own environment is restored.
    setenv("LD_LIBRARY_PATH", UsbBus::libraryDirectory().c_str(), 1);
    const std::string errors = testing::TempDir() + "usb3-inuse.err";
    const pid_t tool = spawnProcess(
        {QZCAM_GRAB_PATH, "--camera", std::string("baumer ") + kSerial, "--frames", "1"},
        "/dev/null", errors);
    unsetenv("LD_LIBRARY_PATH");
    ASSERT_GT(tool, 0);
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    ASSERT_TRUE(WIFEXITED(status));
    // The test expects 8 as the tool's in-use exit code, with the matching message on its error
    // stream.
    EXPECT_EQ(WEXITSTATUS(status), 8);
    std::ifstream file(errors);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(std::string("error: camera 'baumer ") + kSerial +
                        "' is in use by another application"),
              std::string::npos)
        << text;
}

// A halted stream endpoint stops every frame while the control channel goes
// on answering; only a reopening clears it. The camera is taken back as
// after an unplug, in the host's mode.
TEST_F(Usb3, StalledStreamEndpointIsClearedAndFramesResume) {
    openAndStart(MODE_CONTINUOUS);
    ASSERT_TRUE(host.waitFrames(5));
    // Stalling the stream-in endpoint halts the frames; recovery is reported with the same "is
    // back" line as a replug.
    ASSERT_TRUE(bus.control(kSerial, u3v::wire::Op::Stall, u3v::kStreamIn));
    const std::size_t atStall = host.frameCount();
    ASSERT_TRUE(sawLine(
        QtWarningMsg, std::string("Baumer camera(") + kSerial + ") is back, grabbing again", 3000))
        << criticalLines();
    EXPECT_TRUE(host.waitFrames(atStall + 20, 2000)) << "frames did not resume";
    EXPECT_EQ(driver->m_nCurMode, MODE_CONTINUOUS);
}

// Frames that come late (a long exposure, a slow sensor read-out) are each
// still the one their trigger asked for, and none is given up.
TEST_F(Usb3, LateFramesArriveEachForItsTrigger) {
    // Each frame is delayed 400 ms; a frame must come no sooner than 350 ms after its trigger, so
    // it cannot be an earlier frame, and within 3 s.
    ASSERT_TRUE(bus.control(kSerial, u3v::wire::Op::MakeLate, 400));
    openAndStart(MODE_SOFT_TRIGGER);
    for (int i = 0; i < 3; ++i) {
        const auto fired = Clock::now();
        ASSERT_EQ(driver->ISendSoftTrigger(), 1);
        ASSERT_TRUE(host.waitFrames(static_cast<std::size_t>(i + 1), 3000)) << "trigger " << i;
        EXPECT_GE(Clock::now() - fired, 350ms);
    }
    EXPECT_EQ(framesNotTheirOwn(host.frames()), 0);
    BGAPI2::DataStream* stream = driver->m_pDevice->GetDataStreams()->begin()->second;
    // Zero incomplete buffers shows that none was given up while the driver waited for a late
    // frame.
    EXPECT_EQ(stream->GetStatistics().incomplete, 0u);
    EXPECT_TRUE(log.matching(QtCriticalMsg, "lost").empty()) << criticalLines();
}

// A trigger mode owes no frames: a long wait for a pulse is not a stall.
TEST_F(Usb3, TriggerModeWaitingLongForAPulseIsLeftAlone) {
    openAndStart(MODE_EXTERNAL_TRIGGER);
    // 2.5 s with no pulse must not be taken as a stall or a lost camera.
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(log.matching(QtCriticalMsg, "lost").empty()) << criticalLines();
    ASSERT_TRUE(bus.control(kSerial, u3v::wire::Op::PulseLine0));
    EXPECT_TRUE(host.waitFrames(1, 2000));
}

// The grab tool's setup check on this bus: what it prints, and its code.
std::string setupCheck(int* code) {
    setenv("LD_LIBRARY_PATH", UsbBus::libraryDirectory().c_str(), 1);
    const std::string out = testing::TempDir() + "usb3-check.out";
    const pid_t tool = spawnProcess({QZCAM_GRAB_PATH, "--check"}, out, "/dev/null");
    unsetenv("LD_LIBRARY_PATH");
    int status = 0;
    waitpid(tool, &status, 0);
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream file(out);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST_F(Usb3, SetupCheckNamesACameraOnAUsb2PortWithTheFix) {
    // A second camera is plugged in at USB 2 speed; exit code 9 and the output must name only it,
    // not the fixture's camera on a USB 3 port.
    ASSERT_TRUE(bus.plug("U3VSLOW01", {"--usb2"}));
    int code = 0;
    const std::string out = setupCheck(&code);
    EXPECT_EQ(code, 9) << out;
    EXPECT_NE(out.find("USB3 Vision camera U3VSLOW01"), std::string::npos) << out;
    EXPECT_NE(out.find("runs at USB 2 speed, 480 Mbit/s"), std::string::npos) << out;
    EXPECT_NE(out.find("plug it into a USB 3 port"), std::string::npos) << out;
    EXPECT_EQ(out.find(std::string("USB3 Vision camera ") + kSerial), std::string::npos)
        << "the camera on a USB 3 port was named too: " << out;
}
