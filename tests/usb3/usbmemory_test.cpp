// USB memory below what the stream needs: the kernel fails every stream
// transfer, and Aravis would go on asking in silence. A start says so with
// the fix, and the setup check finds it first. Run in a mount namespace
// whose usbcore shows the limit (usbfs_limit_run.sh).
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "spawnprocess.h"
#include "usb3fixture.h"
#include "usbmemory.h"

namespace {

class UsbMemory : public Usb3 {
protected:
    void SetUp() override {
        if (std::getenv("QZCAM_USBFS_LIMITED") == nullptr) {
            GTEST_SKIP() << "needs a USB memory limit of 1 MB: run it through usbfs_limit_run.sh";
        }
        Usb3::SetUp();
    }
};

}  // namespace

TEST(UsbMemoryProblem, OnlyWhatPassesTheLimitIsOne) {
    using BGAPI2::genicam::usbMemoryProblem;
    EXPECT_EQ(usbMemoryProblem(1u << 20, 1, 1), "");
    EXPECT_EQ(usbMemoryProblem(64u << 20, 3, 0), "");  // no limit
    const std::string problem = usbMemoryProblem((1u << 20) + 1, 2, 1);
    EXPECT_NE(problem.find("2 USB3 Vision streams of this process need 1048577 bytes of USB "
                           "memory in flight, above the 1 MB"),
              std::string::npos)
        << problem;
    EXPECT_NE(problem.find("/sys/module/usbcore/parameters/usbfs_memory_mb"), std::string::npos);
}

// Under a limit of 1 MB a stream's read leaves no room for the control
// channel: opening the camera is refused at once with the fix, which the
// setup check finds first; without the refusal the camera would go silent.
TEST_F(UsbMemory, OpeningAboveTheLimitIsRefusedWithTheFixAndTheSetupCheckFindsIt) {
    const auto before = Clock::now();
    EXPECT_EQ(driver->IOpenCamera(), 0);
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(1));
    EXPECT_FALSE(log.matching(QtCriticalMsg, "1 USB3 Vision stream of this process needs").empty())
        << criticalLines();
    EXPECT_FALSE(log.matching(QtCriticalMsg, "above the 1 MB this machine allows").empty());

    setenv("LD_LIBRARY_PATH", UsbBus::libraryDirectory().c_str(), 1);
    const std::string out = testing::TempDir() + "usb3-memory-check.out";
    const pid_t tool = spawnProcess({QZCAM_GRAB_PATH, "--check"}, out, "/dev/null");
    unsetenv("LD_LIBRARY_PATH");
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    std::ifstream file(out);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("USB memory is limited to 1 MB"), std::string::npos) << text;
}
