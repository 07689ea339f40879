#pragma once

#include <string>

namespace BGAPI2 {
namespace Backend {

// Which cameras a system list shows, from QZCAM_CAMERAS: a comma-separated
// choice of "real" (GigE Vision and USB3 Vision through Aravis), "simulated"
// (the SDK's own cameras) and "aravis-fake" (Aravis's one simulated GigE
// camera instead of real ones; beside "real" it is left out). Unset or empty means "real", so an
// installed package shows the cameras plugged in and nothing else.
struct CameraSources {
    bool real = true;
    bool simulated = false;
    bool aravisFake = false;
};

// Unknown words are left out and named in *unknown (comma-separated); a
// setting with nothing known in it falls back to the default.
CameraSources parseCameraSources(const char* setting, std::string* unknown);

CameraSources cameraSourcesFromEnvironment();

}  // namespace Backend
}  // namespace BGAPI2
