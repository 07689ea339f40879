#pragma once

// The test bed's USB3 Vision bus: a directory of its own, where each emulated
// camera is a qzcam-u3v-camera process this object starts, and ends by pid.
// Processes that use the stand-in libusb find the cameras through
// QZCAM_USB_BUS, which plug() sets in this process's environment.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "u3vwire.h"

class UsbBus {
public:
    UsbBus();
    ~UsbBus();
    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;

    // Starts the camera and waits until it answers; false if it did not.
    bool plug(const std::string& serial, const std::vector<std::string>& options = {});
    // Ends the camera's process at once, as pulling the cable does.
    void unplug(const std::string& serial);
    // One of the camera's test controls; false when it did not answer.
    bool control(const std::string& serial, u3v::wire::Op op, std::uint32_t arg = 0);

    const std::string& directory() const { return m_directory; }

    // Where the stand-in libusb-1.0.so.0 is, for LD_LIBRARY_PATH of children.
    static std::string libraryDirectory();

private:
    std::string m_directory;
    std::map<std::string, pid_t> m_cameras;
};
