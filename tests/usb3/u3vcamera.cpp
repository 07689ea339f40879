/*
 * Emulates a camera. The constructor registers each feature register with write handlers that
 * recompute the payload or change acquisition and trigger state, sets the initial values and
 * starts a producer thread. control() applies host commands under m_mutex and wakes the producer.
 * The producer waits in waitForFrameDue for a free-run period or a counted trigger, then sends
 * leader, payload and trailer on the stream endpoint outside the lock. The destructor and unplug
 * wake the producer and unplug the endpoint, so a blocked send returns.
 */
#include "u3vcamera.h"

#include <algorithm>
#include <cstring>

#include "pixelformats.h"
#include "simulation/pattern.h"

namespace u3v {
namespace {

// The 8-byte registers hold doubles as raw bits. memcpy moves them between the two types without
// reinterpreting through pointers.
std::uint64_t doubleBits(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double bitsDouble(std::uint64_t bits) {
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::vector<PixelFormatEntry> entriesOf(const std::vector<std::string>& names) {
    std::vector<PixelFormatEntry> entries;
    for (const std::string& name : names) {
        entries.push_back({name, pfncCode(name)});
    }
    return entries;
}

}  // namespace

EmulatedCamera::EmulatedCamera(const CameraConfig& config)
    : m_config(config),
      m_control(config.identity,
                genicamFile(config.identity, entriesOf(config.pixelFormats), config.limits),
                false) {
    // Binds a member handler to this, so it can be given as a register's write callback.
    const auto write = [this](void (EmulatedCamera::*handler)(std::uint64_t)) {
        return [this, handler](std::uint64_t value) { (this->*handler)(value); };
    };
    // The written value is ignored; updatePayload reads width, height and format back from the
    // model.
    m_control.addRegister(feature::kWidth, 4, true, [this](std::uint64_t) { updatePayload(); });
    m_control.addRegister(feature::kHeight, 4, true, [this](std::uint64_t) { updatePayload(); });
    m_control.addRegister(feature::kPixelFormat, 4, true,
                          [this](std::uint64_t) { updatePayload(); });
    m_control.addRegister(feature::kPayloadSize, 4, false);
    m_control.addRegister(feature::kExposureTime, 8, true);
    m_control.addRegister(feature::kFrameRate, 8, true);
    m_control.addRegister(feature::kAcquisitionStart, 4, true,
                          write(&EmulatedCamera::onAcquisitionStart));
    m_control.addRegister(feature::kAcquisitionStop, 4, true,
                          write(&EmulatedCamera::onAcquisitionStop));
    // Abort shares the stop handler: both clear acquiring and the pending trigger count.
    m_control.addRegister(feature::kAcquisitionAbort, 4, true,
                          write(&EmulatedCamera::onAcquisitionStop));
    m_control.addRegister(feature::kTriggerMode, 4, true);
    m_control.addRegister(feature::kTriggerSource, 4, true);
    m_control.addRegister(feature::kTriggerSoftware, 4, true,
                          write(&EmulatedCamera::onTriggerSoftware));
    m_control.setValue(feature::kWidth, 4, config.width);
    m_control.setValue(feature::kHeight, 4, config.height);
    refuseWhatItCannotDo();
    // front() needs at least one configured pixel format.
    m_control.setValue(feature::kPixelFormat, 4, pfncCode(config.pixelFormats.front()));
    m_control.setValue(feature::kExposureTime, 8, doubleBits(1000.0));
    m_control.setValue(feature::kFrameRate, 8, doubleBits(config.frameRate));
    // Computed once from the initial registers, before the producer can send anything.
    updatePayload();
    // Started last, so the producer's first look at the registers sees them fully set up.
    m_producer = std::thread([this] { produce(); });
}

void EmulatedCamera::refuseWhatItCannotDo() {
    const FeatureLimits& limits = m_config.limits;
    // With maxWidth 64, widths 8, 16, …, 64 pass. A width of 12 fails because (12 - 8) % 8 is 4,
    // and 0 fails the low bound.
    const auto stepped = [](std::uint64_t low, std::uint64_t high, std::uint64_t step) {
        return [=](std::uint64_t value) {
            return value >= low && value <= high && (value - low) % step == 0;
        };
    };
    const auto within = [](double low, double high) {
        // A NaN fails both comparisons, so it is refused.
        return [=](std::uint64_t bits) {
            const double value = bitsDouble(bits);
            return value >= low && value <= high;
        };
    };
    m_control.acceptOnly(feature::kWidth, stepped(8, limits.maxWidth, 8));
    m_control.acceptOnly(feature::kHeight, stepped(2, limits.maxHeight, 2));
    m_control.acceptOnly(feature::kExposureTime, within(limits.minExposure, limits.maxExposure));
    // The 1.0 floor matches the one waitForFrameDue applies to the rate.
    m_control.acceptOnly(feature::kFrameRate, within(1.0, limits.maxFrameRate));
    std::vector<std::uint64_t> codes;
    for (const std::string& name : m_config.pixelFormats) {
        codes.push_back(pfncCode(name));
    }
    m_control.acceptOnly(feature::kPixelFormat, [codes](std::uint64_t code) {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    });
    // Mode 1 is the one waitForFrameDue treats as triggered. Source 0 is what pulseLine0 counts
    // and 1 is what onTriggerSoftware counts.
    m_control.acceptOnly(feature::kTriggerMode, [](std::uint64_t mode) { return mode <= 1; });
    m_control.acceptOnly(feature::kTriggerSource, [](std::uint64_t line) { return line <= 1; });
}

EmulatedCamera::~EmulatedCamera() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so the producer's check of m_ending cannot miss it between test and
        // wait.
        m_ending = true;
    }
    m_cv.notify_all();
    m_stream.unplug();  // a send waiting for room ends at once
    m_producer.join();
}

// Handlers of register writes run inside control(), with m_mutex held.
std::vector<Bytes> EmulatedCamera::control(const Bytes& command) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Bytes> acks = m_control.handle(command);
    // Wakes the producer after every command, because a write may start acquisition, add a trigger
    // or change the rate.
    m_cv.notify_all();
    return acks;
}

