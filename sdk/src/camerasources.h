#pragma once

#include <string>

namespace BGAPI2 {
namespace Backend {

// Which cameras a system list shows, from QZCAM_CAMERAS: a comma-separated
// choice of "real" (GigE Vision and USB3 Vision through Aravis, or one of
// them alone: "gige", "usb3"), "simulated" (the SDK's own cameras) and
// "aravis-fake" (Aravis's one simulated GigE camera). Unset or empty means
// "real", so an installed package shows the cameras plugged in and nothing
// else.
struct CameraSources {
    bool gige = true;
    bool usb3 = true;
    bool simulated = false;
    bool aravisFake = false;

    bool throughAravis() const { return gige || usb3 || aravisFake; }
};

// Unknown words are left out and named in *unknown (comma-separated); a
// setting with nothing known in it falls back to the default.
CameraSources parseCameraSources(const char* setting, std::string* unknown);

CameraSources cameraSourcesFromEnvironment();

}  // namespace Backend
}  // namespace BGAPI2
