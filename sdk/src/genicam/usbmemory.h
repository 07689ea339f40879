#pragma once

#include <arv.h>

#include <cstdint>
#include <string>

namespace BGAPI2 {
namespace genicam {

// The kernel keeps the memory of all USB transfers in flight within
// usbfs_memory_mb; a transfer that would pass it fails, and Aravis's stream
// goes on asking in silence. Each grabbing USB3 Vision stream keeps one
// transfer in flight, of at most a mebibyte (Aravis's largest).
constexpr std::uint64_t kLargestStreamTransfer = 1u << 20;
// Left for the control channels' commands and acknowledges beside them.
constexpr std::uint64_t kControlHeadroom = 64u << 10;

// What a camera's stream keeps in flight, from its streaming registers.
std::uint64_t usbStreamTransfer(ArvDevice* device);

// The problem in words with its fix, or empty; limitMb 0: no limit.
std::string usbMemoryProblem(std::uint64_t inFlight, int streams, long limitMb);

// The process's grabbing USB3 Vision streams and what they keep in flight.
// A stream that would take them above this machine's limit is refused.
class UsbMemoryBudget {
public:
    static UsbMemoryBudget& instance();
    // The problem, or empty once the stream is counted with its transfer.
    std::string reserve(const void* stream, std::uint64_t transfer);
    void release(const void* stream);
};

}  // namespace genicam
}  // namespace BGAPI2
