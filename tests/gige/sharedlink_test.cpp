// Several cameras on one switch port toward the host: triggered together,
// their frames meet in the port's shallow queue.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "eventually.h"
#include "logcapture.h"
#include "sharedlink.h"

namespace {

struct Totals {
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

    // Opens every camera at 512x512 in software-trigger mode and starts it.
    void startTriggered(int count) {
        ASSERT_NO_FATAL_FAILURE(startCameras(count));
        ASSERT_NO_FATAL_FAILURE(startAll());
    }

    // A new driver for each camera, opened and started.
    void startAll() {
        ASSERT_TRUE(bed.openAll(MODE_SOFT_TRIGGER, 512, 20));
        for (auto& camera : bed.cameras) {
            ASSERT_EQ(camera->driver->IStartCamera(), 1);
            ASSERT_TRUE(camera->driver->m_bGrabbing) << camera->serial << " did not start";
        }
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
        }
        std::printf(
            "%zu cameras, %d rounds: delivered %llu, incomplete %llu, resent %llu, port "
            "dropped %llu\n",
            bed.cameras.size(), rounds, (unsigned long long)totals.delivered,
            (unsigned long long)totals.incomplete, (unsigned long long)totals.resent,
            (unsigned long long)bed.link.portDrops());
        return totals;
    }

    LogCapture log;
    SharedLinkBed bed;
};

class SharedLinkTogether : public SharedLink, public ::testing::WithParamInterface<int> {};

// Two and four cameras triggered together: without the plan the port's queue
// overflows and frames are damaged or resent; with it every frame arrives
// whole with no packet resent.
TEST_P(SharedLinkTogether, ThePlanKeepsEveryFrameWholeWhereDefaultsLose) {
    const int count = GetParam();
    setenv("QZCAM_LINK_PLAN", "off", 1);
    ASSERT_NO_FATAL_FAILURE(startTriggered(count));
    const Totals defaults = triggerRounds(20);
    EXPECT_GT(bed.link.portDrops(), 0u);
    EXPECT_GT(defaults.resent + defaults.incomplete, 0u);

    unsetenv("QZCAM_LINK_PLAN");
    const std::uint64_t dropsBefore = bed.link.portDrops();
    ASSERT_NO_FATAL_FAILURE(startAll());
    const Totals planned = triggerRounds(20);

    EXPECT_EQ(bed.link.portDrops(), dropsBefore);
    EXPECT_EQ(planned.incomplete, 0u);
    EXPECT_EQ(planned.resent, 0u);
    EXPECT_EQ(planned.delivered, std::uint64_t(count) * 20);
}

INSTANTIATE_TEST_SUITE_P(Cameras, SharedLinkTogether, ::testing::Values(2, 4));