std::string EmulatedCamera::pixelFormatName() {
    const auto code = static_cast<std::uint32_t>(m_control.value(feature::kPixelFormat, 4));
    for (const std::string& name : m_config.pixelFormats) {
        if (pfncCode(name) == code) {
            return name;
        }
    }
    // A register holding a code not in the configured list falls back to the first configured
    // format.
    return m_config.pixelFormats.front();
}

// PayloadSize and the stream's required payload follow the image size.
void EmulatedCamera::updatePayload() {
    const BGAPI2::pixel::FormatInfo* format = BGAPI2::pixel::find(pixelFormatName());
    const std::uint64_t payload =
        format != nullptr ? BGAPI2::pixel::payloadSize(*format, m_control.value(feature::kWidth, 4),
                                                       m_control.value(feature::kHeight, 4))
                          : 0;
    m_control.setValue(feature::kPayloadSize, 4, payload);
    StreamRequirements stream;
    stream.payload = payload;
    m_control.setStreamRequirements(stream);
}

void EmulatedCamera::onAcquisitionStart(std::uint64_t) {
    m_acquiring = true;
    // Triggers counted before a start or stop are dropped, so old pulses produce no frames.
    m_triggers = 0;
}

void EmulatedCamera::onAcquisitionStop(std::uint64_t) {
    m_acquiring = false;
    m_triggers = 0;
}

void EmulatedCamera::onTriggerSoftware(std::uint64_t) {
    if (m_control.value(feature::kTriggerMode, 4) == 1 &&
        m_control.value(feature::kTriggerSource, 4) == 1) {
        ++m_triggers;
    }
}

void EmulatedCamera::pulseLine0() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Unlike the handlers, this comes from outside control(), so it takes m_mutex itself. A
        // pulse counts even while not acquiring, but the next start clears it.
        if (m_control.value(feature::kTriggerMode, 4) == 1 &&
            m_control.value(feature::kTriggerSource, 4) == 0) {
            ++m_triggers;
        }
    }
    m_cv.notify_all();
}

void EmulatedCamera::makeFramesLate(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // produce copies this before each frame, so a change affects the frames that follow.
    m_late = delay;
}

void EmulatedCamera::unplug() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Clearing m_acquiring under the lock stops further frames. Unplugging the stream then
        // ends pending host reads with NoDevice.
        m_acquiring = false;
    }
    m_stream.unplug();
    m_cv.notify_all();
}

