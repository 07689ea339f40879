/*
 * Tracks the USB memory that this process's streams keep in flight against the kernel's usbfs
 * limit. reserve adds up every other registered stream plus this one and the control headroom, and
 * records the stream only when the total fits; release forgets it. A file-scope mutex guards the
 * shared map.
 */
#include "usbmemory.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

namespace BGAPI2 {
namespace genicam {
namespace {

constexpr const char* kLimitPath = "/sys/module/usbcore/parameters/usbfs_memory_mb";

std::mutex g_mutex;
std::map<const void*, std::uint64_t> g_inFlight;  // by stream

long limitOfThisMachine() {
    std::FILE* file = std::fopen(kLimitPath, "r");
    long megabytes = 0;
    if (file != nullptr) {
        if (std::fscanf(file, "%ld", &megabytes) != 1) {
            // A missing file or unparsable content yields 0, which usbMemoryProblem treats as no
            // limit.
            megabytes = 0;
        }
        std::fclose(file);
    }
    return megabytes;
}

}  // namespace

std::string usbMemoryProblem(std::uint64_t inFlight, int streams, long limitMb) {
    // The limit is compared in bytes: 16 MB is 16777216 bytes, so one stream plus headroom
    // (1114112 bytes) fits.
    if (limitMb <= 0 || inFlight <= static_cast<std::uint64_t>(limitMb) << 20) {
        return {};
    }
    // Rounds up to whole mebibytes, and the suggested setting is never below 256, so a need of 17
    // MiB still suggests 256.
    const std::uint64_t neededMb = (inFlight + (1u << 20) - 1) >> 20;
    return std::to_string(streams) + " USB3 Vision stream" + (streams == 1 ? "" : "s") +
           " of this process " + (streams == 1 ? "needs " : "need ") + std::to_string(inFlight) +
           " bytes of USB memory in flight, above the " + std::to_string(limitMb) +
           " MB this machine allows (usbfs_memory_mb); raise it: sudo sh -c 'echo " +
           std::to_string(std::max<std::uint64_t>(neededMb, 256)) + " > " + kLimitPath + "'";
}

UsbMemoryBudget& UsbMemoryBudget::instance() {
    static UsbMemoryBudget budget;
    return budget;
}

std::string UsbMemoryBudget::reserve(const void* stream) {
    const long limit = limitOfThisMachine();
    std::lock_guard<std::mutex> lock(g_mutex);
    std::uint64_t inFlight = kStreamInFlight + kControlHeadroom;
    for (const auto& other : g_inFlight) {
        // Skipping the stream's own entry keeps a repeated reserve from counting it twice.
        inFlight += other.first != stream ? other.second : 0;
    }
    // Counts this stream even when it is not yet registered; the count is used only in the
    // message.
    const int streams = static_cast<int>(g_inFlight.size() + (g_inFlight.count(stream) ? 0 : 1));
    std::string problem = usbMemoryProblem(inFlight, streams, limit);
    if (problem.empty()) {
        g_inFlight[stream] = kStreamInFlight;
    }
    return problem;
}

void UsbMemoryBudget::release(const void* stream) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_inFlight.erase(stream);
}

}  // namespace genicam
}  // namespace BGAPI2
