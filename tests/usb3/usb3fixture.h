#pragma once

// The driver on emulated USB3 Vision cameras, through Aravis's USB code and
// the stand-in libusb this test program is linked with (so Aravis binds to it).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "camerabaumer.h"
#include "eventually.h"
#include "logcapture.h"
#include "testhost.h"
#include "u3vbus.h"

using Clock = std::chrono::steady_clock;

class Usb3 : public ::testing::Test {
protected:
    static constexpr const char* kSerial = "U3VE2E01";

    static void SetUpTestSuite() { setenv("QZCAM_CAMERAS", "usb3", 1); }

    void SetUp() override {
        ASSERT_TRUE(bus.plug(kSerial, cameraOptions()));
        option.strCameraName = QString("baumer ") + kSerial;
        driver = std::make_unique<CCameraBaumer>(&option, &host);
    }

    void TearDown() override { driver.reset(); }

    virtual std::vector<std::string> cameraOptions() const {
        return {"--width", "64", "--height", "48", "--rate", "100"};
    }

    void openAndStart(int mode) {
        ASSERT_EQ(driver->IOpenCamera(), 1);
        driver->m_nReqMode = mode;
        driver->m_nCurMode = 0;  // a closing keeps the mode in effect; set it up again
        ASSERT_EQ(driver->IStartCamera(), 1);
        ASSERT_TRUE(driver->m_bGrabbing);
    }

    BGAPI2::Node* feature(const char* name) { return driver->m_pDevice->GetRemoteNode(name); }

    bool sawLine(QtMsgType type, const std::string& fragment, int timeoutMs) {
        return eventually([&] { return !log.matching(type, fragment).empty(); }, timeoutMs);
    }

    // Frames whose first bytes do not carry their own block id: stale,
    // mixed up or torn buffers.
    static int framesNotTheirOwn(const std::vector<TestHost::Frame>& frames) {
        int wrong = 0;
        for (const TestHost::Frame& frame : frames) {
            std::uint64_t stamped = 0;
            for (int i = 7; i >= 0; --i) {
                stamped = stamped << 8 | frame.head.at(static_cast<std::size_t>(i));
            }
            wrong += (stamped & 0xFFFFFFFFu) != frame.frameId ? 1 : 0;
        }
        return wrong;
    }

    std::string criticalLines() const {
        std::string text;
        for (const LogCapture::Line& line : log.lines(QtCriticalMsg)) {
            text += line.text + "\n";
        }
        return text;
    }

    UsbBus bus;
    LogCapture log;
    tagQZ_CAMERA_OPTION option;
    TestHost host;
    std::unique_ptr<CCameraBaumer> driver;
};
