#pragma once

// Several simulated cameras, each in a namespace of its own behind a relay
// that sends as a real camera does, all reaching this namespace through one
// shaped link: a switch port.
#include <memory>
#include <string>
#include <vector>

#include "camerabaumer.h"
#include "fakegvcamera.h"
#include "gvrelay.h"
#include "shapedlink.h"
#include "testhost.h"

class SharedLinkBed {
public:
    struct Camera {
        explicit Camera(const std::string& name) : serial(name), process(name) {}
        std::string serial;
        FakeGvCamera process;
        std::unique_ptr<GvRelay> relay;
        tagQZ_CAMERA_OPTION option;
        TestHost host;
        std::unique_ptr<CCameraBaumer> driver;

        BGAPI2::DataStream* stream() {
            return driver->m_pDevice->GetDataStreams()->begin()->second;
        }
    };

    ~SharedLinkBed();

    // The link first, then each camera and its relay at an address of its
    // own on the switch's side. False with the reason where any cannot be had.
    bool start(int cameras, std::string* why, bool resend = true,
               const ShapedLink::Shape& shape = ShapedLink::Shape());
    // A driver for every camera, opened in this mode at this size and rate.
    bool openAll(int mode, int side, double frameRate);
    // A new driver for this camera, opened so.
    bool open(Camera& camera, int mode, int side, double frameRate);
    // Software triggers to every started camera, one after the other.
    void triggerAll();

    ShapedLink link;
    std::vector<std::unique_ptr<Camera>> cameras;
};
