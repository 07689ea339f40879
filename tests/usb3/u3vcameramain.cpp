// qzcam-u3v-camera: one emulated USB3 Vision camera, plugged into the bus
// directory until its process ends.
//   qzcam-u3v-camera --bus DIR --serial S [--usb2] [--width W] [--height H]
//                    [--rate FPS] [--formats Mono8,BayerRG8,...]
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "u3vcameraserver.h"
#include "u3vwire.h"

namespace {

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; std::getline(in, word, ',');) {
        if (!word.empty()) {
            words.push_back(word);
        }
    }
    return words;
}

int usage(const char* problem) {
    std::fprintf(stderr,
                 "qzcam-u3v-camera: %s\nusage: qzcam-u3v-camera --bus DIR --serial S [--usb2] "
                 "[--width W] [--height H] [--rate FPS] [--formats A,B,...]\n",
                 problem);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // A camera outlives no test: it goes with the process that started it,
    // however that ends (and with it the test's output it holds open).
    const pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
        return 1;
    }
    u3v::CameraConfig config;
    std::string bus;
    u3v::Speed speed = u3v::Speed::Super;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--usb2") {
            speed = u3v::Speed::High;
            continue;
        }
        if (i + 1 >= argc) {
            return usage(("missing value for " + option).c_str());
        }
        const std::string value = argv[++i];
        if (option == "--bus") {
            bus = value;
        } else if (option == "--serial") {
            config.identity.serial = value;
        } else if (option == "--width") {
            config.width = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (option == "--height") {
            config.height = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (option == "--rate") {
            config.frameRate = std::strtod(value.c_str(), nullptr);
        } else if (option == "--formats") {
            config.pixelFormats = splitList(value);
        } else {
            return usage(("unknown option " + option).c_str());
        }
    }
    if (bus.empty() || config.pixelFormats.empty() || config.width == 0 || config.height == 0 ||
        !(config.frameRate > 0)) {
        return usage("needs --bus, and a size, rate and formats that are not empty");
    }
    u3v::CameraServer server(config, speed);
    if (!server.serve(u3v::wire::socketPath(bus, config.identity.serial))) {
        std::perror("qzcam-u3v-camera: cannot listen");
        return 1;
    }
    return 0;
}
