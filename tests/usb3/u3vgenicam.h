#pragma once

// The GenICam file of the emulated USB3 Vision camera, written here: the
// standard features a host drives, each backed by a register of the camera.
#include <cstdint>
#include <string>
#include <vector>

#include "u3vcontrol.h"

namespace u3v {

// Where each feature's register lies, from layout::kFeatures on.
namespace feature {
constexpr std::uint64_t kWidth = layout::kFeatures + 0x00;             // 4 bytes
constexpr std::uint64_t kHeight = layout::kFeatures + 0x04;            // 4
constexpr std::uint64_t kPixelFormat = layout::kFeatures + 0x08;       // 4, PFNC code
constexpr std::uint64_t kPayloadSize = layout::kFeatures + 0x0C;       // 4, read only
constexpr std::uint64_t kExposureTime = layout::kFeatures + 0x10;      // 8, double, µs
constexpr std::uint64_t kFrameRate = layout::kFeatures + 0x18;         // 8, double, Hz
constexpr std::uint64_t kAcquisitionStart = layout::kFeatures + 0x20;  // 4, write 1
constexpr std::uint64_t kAcquisitionStop = layout::kFeatures + 0x24;
constexpr std::uint64_t kAcquisitionAbort = layout::kFeatures + 0x28;
constexpr std::uint64_t kTriggerMode = layout::kFeatures + 0x2C;      // 0 Off, 1 On
constexpr std::uint64_t kTriggerSource = layout::kFeatures + 0x30;    // 0 Line0, 1 Software
constexpr std::uint64_t kTriggerSoftware = layout::kFeatures + 0x34;  // write 1
}  // namespace feature

struct PixelFormatEntry {
    std::string name;
    std::uint32_t code;  // PFNC
};

struct FeatureLimits {
    std::uint32_t maxWidth = 1280;
    std::uint32_t maxHeight = 1024;
    double minExposure = 20.0;
    double maxExposure = 1000000.0;
    double maxFrameRate = 200.0;
};

// The PFNC code of a name this camera may offer; 0 for one it cannot.
std::uint32_t pfncCode(const std::string& name);

std::string genicamFile(const Identity& identity, const std::vector<PixelFormatEntry>& formats,
                        const FeatureLimits& limits);

}  // namespace u3v
