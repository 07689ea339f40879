// The link plan's arithmetic: shares that fit the link, delays in the
// camera's ticks, and the refusal's numbers.
#include "linkplan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// 512x512 Mono8 in 8000-byte packets on a 1 Gbit/s camera with a 1 GHz clock.
qzcam::StreamLoad camera(const std::string& name, double framesPerSecond,
                         std::uint64_t payload = 512 * 512) {
    qzcam::StreamLoad load;
    load.camera = name;
    load.packetSize = 8000;
    load.payload = payload;
    load.framesPerSecond = framesPerSecond;
    load.tickHz = 1000000000;
    return load;
}

// The time between two packets' starts at the delay planned.
double packetSpacing(const qzcam::StreamLoad& load, std::uint32_t ticks) {
    return (load.packetSize + 38) * 8 / load.lineBitsPerSecond + double(ticks) / load.tickHz;
}

}  // namespace

TEST(LinkPlan, AFrameOnTheWireCostsItsPacketsWithTheirHeaders) {
    const qzcam::StreamLoad load = camera("A", 10);
    const double packets = std::ceil(512.0 * 512 / (8000 - 36));  // 33
    EXPECT_NEAR(qzcam::wireBitsPerFrame(load), packets * 8038 * 8, 2000);
    EXPECT_GT(qzcam::wireBitsPerFrame(load), 512 * 512 * 8);
    qzcam::StreamLoad tooSmall = load;
    tooSmall.packetSize = 20;
    EXPECT_EQ(qzcam::wireBitsPerFrame(tooSmall), 0);
}

// Cameras sent at once never send faster together than the link less its
// margin, and each gets what its frames need in proportion.
TEST(LinkPlan, SharesFollowNeedsAndTogetherFitTheLink) {
    const std::vector<qzcam::StreamLoad> loads{camera("A", 20), camera("B", 20), camera("C", 40),
                                               camera("D", 20, 1024 * 1024)};
    const qzcam::LinkPlan plan = qzcam::planLink("eth1", 1e9, loads);
    ASSERT_EQ(plan.streams.size(), 4u);
    ASSERT_TRUE(plan.fits());
    double paced = 0;
    for (std::size_t i = 0; i < loads.size(); ++i) {
        const double rate = (loads[i].packetSize + 38) * 8 /
                            packetSpacing(loads[i], plan.streams[i].packetDelayTicks);
        EXPECT_LE(rate, plan.streams[i].shareBitsPerSecond * 1.0001) << loads[i].camera;
        EXPECT_GE(rate, plan.streams[i].shareBitsPerSecond * 0.999) << loads[i].camera;
        paced += rate;
    }
    EXPECT_LE(paced, 0.9e9 * 1.0001);
    EXPECT_NEAR(plan.streams[2].shareBitsPerSecond, 2 * plan.streams[0].shareBitsPerSecond, 1e3);
    EXPECT_NEAR(plan.streams[3].shareBitsPerSecond, 4 * plan.streams[0].shareBitsPerSecond,
                0.01 * plan.streams[3].shareBitsPerSecond);
    // Each frame still leaves within its period.
    for (std::size_t i = 0; i < loads.size(); ++i) {
        EXPECT_LT(qzcam::wireBitsPerFrame(loads[i]) / plan.streams[i].shareBitsPerSecond,
                  1 / loads[i].framesPerSecond);
    }
}

TEST(LinkPlan, ACameraAloneIsHeldBackOnlyByASlowerLink) {
    const qzcam::LinkPlan alone = qzcam::planLink("eth1", 1e9, {camera("A", 20)});
    EXPECT_EQ(alone.streams.at(0).packetDelayTicks, 0u);
    qzcam::StreamLoad tenGig = camera("B", 20);
    tenGig.lineBitsPerSecond = 10e9;
    const qzcam::LinkPlan slower = qzcam::planLink("eth1", 1e9, {tenGig});
    EXPECT_NEAR(packetSpacing(tenGig, slower.streams.at(0).packetDelayTicks), 8038 * 8 / 1e9, 1e-8);
}

// A camera whose rate is not known weighs as the fastest one and needs
// nothing it can be refused for; a clock of 125 MHz gives delays in its ticks.
TEST(LinkPlan, UnknownRatesAndOtherClocks) {
    qzcam::StreamLoad unknown = camera("A", 0);
    qzcam::StreamLoad slowClock = camera("B", 30);
    slowClock.tickHz = 125000000;
    const qzcam::LinkPlan plan = qzcam::planLink("eth1", 1e9, {unknown, slowClock});
    EXPECT_NEAR(plan.streams[0].shareBitsPerSecond, plan.streams[1].shareBitsPerSecond, 1e3);
    EXPECT_EQ(plan.streams[0].needBitsPerSecond, 0);
    EXPECT_NEAR(packetSpacing(slowClock, plan.streams[1].packetDelayTicks),
                8038 * 8 / plan.streams[1].shareBitsPerSecond, 2.0 / 125000000);
}

TEST(LinkPlan, TooMuchIsRefusedWithTheNumbers) {
    // 1024x1024: 132 packets of 8038 bytes on the wire, with leader and
    // trailer 8490080 bits a frame; at 35.6 fps four need 1.209 Gbit/s.
    const std::vector<qzcam::StreamLoad> loads(4, camera("A", 35.6, 1024 * 1024));
    const qzcam::LinkPlan plan = qzcam::planLink("eth1", 1e9, loads);
    EXPECT_FALSE(plan.fits());
    EXPECT_EQ(
        plan.refusal().rfind("4 cameras need 1.21 Gbit/s on eth1, which carries 1.00 Gbit/s", 0),
        0u)
        << plan.refusal();
    // 512x512: 33 packets, 2123984 bits a frame; 106.2 Mbit/s at 50 fps.
    const qzcam::LinkPlan slow = qzcam::planLink("eth2", 100e6, {camera("B", 50)});
    EXPECT_FALSE(slow.fits());
    EXPECT_EQ(
        slow.refusal().rfind("1 camera needs 106 Mbit/s on eth2, which carries 100 Mbit/s", 0), 0u)
        << slow.refusal();
    // Within the link but past the margin is refused too, and says why.
    const qzcam::LinkPlan tight = qzcam::planLink("eth3", 110e6, {camera("B", 50)});
    EXPECT_FALSE(tight.fits());
    EXPECT_NE(tight.refusal().find("90 %"), std::string::npos) << tight.refusal();
}

TEST(LinkPlan, TheRateOfALinkIsTheUsersWhereSet) {
    EXPECT_EQ(qzcam::linkBitsPerSecond("eth1", "eth0=100,eth1=250"), 250e6);
    EXPECT_EQ(qzcam::linkBitsPerSecond("eth2", "eth0=100,1000"), 1000e6);
    EXPECT_EQ(qzcam::linkBitsPerSecond("eth0", "eth0=100,1000"), 100e6);
    // Nonsense is passed over; loopback has no link speed to read.
    EXPECT_EQ(qzcam::linkBitsPerSecond("lo", "lo=fast,=,eth0=-5"), 0);
    EXPECT_EQ(qzcam::linkBitsPerSecond("lo", nullptr), 0);
}
