// The setup check's decisions on facts handed to it: each fault found with a
// fix that would mend it, and a sound machine left alone.
#include <gtest/gtest.h>

#include "setupcheck.h"

namespace {

constexpr std::uint32_t kIp = 0xC0A80A01;  // 192.168.10.1
// The /24 mask of eth1, which the subnet finding is expected to print as "/24" after eth1's
// address.
constexpr std::uint32_t kMask = 0xFFFFFF00;

// A machine on which checkSetup must find nothing: each test copies it and changes one fact, so
// each finding traces to that one change. Its GigE camera sits ten addresses above eth1's own in
// the same subnet, and the receive buffer maximum of 16 << 20 = 16777216 bytes is above the
// camera's 5013504-byte frame.
SetupFacts soundMachine() {
    SetupFacts facts;
    facts.interfaces = {{"lo", 0x7F000001, 0xFF000000, 65536, 0, true},
                        {"eth1", kIp, kMask, 9000, 2, false}};
    facts.gigeCameras = {{"CAM1", kIp + 10, "eth1", 8000, 5013504}};
    facts.usbCameras = {{"/dev/bus/usb/002/003", "2676:ba02", "700001234", true, 5013504}};
    facts.receiveBufferMax = 16 << 20;
    facts.rawSockets = true;
    facts.usbMemoryMb = 256;
    return facts;
}

// Joins the findings as "problem | fix", one per line, so an empty string means no finding and
// every assertion message shows all findings in full.
std::string all(const std::vector<SetupFinding>& findings) {
    std::string text;
    for (const auto& finding : findings) {
        text += finding.problem.toStdString() + " | " + finding.fix.toStdString() + "\n";
    }
    return text;
}

}  // namespace

TEST(SetupCheck, SoundMachineHasNoFinding) {
    EXPECT_EQ(all(checkSetup(soundMachine())), "");
}

TEST(SetupCheck, ReceiveBufferBelowAFrameIsRaisedToAFrame) {
    SetupFacts facts = soundMachine();
    facts.receiveBufferMax = 212992;  // Debian's default
    const auto findings = checkSetup(facts);
    // Exactly one finding is expected, so a buffer that is too small must not also set off any
    // other check.
    ASSERT_EQ(findings.size(), 1u) << all(findings);
    EXPECT_NE(findings[0].problem.indexOf("5013504 bytes of a frame of camera CAM1"), -1);
    const QString fix = findings[0].fix;
    ASSERT_TRUE(fix.startsWith("sudo sysctl -w net.core.rmem_max=")) << fix.toStdString();
    // section('=', 1) keeps the text after the first '=', the proposed rmem_max, which must hold
    // at least one whole frame.
    EXPECT_GE(fix.section('=', 1).toLongLong(), 5013504);
    // A maximum of exactly one frame clears the finding, so it is raised only when the buffer is
    // below a frame.
    facts.receiveBufferMax = 5013504;
    EXPECT_EQ(all(checkSetup(facts)), "");
}

TEST(SetupCheck, PacketsAboveTheMtuAreNamedWithBothFixes) {
    SetupFacts facts = soundMachine();
    facts.interfaces[1].mtu = 1500;
    const auto findings = checkSetup(facts);
    ASSERT_EQ(findings.size(), 1u) << all(findings);
    EXPECT_NE(findings[0].problem.indexOf("8000-byte packets, above the MTU of eth1 (1500)"), -1);
    // Two ways out are expected in one fix: raise the interface's MTU to the packet size, or lower
    // the camera's packet size to the MTU.
    EXPECT_NE(findings[0].fix.indexOf("sudo ip link set dev eth1 mtu 8000"), -1);
    EXPECT_NE(findings[0].fix.indexOf("GevSCPSPacketSize=1500"), -1);
    // Packets of exactly the MTU clear the finding, so a packet equal to the MTU fits.
    facts.gigeCameras[0].packetSize = 1500;
    EXPECT_EQ(all(checkSetup(facts)), "");
}

