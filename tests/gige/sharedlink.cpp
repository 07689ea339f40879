/*
 * Assembles the test bed. The shaped link is started first. Each camera then gets a simulated
 * camera process and a relay that answers for it at its own address in the switch's namespace,
 * paced at 1 Gbit/s. A driver option names each camera as "baumer " plus its serial.
 */
#include "sharedlink.h"

SharedLinkBed::~SharedLinkBed() {
    // Each camera is torn down in turn: driver, then relay, then its process is killed.
    for (auto& camera : cameras) {
        camera->driver.reset();  // before its camera and relay go
        camera->relay.reset();
        camera->process.stop(SIGKILL);
    }
}

bool SharedLinkBed::start(int count, std::string* why, bool resend,
                          const ShapedLink::Shape& shape) {
    if (!link.start(shape, count, why)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // Serials count from one: GVLINK01, GVLINK02, and so on.
        auto camera = std::make_unique<Camera>("GVLINK0" + std::to_string(i + 1));
        if (!camera->process.start(0, true)) {
            *why = "arv-fake-gv-camera-0.8 did not start";
            // Cameras pushed before a failure stay in the vector, so the destructor still ends
            // them.
            return false;
        }
        GvRelay::Placement placement;
        placement.hostNamespace = link.switchNamespace();
        placement.hostAddress = ShapedLink::cameraAddress(i);
        placement.lineBitsPerSecond = 1e9;
        camera->relay = std::make_unique<GvRelay>(camera->process.pid(),
                                                  GvRelay::Loss{0, 0, resend}, placement);
        if (!camera->relay->start(why)) {
            return false;
        }
        camera->option.strCameraName = QString::fromStdString("baumer " + camera->serial);
        cameras.push_back(std::move(camera));
    }
    return true;
}

bool SharedLinkBed::openAll(int mode, int side, double frameRate) {
    for (auto& camera : cameras) {
        if (!open(*camera, mode, side, frameRate)) {
            return false;
        }
    }
    return true;
}

bool SharedLinkBed::open(Camera& camera, int mode, int side, double frameRate) {
    // Any previous driver is destroyed before its replacement is constructed.
    camera.driver.reset();
    camera.driver = std::make_unique<CCameraBaumer>(&camera.option, &camera.host);
    if (camera.driver->IOpenCamera() != 1) {
        return false;
    }
    BGAPI2::Device* device = camera.driver->m_pDevice;
    device->GetRemoteNode("Width")->SetInt(side);
    device->GetRemoteNode("Height")->SetInt(side);
    device->GetRemoteNode("AcquisitionFrameRate")->SetDouble(frameRate);
    device->GetRemoteNode("GevSCPSPacketSize")->SetInt(8000);
    // Buffers are made at opening, in the size the camera had then.
    camera.driver->ICloseCamera();
    if (camera.driver->IOpenCamera() != 1) {
        return false;
    }
    // The mode is set only after the second opening.
    camera.driver->m_nReqMode = mode;
    return true;
}

void SharedLinkBed::triggerAll() {
    for (auto& camera : cameras) {
        // Cameras without a driver or not grabbing are skipped.
        if (camera->driver && camera->driver->m_bGrabbing) {
            camera->driver->ISendSoftTrigger();
        }
    }
}