// True when a frame is due: the next one in free run, or a trigger's; false
// when the camera is going away.
bool EmulatedCamera::waitForFrameDue(std::unique_lock<std::mutex>& lock) {
    // Every condition is checked again after each wake, so spurious or unrelated wakes only loop.
    for (;;) {
        if (m_ending) {
            return false;
        }
        const bool streaming = m_acquiring && m_control.streamEnabled();
        const bool triggered = m_control.value(feature::kTriggerMode, 4) == 1;
        if (streaming && triggered && m_triggers > 0) {
            --m_triggers;
            return true;
        }
        if (streaming && !triggered) {
            // At 50 fps the period is 20 ms. If m_nextFrame is more than one period behind now,
            // for instance after a slow send, the schedule restarts at now + 20 ms rather than
            // sending the missed frames in a burst.
            const double rate = std::max(bitsDouble(m_control.value(feature::kFrameRate, 8)), 1.0);
            const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(1.0 / rate));
            const auto now = std::chrono::steady_clock::now();
            if (m_nextFrame == std::chrono::steady_clock::time_point{} ||
                m_nextFrame < now - period) {
                m_nextFrame = now + period;  // started, or fallen behind: count from now
            }
            // Only a timeout means the frame is due. A notify before that loops, so a new rate or
            // a stop takes effect, and m_nextFrame is kept.
            if (m_cv.wait_until(lock, m_nextFrame) == std::cv_status::timeout) {
                m_nextFrame += period;
                return true;
            }
            continue;
        }
        // Leaving free run clears the schedule, so the next start counts from then.
        m_nextFrame = {};
        m_cv.wait(lock);
    }
}

void EmulatedCamera::produce() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (waitForFrameDue(lock)) {
        // m_late is copied under the lock. The sleep and the sends run without it, so slow host
        // reads never block control commands.
        const auto late = m_late;
        lock.unlock();
        std::this_thread::sleep_for(late);
        sendFrame();
        lock.lock();
    }
}

// Leader, payload and trailer, each its own transfer; the camera waits for
// the host to read rather than drop (up to a second, then the frame ends).
// The test picture is the same for every frame of a format and size: drawn
// once, so that the camera keeps up with high frame rates.
Bytes EmulatedCamera::sceneFor(const std::string& formatName, std::uint32_t width,
                               std::uint32_t height) {
    const std::string key = formatName + "/" + std::to_string(width) + "x" + std::to_string(height);
    // The key changes with format or size. Only the producer thread calls this, so the cache needs
    // no lock. It returns a copy, which the block id stamp can change without touching the cache.
    if (key != m_sceneKey) {
        const BGAPI2::pixel::FormatInfo* format = BGAPI2::pixel::find(formatName);
        m_scene = format != nullptr ? BGAPI2::sim::encodeScene(*format, width, height) : Bytes();
        m_sceneKey = key;
    }
    return m_scene;
}

void EmulatedCamera::sendFrame() {
    FrameHeader frame;
    std::string formatName;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The header fields are taken together under the lock, so a host write in the middle
        // cannot mix two configurations in one frame.
        frame.blockId = ++m_blockId;
        formatName = pixelFormatName();
        frame.pixelFormat = static_cast<std::uint32_t>(m_control.value(feature::kPixelFormat, 4));
        frame.width = static_cast<std::uint32_t>(m_control.value(feature::kWidth, 4));
        frame.height = static_cast<std::uint32_t>(m_control.value(feature::kHeight, 4));
    }
    // The timestamp is steady_clock nanoseconds.
    frame.timestamp =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
    Bytes payload = sceneFor(formatName, frame.width, frame.height);
    stampBlockId(&payload, frame.blockId);
    const auto wait = std::chrono::milliseconds(1000);
    const std::uint64_t size = payload.size();
    // Any part that is not Done abandons the frame, and later parts are not sent. The block id was
    // already used, so the next frame's id skips one. m_sent counts only complete frames.
    if (m_stream.send(leaderOf(frame), wait) != BulkEndpoint::Result::Done ||
        m_stream.send(std::move(payload), wait) != BulkEndpoint::Result::Done ||
        m_stream.send(trailerOf(frame, 0, size), wait) != BulkEndpoint::Result::Done) {
        return;
    }
    ++m_sent;
}

}  // namespace u3v