TEST(SetupCheck, CameraOnAnotherSubnetGetsAnAddressInItsSubnet) {
    SetupFacts facts = soundMachine();
    facts.gigeCameras[0].address = 0xA9FE0102;  // 169.254.1.2, a link-local camera
    const auto findings = checkSetup(facts);
    ASSERT_EQ(findings.size(), 1u) << all(findings);
    EXPECT_NE(findings[0].problem.indexOf("camera CAM1 at 169.254.1.2 answers on eth1 "
                                          "(192.168.10.1/24) but is not on its subnet"),
              -1)
        << findings[0].problem.toStdString();
    EXPECT_EQ(findings[0].fix.toStdString(), "sudo ip addr add 169.254.1.254/24 dev eth1");
    // The subnet's last host is the camera itself: the one before it.
    facts.gigeCameras[0].address = 0xA9FE01FE;
    EXPECT_EQ(checkSetup(facts)[0].fix.toStdString(), "sudo ip addr add 169.254.1.253/24 dev eth1");
}

TEST(SetupCheck, CameraReachableOnAnyInterfaceIsNotOnAnotherSubnet) {
    SetupFacts facts = soundMachine();
    // A second sighting of the same camera on lo: because it also answers on eth1, where it is in
    // the subnet, nothing is expected.
    SetupFacts::GigECamera elsewhere = facts.gigeCameras[0];
    elsewhere.foundOn = "lo";  // its answer to a broadcast from loopback's address
    facts.gigeCameras.push_back(elsewhere);
    EXPECT_EQ(all(checkSetup(facts)), "");
    // With the eth1 sighting erased, only the lo one is left, and the camera is then reported as
    // answering on lo.
    facts.gigeCameras.erase(facts.gigeCameras.begin());
    EXPECT_NE(all(checkSetup(facts)).find("answers on lo"), std::string::npos);
}

TEST(SetupCheck, StrictReversePathFilterOnACameraNetworkOnly) {
    SetupFacts facts = soundMachine();
    facts.interfaces[0].reversePathFilter = 1;  // loopback: never filtered
    EXPECT_EQ(all(checkSetup(facts)), "");
    // Strict filtering (1) on eth1, where the camera is, gives one finding whose fix sets loose
    // mode 2 for that interface alone.
    facts.interfaces[1].reversePathFilter = 1;
    const auto findings = checkSetup(facts);
    ASSERT_EQ(findings.size(), 1u) << all(findings);
    EXPECT_EQ(findings[0].fix.toStdString(), "sudo sysctl -w net.ipv4.conf.eth1.rp_filter=2");
}

TEST(SetupCheck, SlowReceivePathIsNamedOnlyWhereGigECamerasAre) {
    SetupFacts facts = soundMachine();
    facts.rawSockets = false;
    const auto findings = checkSetup(facts);
    ASSERT_EQ(findings.size(), 1u) << all(findings);
    // Without raw sockets the fix is to grant the binary cap_net_raw; once the GigE cameras are
    // cleared the same fact gives nothing.
    EXPECT_NE(findings[0].fix.indexOf("setcap cap_net_raw+ep"), -1);
    facts.gigeCameras.clear();
    EXPECT_EQ(all(checkSetup(facts)), "");
}

TEST(SetupCheck, UsbDeviceWithoutAccessAndTooLittleUsbMemory) {
    SetupFacts facts = soundMachine();
    facts.usbCameras[0].accessible = false;
    auto findings = checkSetup(facts);
    ASSERT_EQ(findings.size(), 1u) << all(findings);
    // The device is named by its bus path, the file whose access has to change.
    EXPECT_NE(findings[0].problem.indexOf("/dev/bus/usb/002/003"), -1);
    EXPECT_NE(findings[0].fix.indexOf("usermod -aG video"), -1);

    // Aravis keeps a read of a mebibyte in flight per stream, whatever the
    // frame: the kernel's default of 16 MB carries a 5 MB frame.
    facts = soundMachine();
    facts.usbMemoryMb = 16;
    EXPECT_EQ(all(checkSetup(facts)), "");
    facts.usbMemoryMb = 1;  // a mebibyte and the control channel's transfers
    findings = checkSetup(facts);
    ASSERT_EQ(findings.size(), 1u) << all(findings);
    const QString fix = findings[0].fix;
    EXPECT_NE(fix.indexOf("/sys/module/usbcore/parameters/usbfs_memory_mb"), -1);
    // The word after "echo " is the proposed limit in megabytes; shifted by 20 into bytes, it must
    // be above the 1 << 20 of the mebibyte read alone.
    EXPECT_GT(fix.section("echo ", 1).section(' ', 0, 0).toLongLong() << 20, 1 << 20);
    facts.usbMemoryMb = 0;  // no limit
    EXPECT_EQ(all(checkSetup(facts)), "");
    facts.usbMemoryMb = -1;  // usbcore not loaded: the limit is unknown
    EXPECT_EQ(all(checkSetup(facts)), "");
}

