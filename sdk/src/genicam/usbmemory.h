#pragma once

#include <cstdint>
#include <string>

namespace BGAPI2 {
namespace genicam {

// The kernel keeps the memory of all USB transfers in flight within
// usbfs_memory_mb; a transfer that would pass it fails, and Aravis goes on
// asking in silence. From its making, each Aravis USB3 Vision stream keeps a
// read of a mebibyte in flight (a frame's pieces, or the wait for the next
// leader), and the control channel needs room beside it.
constexpr std::uint64_t kStreamInFlight = 1u << 20;
constexpr std::uint64_t kControlHeadroom = 64u << 10;

// The problem in words with its fix, or empty; limitMb 0: no limit.
std::string usbMemoryProblem(std::uint64_t inFlight, int streams, long limitMb);

// The process's USB3 Vision streams, against this machine's limit.
class UsbMemoryBudget {
public:
    static UsbMemoryBudget& instance();
    // The problem, or empty once the stream is counted.
    std::string reserve(const void* stream);
    void release(const void* stream);
};

}  // namespace genicam
}  // namespace BGAPI2
