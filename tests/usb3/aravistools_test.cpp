// The emulated camera as clients no one here wrote see it: Aravis's own tools,
// through Aravis's unchanged USB3 Vision code on the stand-in libusb.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "spawnprocess.h"
#include "u3vbus.h"

namespace {

constexpr const char* kSerial = "U3VTOOLS1";

// Runs the tool to its end (killed after timeoutS) and returns what it printed.
std::string run(const std::vector<std::string>& args, int timeoutS) {
    // Standard output and error both go to one file in the test's temporary directory, which is
    // read back whole once the tool has ended or been killed.
    const std::string out = ::testing::TempDir() + "arvtool.out";
    const pid_t pid = spawnProcess(args, out, out);
    if (pid < 0) {
        return "cannot start " + args.front();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutS);
    // Polls every 20 ms; at the deadline the tool is killed and reaped, and whatever it printed by
    // then is still returned.
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream file(out);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class AravisTools : public ::testing::Test {
protected:
    void SetUp() override {
        // With this library path the tools load their libraries from UsbBus::libraryDirectory()
        // ahead of the system's; the 1 replaces any value already set.
        setenv("LD_LIBRARY_PATH", UsbBus::libraryDirectory().c_str(), 1);
        // A 320 x 240 camera at 100 fps is plugged in under kSerial before each test.
        ASSERT_TRUE(bus.plug(kSerial, {"--width", "320", "--height", "240", "--rate", "100"}));
    }
    // The variable is unset after each test, not restored to any value it had before.
    void TearDown() override { unsetenv("LD_LIBRARY_PATH"); }

    UsbBus bus;
};

// Finds the first "name = number" in the tool's output; ~0ull marks a counter that was not
// printed, apart from any count the tests accept.
std::uint64_t counter(const std::string& text, const std::string& name) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(name + R"(\s*=\s*(\d+))"))) {
        return ~0ull;
    }
    return std::stoull(match[1]);
}

}  // namespace

TEST_F(AravisTools, ArvToolListsTheCameraAndReadsAndWritesItsFeatures) {
    const std::string listed = run({"arv-tool-0.8"}, 20);
    EXPECT_NE(listed.find(std::string(kSerial) + " (USB3)"), std::string::npos) << listed;

    const std::string written = run(
        {"arv-tool-0.8", "control", "Width=160", "ExposureTime=2500", "PixelFormat=BayerRG8"}, 20);
    EXPECT_NE(written.find("Width = 160"), std::string::npos) << written;

    const std::string read = run({"arv-tool-0.8", "control", "Width", "Height", "PixelFormat",
                                  "PayloadSize", "ExposureTime", "DeviceSerialNumber"},
                                 20);
    EXPECT_NE(read.find("Width = 160"), std::string::npos) << read;
    EXPECT_NE(read.find("Height = 240"), std::string::npos) << read;
    EXPECT_NE(read.find("PixelFormat = BayerRG8"), std::string::npos) << read;
    EXPECT_NE(read.find("PayloadSize = 38400"), std::string::npos) << read;  // 160 x 240 bytes
    EXPECT_NE(read.find("ExposureTime = 2500"), std::string::npos) << read;
    EXPECT_NE(read.find(std::string("DeviceSerialNumber = ") + kSerial), std::string::npos) << read;

    // A width out of range must not be applied, so the tool must not report it as the value set.
    const std::string refused = run({"arv-tool-0.8", "control", "Width=100000"}, 20);
    EXPECT_EQ(refused.find("Width = 100000"), std::string::npos) << refused;
}

// Aravis reads the stream with one synchronous transfer at a time by
// default, and with many submitted at once in its asynchronous mode.
TEST_F(AravisTools, ArvCameraTestStreamsAtTheSetRateWithoutAnErrorInBothUsbModes) {
    // The name under which arv-camera-test is told to open the camera; it ends in the serial.
    const std::string name = std::string("Baumer-Baumer-") + kSerial + "-" + kSerial;
    for (const char* mode : {"sync", "async"}) {
        SCOPED_TRACE(mode);
        const std::string out = run({"arv-camera-test-0.8", "--name", name, "--frequency", "50",
                                     "--duration", "3", "--usb-mode", mode},
                                    30);
        const std::uint64_t completed = counter(out, "n_completed_buffers");
        ASSERT_NE(completed, ~0ull) << out;
        EXPECT_GE(completed, 120u) << out;  // 3 s at 50 fps, less the start
        // 3 s at 50 fps is 150 frames; 160 leaves a little slack above that.
        EXPECT_LE(completed, 160u) << out;
        EXPECT_EQ(counter(out, "n_failures"), 0u) << out;
        // Any "error" in the output fails the mode, even when every buffer completed.
        EXPECT_EQ(out.find("error"), std::string::npos) << out;
    }
}