TEST(SetupCheck, UsbCameraOnAUsb2PortIsNamedWithTheFix) {
    SetupFacts facts = soundMachine();
    // 5000 Mbit/s, a USB 3 speed, and 0, an unknown speed, both give nothing; only 480 Mbit/s is
    // reported, with the camera named by its serial.
    facts.usbCameras[0].speedMbps = 5000;
    EXPECT_EQ(all(checkSetup(facts)), "");
    facts.usbCameras[0].speedMbps = 0;  // unknown: nothing to say
    EXPECT_EQ(all(checkSetup(facts)), "");
    facts.usbCameras[0].speedMbps = 480;
    const auto findings = checkSetup(facts);
    ASSERT_EQ(findings.size(), 1u) << all(findings);
    EXPECT_NE(findings[0].problem.indexOf("700001234"), -1);
    EXPECT_NE(findings[0].problem.indexOf("480 Mbit/s"), -1);
    EXPECT_NE(findings[0].fix.indexOf("USB 3 port"), -1);
}

// Four cameras of 5013504-byte frames in 8000-byte packets: 630 packets of
// 8038 bytes on the wire, 40.5 Mbit a frame. At 8 fps they need 1.30 Gbit/s
// of a 1 Gbit/s link; at 5 fps 0.81 Gbit/s fits beside the 10 % margin.
TEST(SetupCheck, CamerasNeedingMoreThanTheirLinkAreNamedWithTheNumbers) {
    SetupFacts facts = soundMachine();
    // Only eth1 gets a rate, so lo stays of unknown rate and is not planned.
    facts.interfaces[1].linkBitsPerSecond = 1e9;
    facts.gigeCameras.clear();
    for (int i = 0; i < 4; ++i) {
        // Four cameras on consecutive addresses after the first, all found on eth1 and all at 8
        // fps.
        facts.gigeCameras.push_back({QString("CAM%1").arg(i + 1), kIp + 10 + std::uint32_t(i),
                                     "eth1", 8000, 5013504, 8, 125000000});
    }
    const auto findings = checkSetup(facts);
    // One finding for the link as a whole is expected, not one for each camera.
    ASSERT_EQ(findings.size(), 1u) << all(findings);
    EXPECT_TRUE(findings[0].problem.startsWith(
        "4 cameras need 1.30 Gbit/s on eth1, which carries 1.00 Gbit/s"))
        << findings[0].problem.toStdString();

    for (auto& camera : facts.gigeCameras) {
        camera.frameRate = 5;
    }
    // At 5 fps the load is 81 %, and the 10 % margin leaves a headroom of 100 - 10 - 81 = 9 %, so
    // no finding.
    EXPECT_EQ(all(checkSetup(facts)), "");
    const auto plans = linkPlans(facts);
    ASSERT_EQ(plans.size(), 1u);
    const auto lines = plans[0].describe();
    // Five lines for the link and its four cameras, with the camera lines starting at lines[1].
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("link eth1, 1.00 Gbit/s: 4 cameras, load 81.0 %, headroom 9.0 %", 0),
              0u)
        << lines[0];
    // Each camera needs 40.5 Mbit x 5 ≈ 203 Mbit/s; its share of 225 Mbit/s is a quarter of the 90
    // % of 1 Gbit/s left after the margin, 0.9 / 4 = 22.5 %.
    EXPECT_NE(lines[1].find("camera CAM1: needs 203 Mbit/s, share 225 Mbit/s (22.5 %)"),
              std::string::npos)
        << lines[1];
}

// A link of unknown rate, such as loopback, is not planned.
TEST(SetupCheck, LinksOfUnknownRateAreNotPlanned) {
    SetupFacts facts = soundMachine();
    // Even at 1000 fps nothing is found, because no link in the sound machine has a rate to plan
    // against.
    facts.gigeCameras[0].frameRate = 1000;
    EXPECT_TRUE(linkPlans(facts).empty());
    EXPECT_EQ(all(checkSetup(facts)), "");
}
