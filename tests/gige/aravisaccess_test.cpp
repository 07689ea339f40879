// Calls into one Aravis device, seen from between the SDK and Aravis: never
// two threads at once, and never a device finalized under a call, also when
// a call is held inside Aravis while the camera is lost and comes back.
#include <thread>

#include "aravisspy.h"
#include "gigefixture.h"

namespace {

class AravisAccess : public GigE {
protected:
    void SetUp() override {
        GigE::SetUp();
        aravisspy::reset();
    }
    void TearDown() override {
        aravisspy::release();
        GigE::TearDown();
    }
};

// Lets the held call go after a while, from a thread of its own, so that the
// test thread can be the one that waits for it.
class ReleaseLater {
public:
    explicit ReleaseLater(int ms)
        : m_thread([ms] {
              std::this_thread::sleep_for(std::chrono::milliseconds(ms));
              aravisspy::release();
          }) {}
    ~ReleaseLater() { m_thread.join(); }

private:
    std::thread m_thread;
};

}  // namespace

// The stop is inside the camera telling it to stop sending while another
// host thread sets the exposure: the write waits for it instead of entering
// the device beside it.
TEST_F(AravisAccess, FeatureWriteWaitsForTheStopInsideTheCamera) {
    openAndStart(MODE_CONTINUOUS, 100);
    aravisspy::holdNext("arv_device_execute_command", "AcquisitionStop");
    std::thread stop([this] { driver->IStopCamera(); });
    ASSERT_TRUE(aravisspy::waitHeld(5000));
    {
        ReleaseLater release(500);
        tagQZ_CAMERA_PROPERTY exposure{PROPERTY_EXPOSURE_TIME, 3000};
        driver->ISetProperty(&exposure);
    }
    stop.join();
    const aravisspy::Report report = aravisspy::report();
    EXPECT_GT(report.calls, 2);
    EXPECT_EQ(report.overlaps, 0);
    EXPECT_FALSE(driver->m_bGrabbing);
}

// Starts and stops beside a thread that triggers and sets the exposure all
// the while: every call into the camera is alone in it.
TEST_F(AravisAccess, TriggersAndFeatureWritesBesideStartAndStopNeverShareTheCamera) {
    openAndStart(MODE_SOFT_TRIGGER);
    std::atomic<bool> done{false};
    std::thread hammer([&] {
        for (int i = 0; !done; ++i) {
            driver->ISendSoftTrigger();
            tagQZ_CAMERA_PROPERTY exposure{PROPERTY_EXPOSURE_TIME, 2000 + 100 * (i % 10)};
            driver->ISetProperty(&exposure);
        }
    });
    for (int i = 0; i < 10; ++i) {
        driver->IStopCamera();
        driver->m_nReqMode = i % 2 == 0 ? MODE_CONTINUOUS : MODE_SOFT_TRIGGER;
        EXPECT_EQ(driver->IStartCamera(), 1);
    }
    done = true;
    hammer.join();
    const aravisspy::Report report = aravisspy::report();
    EXPECT_GT(report.calls, 50);
    EXPECT_EQ(report.overlaps, 0);
}

// A host thread sits inside Aravis (as in its retries on a camera that just
// dropped off) while the camera is lost and comes back: the old device is
// not finalized under it, the call returns, and the camera grabs again.
TEST_F(AravisAccess, CallHeldAcrossALossAndReturnKeepsItsDevice) {
    openAndStart(MODE_CONTINUOUS, 100);
    ASSERT_TRUE(host.waitFrames(10));
    BGAPI2::Device* device = driver->m_pDevice;
    aravisspy::holdNext("arv_device_set_float_feature_value");
    std::thread setter([this] {
        tagQZ_CAMERA_PROPERTY exposure{PROPERTY_EXPOSURE_TIME, 3000};
        driver->ISetProperty(&exposure);
    });
    ASSERT_TRUE(aravisspy::waitHeld(5000));

    camera.stop(SIGKILL);
    EXPECT_TRUE(sawLine(QtCriticalMsg, "Baumer camera(GVTEST01) lost", 5000));
    ASSERT_TRUE(camera.start());
    // Taken back by the SDK: the old connection is gone, the call still held.
    EXPECT_TRUE(eventually([device] { return !device->IsOpen(); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    aravisspy::release();
    setter.join();

    ASSERT_TRUE(sawLine(QtWarningMsg, "Baumer camera(GVTEST01) is back, grabbing again", 10000));
    const std::size_t atReturn = host.frameCount();
    EXPECT_TRUE(host.waitFrames(atReturn + 10, 5000)) << "frames did not resume";
    const aravisspy::Report report = aravisspy::report();
    EXPECT_EQ(report.finalizedUnderCall, 0);
    EXPECT_EQ(report.callsOnFinalized, 0);
    EXPECT_EQ(report.overlaps, 0);
}
