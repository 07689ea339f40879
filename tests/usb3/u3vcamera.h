#pragma once

// An emulated USB3 Vision camera: its control model with the standard
// features on their registers, its GenICam file, and a thread that sends
// frames of the SDK's test picture on the stream endpoint in free run or one
// per trigger (software, or a pulse on Line0), each frame's block id written
// into its first pixels. Independent of how a host reaches it.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "u3vcontrol.h"
#include "u3vgenicam.h"
#include "u3vstream.h"

namespace u3v {

struct CameraConfig {
    Identity identity;
    std::vector<std::string> pixelFormats = {"Mono8", "Mono12p", "BayerRG8", "RGB8"};
    std::uint32_t width = 64;
    std::uint32_t height = 48;
    double frameRate = 50.0;
    FeatureLimits limits;
};

class EmulatedCamera {
public:
    explicit EmulatedCamera(const CameraConfig& config);
    ~EmulatedCamera();
    EmulatedCamera(const EmulatedCamera&) = delete;
    EmulatedCamera& operator=(const EmulatedCamera&) = delete;

    // The host's side: one command transfer, its acknowledges.
    std::vector<Bytes> control(const Bytes& command);
    BulkEndpoint& stream() { return m_stream; }

    // Test controls.
    void pulseLine0();
    void makeFramesLate(std::chrono::milliseconds delay);
    void unplug();
    std::uint64_t framesSent() const { return m_sent; }

private:
    void refuseWhatItCannotDo();
    void onAcquisitionStart(std::uint64_t);
    void onAcquisitionStop(std::uint64_t);
    void onTriggerSoftware(std::uint64_t);
    void updatePayload();
    void produce();
    bool waitForFrameDue(std::unique_lock<std::mutex>& lock);
    void sendFrame();
    Bytes sceneFor(const std::string& formatName, std::uint32_t width, std::uint32_t height);
    std::string pixelFormatName();

    const CameraConfig m_config;
    ControlModel m_control;
    BulkEndpoint m_stream{16};
    std::mutex m_mutex;  // the acquisition state below, and the control model
    std::condition_variable m_cv;
    bool m_acquiring = false;
    bool m_ending = false;
    int m_triggers = 0;  // frames asked for by triggers, not yet sent
    std::chrono::milliseconds m_late{0};
    std::chrono::steady_clock::time_point m_nextFrame{};  // in free run
    std::uint64_t m_blockId = 0;
    std::atomic<std::uint64_t> m_sent{0};
    std::string m_sceneKey;  // the producer's own
    Bytes m_scene;
    std::thread m_producer;
};

}  // namespace u3v
