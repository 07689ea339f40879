// Several cameras on one switch port toward the host: triggered together,
// their frames meet in the port's shallow queue.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "eventually.h"
#include "gigefixture.h"
#include "logcapture.h"
#include "sharedlink.h"
#include "spawnprocess.h"

namespace {

struct Totals {
    std::uint64_t begun = 0;  // frames the cameras sent a leader for, so far
    std::uint64_t delivered = 0;
    std::uint64_t incomplete = 0;
    std::uint64_t resent = 0;
};

}  // namespace

class SharedLink : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("QZCAM_CAMERAS", "real", 1); }

    void SetUp() override {
        if (std::getenv("QZCAM_NETNS") == nullptr) {
            GTEST_SKIP() << "needs a private network namespace: run it through netns_run.sh";
        }
        setenv("QZCAM_LINK_RATE", "gige0=1000", 1);
        unsetenv("QZCAM_LINK_PLAN");
    }

    void TearDown() override { unsetenv("QZCAM_LINK_PLAN"); }

    void startCameras(int count) {
        std::string why;
        ASSERT_TRUE(bed.start(count, &why)) << why;
    }

    // Opens every camera in software-trigger mode and starts it.
    void startTriggered(int count, int side = 512) {
        ASSERT_NO_FATAL_FAILURE(startCameras(count));
        ASSERT_NO_FATAL_FAILURE(startAll(side));
    }

    // A new driver for each camera, opened and started.
    void startAll(int side = 512) {
        ASSERT_TRUE(bed.openAll(MODE_SOFT_TRIGGER, side, 20));
        for (auto& camera : bed.cameras) {
            ASSERT_EQ(camera->driver->IStartCamera(), 1);
            ASSERT_TRUE(camera->driver->m_bGrabbing)
                << camera->serial << " did not start: " << criticalLines();
        }
        // The simulated camera looks for a started acquisition every 0.1 s;
        // two triggers before it does would make one frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // Triggers all cameras together, rounds times at 10 Hz, and waits for
    // what they send to arrive.
    Totals triggerRounds(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            bed.triggerAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Totals totals;
        for (auto& camera : bed.cameras) {
            const auto s = camera->stream()->GetStatistics();
            totals.delivered += s.delivered;
            totals.incomplete += s.incomplete;
            totals.resent += s.resentPackets;
            totals.begun += camera->relay->counts().frames;
        }
        std::printf(
            "%zu cameras, %d rounds: delivered %llu, incomplete %llu, resent %llu, port "
            "dropped %llu\n",
            bed.cameras.size(), rounds, (unsigned long long)totals.delivered,
            (unsigned long long)totals.incomplete, (unsigned long long)totals.resent,
            (unsigned long long)bed.link.portDrops());
        return totals;
    }

    // What the plug-in said was wrong, for a failure's message.
    std::string criticalLines() const {
        std::string lines;
        for (const auto& line : log.matching(QtCriticalMsg, "")) {
            lines += line.text + "\n";
        }
        return lines;
    }

    LogCapture log;
    SharedLinkBed bed;
};

class SharedLinkTogether : public SharedLink, public ::testing::WithParamInterface<int> {};

// Two and four cameras triggered together with frames of 1 MiB: without the
// plan the port's queue overflows and frames are damaged or resent; with it
// every frame the cameras began arrives whole. (The simulated camera may fold
// a trigger into the one before it now and then.)
TEST_P(SharedLinkTogether, ThePlanKeepsEveryFrameWholeWhereDefaultsLose) {
    const int count = GetParam();
    setenv("QZCAM_LINK_PLAN", "off", 1);
    ASSERT_NO_FATAL_FAILURE(startTriggered(count, 1024));
    const Totals defaults = triggerRounds(20);
    EXPECT_GT(bed.link.portDrops(), 0u);
    EXPECT_GT(defaults.resent + defaults.incomplete, 0u);

    unsetenv("QZCAM_LINK_PLAN");
    const std::uint64_t dropsBefore = bed.link.portDrops();
    ASSERT_NO_FATAL_FAILURE(startAll(1024));
    const Totals planned = triggerRounds(20);

    // The relays stand in for cameras only to within a wake-up: a packet the
    // port drops now and then is resent, and no frame is damaged.
    const std::uint64_t plannedDrops = bed.link.portDrops() - dropsBefore;
    EXPECT_LE(plannedDrops * 100, dropsBefore) << plannedDrops << " drops with the plan";
    EXPECT_EQ(planned.incomplete, 0u);
    EXPECT_GE(planned.begun - defaults.begun, std::uint64_t(count) * 19);
    EXPECT_EQ(planned.delivered, planned.begun - defaults.begun);
}

