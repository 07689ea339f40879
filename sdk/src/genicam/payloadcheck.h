#pragma once

#include <cstdint>
#include <string>

namespace BGAPI2 {
namespace genicam {

// Frame buffers larger than this are refused, not attempted: a camera that
// reports a wild size must not make the allocator end the host's process.
constexpr std::int64_t kLargestPayload = std::int64_t{1} << 30;

// What is wrong with the payload size a camera reports for frames of
// width x height in format (empty when nothing is): not positive, too small
// for such a frame, or beyond any real camera's frame.
std::string payloadProblem(std::int64_t payload, std::int64_t width, std::int64_t height,
                           const std::string& format);

}  // namespace genicam
}  // namespace BGAPI2
