#include "frameidgaps.h"

#include <algorithm>

namespace {

constexpr std::uint64_t k16 = 1u << 16;
constexpr std::uint64_t k32 = std::uint64_t{1} << 32;

// A jump this small needs no timing to count as loss.
constexpr std::uint64_t kAlwaysPlausible = 16;

// Long enough that a burst of the few frames a stream can hold back adds
// little to the ids counted in it.
constexpr auto kRateWindow = std::chrono::milliseconds(250);

}  // namespace

std::uint64_t FrameIdGaps::missingBefore(std::uint32_t id, Clock::time_point at) {
    if (!m_have) {
        m_have = true;
        m_last = id;
        m_lastAt = at;
        m_windowAt = at;
        return 0;
    }
    const std::uint64_t steps = stepsTo(id);
    const Clock::duration elapsed = at - m_lastAt;
    std::uint64_t missing = steps > 0 ? steps - 1 : 0;
    if (steps == 0 || !plausible(missing, elapsed)) {
        ++m_restarts;
        missing = 0;
        m_windowAt = at;  // the new numbering's rate is measured afresh
        m_windowSteps = 0;
    } else {
        measureRate(steps, at);
    }
    m_last = id;
    m_lastAt = at;
    return missing;
}

// Ids from the last one to this one, counting forward: 16-bit counters go
// from 65535 to 1, 32-bit ones from 2^32 - 1 to 0. 0 for the same id again.
std::uint64_t FrameIdGaps::stepsTo(std::uint32_t id) const {
    if (id > m_last) {
        return std::uint64_t{id} - m_last;
    }
    if (id == m_last) {
        return 0;
    }
    if (m_last < k16) {
        return k16 - m_last + id - (id > 0 ? 1 : 0);
    }
    return k32 - m_last + id;
}

// The ids a window spans count the frames the camera made in it, delivered
// or not, so loss does not slow the rate it shows.
void FrameIdGaps::measureRate(std::uint64_t steps, Clock::time_point at) {
    m_windowSteps += steps;
    const Clock::duration span = at - m_windowAt;
    if (span < kRateWindow) {
        return;
    }
    m_shortest = std::min(m_shortest, span / static_cast<Clock::rep>(m_windowSteps));
    m_windowAt = at;
    m_windowSteps = 0;
}

bool FrameIdGaps::plausible(std::uint64_t missing, Clock::duration elapsed) const {
    if (missing <= kAlwaysPlausible) {
        return true;
    }
    if (m_shortest == Clock::duration::max()) {
        return false;  // no rate seen yet: a large jump is a new numbering
    }
    // Half as many frames again as margin: the shortest interval seen may be
    // longer than the camera's own.
    const std::uint64_t atThatRate = static_cast<std::uint64_t>(elapsed / m_shortest);
    return atThatRate + atThatRate / 2 + kAlwaysPlausible >= missing;
}