INSTANTIATE_TEST_SUITE_P(Cameras, SharedLinkTogether, ::testing::Values(2, 4));

// In free run at one rate the cameras' frames start together too (their
// clocks tick alike): with the plan none is damaged.
TEST_F(SharedLink, FourCamerasInFreeRunAtOneRateLoseNothingWithThePlan) {
    ASSERT_NO_FATAL_FAILURE(startCameras(4));
    ASSERT_TRUE(bed.openAll(MODE_CONTINUOUS, 512, 20));
    for (auto& camera : bed.cameras) {
        camera->driver->IStartCamera();
        ASSERT_TRUE(camera->driver->m_bGrabbing) << criticalLines();
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::uint64_t delivered = 0;
    for (auto& camera : bed.cameras) {
        camera->driver->IStopCamera();
        const auto s = camera->stream()->GetStatistics();
        EXPECT_EQ(s.incomplete, 0u) << camera->serial;
        EXPECT_EQ(s.resentPackets, 0u) << camera->serial;
        delivered += s.delivered;
    }
    EXPECT_GE(delivered, 4u * 50u) << "some 60 frames each in 3 s";
    EXPECT_EQ(bed.link.portDrops(), 0u);
}

namespace {

// The packet delay, in the test camera's 1 GHz ticks, that spaces packets
// of this size to the share given: the wire time at the share less the
// wire time at the camera's 1 Gbit/s.
double expectedDelay(std::int64_t packetSize, double shareBitsPerSecond) {
    const double bits = double(packetSize + 38) * 8;
    return (bits / shareBitsPerSecond - bits / 1e9) * 1e9;
}

}  // namespace

// Equal cameras share the link less its 10 % margin equally; each one that
// stops, closes or is deleted gives its part back to those left, and one
// left alone gets its full line rate.
TEST_F(SharedLink, ACameraLeavingFreesItsShareForTheOthers) {
    ASSERT_NO_FATAL_FAILURE(startTriggered(4));
    SharedLinkBed::Camera& first = *bed.cameras[0];
    const std::int64_t packetSize =
        first.driver->m_pDevice->GetRemoteNode("GevSCPSPacketSize")->GetInt();
    auto delay = [&] { return double(first.relay->counts().packetDelayTicks); };
    EXPECT_NEAR(delay(), expectedDelay(packetSize, 0.9e9 / 4), 2);

    bed.cameras[3]->driver->IStopCamera();
    EXPECT_NEAR(delay(), expectedDelay(packetSize, 0.9e9 / 3), 2);
    bed.cameras[2]->driver->ICloseCamera();
    EXPECT_NEAR(delay(), expectedDelay(packetSize, 0.9e9 / 2), 2);
    bed.cameras[1]->driver.reset();
    EXPECT_EQ(delay(), 0);

    bed.cameras.resize(1);
    const Totals alone = triggerRounds(10);
    EXPECT_EQ(alone.delivered, 10u);
    EXPECT_EQ(alone.incomplete, 0u);
}

// Four 1024x1024 cameras at 30 fps need more than the link less its margin:
// the fourth's start is refused with the numbers, the three keep their
// plan, and once one of them closes the fourth starts.
TEST_F(SharedLink, AStartTheLinkCannotCarryIsRefusedWithTheNumbers) {
    ASSERT_NO_FATAL_FAILURE(startCameras(4));
    ASSERT_TRUE(bed.openAll(MODE_SOFT_TRIGGER, 1024, 30));
    for (int i = 0; i < 3; ++i) {
        bed.cameras[i]->driver->IStartCamera();
        ASSERT_TRUE(bed.cameras[i]->driver->m_bGrabbing) << i << ": " << criticalLines();
    }
    const std::uint32_t threeCameras = bed.cameras[0]->relay->counts().packetDelayTicks;
    bed.cameras[3]->driver->IStartCamera();
    EXPECT_FALSE(bed.cameras[3]->driver->m_bGrabbing);

    // A frame of 1024x1024 in packets of P bytes (P - 36 of them pixels),
    // each P + 38 on the wire, with a leader and trailer of 122 each.
    const std::int64_t size =
        bed.cameras[3]->driver->m_pDevice->GetRemoteNode("GevSCPSPacketSize")->GetInt();
    const std::int64_t packets = (1024 * 1024 + size - 37) / (size - 36);
    const double need = 4 * 30 * double(packets * (size + 38) + 2 * 122) * 8;
    char numbers[128];
    std::snprintf(numbers, sizeof numbers,
                  "4 cameras need %.2f Gbit/s on gige0, which carries 1.00 Gbit/s", need / 1e9);
    EXPECT_FALSE(log.matching(QtCriticalMsg, numbers).empty()) << "no critical line: " << numbers;
    EXPECT_EQ(bed.cameras[0]->relay->counts().packetDelayTicks, threeCameras);

    bed.cameras[0]->driver->ICloseCamera();
    // A start that failed leaves its mode in effect: the host opens anew.
    ASSERT_TRUE(bed.open(*bed.cameras[3], MODE_SOFT_TRIGGER, 1024, 30));
    bed.cameras[3]->driver->IStartCamera();
    EXPECT_TRUE(bed.cameras[3]->driver->m_bGrabbing) << criticalLines();
}

// Alone on its link a camera keeps its full line rate: a delay an earlier
// application left in it is cleared, and its frames arrive whole.
TEST_F(SharedLink, ACameraAloneOnItsLinkIsNotSlowed) {
    ASSERT_NO_FATAL_FAILURE(startCameras(1));
    ASSERT_TRUE(bed.openAll(MODE_SOFT_TRIGGER, 512, 20));
    SharedLinkBed::Camera& camera = *bed.cameras[0];
    camera.driver->m_pDevice->GetRemoteNode("GevSCPD")->SetInt(500);
    ASSERT_EQ(camera.relay->counts().packetDelayTicks, 500u);
    camera.driver->IStartCamera();
    ASSERT_TRUE(camera.driver->m_bGrabbing);
    EXPECT_EQ(camera.relay->counts().packetDelayTicks, 0u);
    const Totals totals = triggerRounds(10);
    EXPECT_EQ(totals.delivered, 10u);
    EXPECT_EQ(totals.incomplete, 0u);
}

// The grab tool ends with its start code and the refusal's numbers: one
// 512x512 camera at 50 fps needs 106 Mbit/s, more than a 100 Mbit/s link.
TEST_F(SharedLink, GrabToolRefusedByTheLinkEndsWithItsStartCodeAndTheNumbers) {
    ASSERT_NO_FATAL_FAILURE(startCameras(1));
    setenv("QZCAM_LINK_RATE", "gige0=100", 1);
    const std::string errors = ::testing::TempDir() + "sharedlink_errors.txt";
    const pid_t tool =
        spawnProcess({QZCAM_GRAB_PATH, "--camera", "baumer GVLINK01", "--frames", "5", "--feature",
                      "AcquisitionFrameRate=50", "--feature", "GevSCPSPacketSize=8000"},
                     "/dev/null", errors);
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    const std::string text = fileText(errors);
    EXPECT_NE(text.find("1 camera needs 106 Mbit/s on gige0, which carries 100 Mbit/s"),
              std::string::npos)
        << text;
}

// The setup check shows the plan of the shared link as the cameras are set.
TEST_F(SharedLink, SetupCheckShowsEachCamerasShareOfTheLink) {
    ASSERT_NO_FATAL_FAILURE(startCameras(2));
    const std::string out = ::testing::TempDir() + "sharedlink_check.txt";
    const pid_t tool = spawnProcess({QZCAM_GRAB_PATH, "--check"}, out, "/dev/null");
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    const std::string text = fileText(out);
    EXPECT_NE(text.find("plan: link gige0, 1.00 Gbit/s: 2 cameras"), std::string::npos) << text;
    for (const char* serial : {"GVLINK01", "GVLINK02"}) {
        EXPECT_NE(text.find(std::string("plan:   camera ") + serial + ": needs"), std::string::npos)
            << text;
    }
}
