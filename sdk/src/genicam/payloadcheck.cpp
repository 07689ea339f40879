/*
 * Checks a camera's reported payload size in order: it must be positive, at most kLargestPayload,
 * and then large enough for the frame its format and dimensions imply.
 */
#include "payloadcheck.h"

#include "../pixelformats.h"

namespace BGAPI2 {
namespace genicam {

std::string payloadProblem(std::int64_t payload, std::int64_t width, std::int64_t height,
                           const std::string& format) {
    const std::string reported =
        "the camera reports a PayloadSize of " + std::to_string(payload) + " bytes";
    if (payload <= 0) {
        return reported + "; no frame fits in that";
    }
    // Exactly kLargestPayload (2^30 bytes) passes; one byte more is refused.
    if (payload > kLargestPayload) {
        return reported + ", more than the " + std::to_string(kLargestPayload) +
               " bytes a frame buffer may take";
    }
    const pixel::FormatInfo* info = pixel::find(format);
    // An unknown format or a non-positive dimension skips the size comparison, so only the bounds
    // above are enforced.
    if (info == nullptr || width <= 0 || height <= 0) {
        return "";
    }
    const std::uint64_t needed = pixel::payloadSize(*info, static_cast<std::uint64_t>(width),
                                                    static_cast<std::uint64_t>(height));
    if (needed > static_cast<std::uint64_t>(payload)) {
        return reported + ", less than the " + std::to_string(needed) + " bytes of a " +
               std::to_string(width) + "x" + std::to_string(height) + " " + format + " frame";
    }
    return "";
}

}  // namespace genicam
}  // namespace BGAPI2
