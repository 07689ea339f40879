/*
 * Gathers frame counts and host callback time from delivery, and compares each stream's counters
 * at each look with the look before. A warning names losses since then and a likely cause. One
 * mutex guards all of it, so delivery, the timer and the lifecycle can call in from different
 * threads. started() or a stream's first review sets that stream's base, and reset() forgets every
 * stream and the one-second count.
 */
#include "streamhealth.h"

namespace {

double milliseconds(StreamHealth::Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

bool StreamHealth::frameDone(Clock::duration callbackTime, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_frames;
    m_callbackTime += callbackTime;
    // The first frame after a reset starts the one-second count instead of making a look due at
    // once.
    if (m_lastLook == Clock::time_point{}) {
        m_lastLook = now;
    }
    return now - m_lastLook >= std::chrono::seconds(1);
}

QString StreamHealth::review(const void* stream, const BGAPI2::StreamStatistics& now,
                             Clock::time_point at) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastLook = at;
    // Frames and callback time are one total over all streams since the last look; they start over
    // here even when this stream's review returns nothing.
    const std::uint64_t frames = m_frames;
    const Clock::duration callbackTime = m_callbackTime;
    m_frames = 0;
    m_callbackTime = {};
    auto found = m_windows.find(stream);
    if (found == m_windows.end()) {
        m_windows[stream] = {now, at};  // first look: the counters start here
        return QString();
    }
    Window& window = found->second;
    // Any counter below the base means the counters restarted, so the differences would underflow;
    // the base is set again instead.
    if (now.lost < window.seen.lost || now.incomplete < window.seen.incomplete ||
        now.delivered < window.seen.delivered) {
        window = {now, at};  // the stream was opened again: its counters restarted
        return QString();
    }
    const std::uint64_t lost = now.lost - window.seen.lost;
    const std::uint64_t incomplete = now.incomplete - window.seen.incomplete;
    const std::uint64_t delivered = now.delivered - window.seen.delivered;
    const std::uint64_t missing = now.missingPackets - window.seen.missingPackets;
    const std::uint64_t resent = now.resentPackets - window.seen.resentPackets;
    const Clock::duration span = at - window.since;
    window = {now, at};
    if (lost == 0 && incomplete == 0) {
        return QString();
    }
    // Reached only with a lost or incomplete frame, so made is at least 1 and the division is
    // defined. Example: 90 delivered, 10 lost, 0 incomplete over 1 s gives made 100 and a period
    // of 1000/100 = 10 ms.
    const std::uint64_t made = delivered + lost + incomplete;
    const double periodMs = milliseconds(span) / static_cast<double>(made);
    const double callbackMs = frames > 0 ? milliseconds(callbackTime) / frames : 0.0;
    QString cause;
    // A slow host is blamed only for lost frames. In the example, a callback averaging 12 ms
    // against the 10 ms period picks this cause. Otherwise any incomplete frame or missing packet
    // points to transport, and the rest to a lack of free buffers.
    if (lost > 0 && callbackMs > periodMs) {
        cause = QString(
                    "host callback slower than the camera (%1 ms per frame against a frame "
                    "period of %2 ms)")
                    .arg(callbackMs, 0, 'f', 2)
                    .arg(periodMs, 0, 'f', 2);
    } else if (incomplete > 0 || missing > 0) {
        cause = QString("transport loss (%1 packets missing, %2 resent)").arg(missing).arg(resent);
    } else {
        cause = QString(
                    "no free buffer when the frame came (%1 ms per frame in the host callback, "
                    "frame period %2 ms)")
                    .arg(callbackMs, 0, 'f', 2)
                    .arg(periodMs, 0, 'f', 2);
    }
    return QString("%1 frames lost, %2 incomplete of %3 in %4 s; likely cause: %5")
        .arg(lost)
        .arg(incomplete)
        .arg(made)
        .arg(std::chrono::duration<double>(span).count(), 0, 'f', 1)
        .arg(cause);
}

void StreamHealth::started(const void* stream, const BGAPI2::StreamStatistics& now,
                           Clock::time_point at) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_windows[stream] = {now, at};
}

bool StreamHealth::due(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lastLook == Clock::time_point{}) {
        m_lastLook = now;
    }
    return now - m_lastLook >= std::chrono::seconds(1);
}

void StreamHealth::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastLook = {};
    m_frames = 0;
    m_callbackTime = {};
    m_windows.clear();
}
