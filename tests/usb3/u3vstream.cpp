/*
 * Frames stream data and carries it through a bulk endpoint. Leaders and trailers share a 16-byte
 * prefix (magic, 2 zero bytes, size, block id), and readLeader and readTrailer rely on the exact
 * offsets that leaderOf and trailerOf write. BulkEndpoint is a bounded queue of whole transfers
 * behind one mutex and one condition variable. Every state change notifies it: send waits for room
 * or unplug, and read waits for data, a stall or unplug.
 */
#include "u3vstream.h"

namespace u3v {
namespace {

void putHeader(Bytes* bytes, std::uint32_t magic, std::uint16_t size, std::uint64_t blockId) {
    appendLe(bytes, magic, 4);
    appendLe(bytes, 0, 2);
    appendLe(bytes, size, 2);
    appendLe(bytes, blockId, 8);
}

}  // namespace

// After the prefix: 2 zero bytes, payload type at 18, timestamp at 20, format at 28, width at 32,
// height at 36, then offsets and padding. That is 16 + 36 = 52 bytes, matching kLeaderSize.
Bytes leaderOf(const FrameHeader& frame) {
    Bytes bytes;
    putHeader(&bytes, kLeaderMagic, kLeaderSize, frame.blockId);
    appendLe(&bytes, 0, 2);
    appendLe(&bytes, kPayloadImage, 2);
    appendLe(&bytes, frame.timestamp, 8);
    appendLe(&bytes, frame.pixelFormat, 4);
    appendLe(&bytes, frame.width, 4);
    appendLe(&bytes, frame.height, 4);
    appendLe(&bytes, 0, 4);  // offset x
    appendLe(&bytes, 0, 4);  // offset y
    appendLe(&bytes, 0, 2);  // padding x
    appendLe(&bytes, 0, 2);
    return bytes;
}

// After the prefix: status at 16, 2 zero bytes, valid payload at 20 and height at 28. That is 16 +
// 16 = 32 bytes, matching kTrailerSize.
Bytes trailerOf(const FrameHeader& frame, std::uint16_t status, std::uint64_t validPayload) {
    Bytes bytes;
    putHeader(&bytes, kTrailerMagic, kTrailerSize, frame.blockId);
    appendLe(&bytes, status, 2);
    appendLe(&bytes, 0, 2);
    appendLe(&bytes, validPayload, 8);
    appendLe(&bytes, frame.height, 4);
    return bytes;
}

// Rejects short input, a wrong magic, a size field other than kLeaderSize or a non-image payload
// type. *frame is untouched on false, and offsets and padding are never read.
bool readLeader(const Bytes& bytes, FrameHeader* frame) {
    if (bytes.size() < kLeaderSize || loadLe(bytes, 0, 4) != kLeaderMagic ||
        loadLe(bytes, 6, 2) != kLeaderSize || loadLe(bytes, 18, 2) != kPayloadImage) {
        return false;
    }
    frame->blockId = loadLe(bytes, 8, 8);
    frame->timestamp = loadLe(bytes, 20, 8);
    frame->pixelFormat = static_cast<std::uint32_t>(loadLe(bytes, 28, 4));
    frame->width = static_cast<std::uint32_t>(loadLe(bytes, 32, 4));
    frame->height = static_cast<std::uint32_t>(loadLe(bytes, 36, 4));
    return true;
}

// The trailer's height is not returned, and the outputs are untouched when it returns false.
bool readTrailer(const Bytes& bytes, std::uint64_t* blockId, std::uint16_t* status,
                 std::uint64_t* validPayload) {
    if (bytes.size() < kTrailerSize || loadLe(bytes, 0, 4) != kTrailerMagic ||
        loadLe(bytes, 6, 2) != kTrailerSize) {
        return false;
    }
    *blockId = loadLe(bytes, 8, 8);
    *status = static_cast<std::uint16_t>(loadLe(bytes, 16, 2));
    *validPayload = loadLe(bytes, 20, 8);
    return true;
}

// Overwrites at most the first 8 bytes, low byte first. A 3-byte payload gets only the 3 low
// bytes, which stampedBlockId then cannot read back, since it returns 0 below 8 bytes.
void stampBlockId(Bytes* payload, std::uint64_t blockId) {
    for (std::size_t i = 0; i < 8 && i < payload->size(); ++i) {
        (*payload)[i] = static_cast<std::uint8_t>(blockId >> (8 * i));
    }
}

std::uint64_t stampedBlockId(const Bytes& payload) {
    return payload.size() >= 8 ? loadLe(payload, 0, 8) : 0;
}

// wait_for returns the predicate's final value. Unplug is tested before room, so an unplugged
// endpoint answers NoDevice even with space free. notify_all wakes readers waiting for data.
BulkEndpoint::Result BulkEndpoint::send(Bytes transfer, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool room = m_cv.wait_for(
        lock, timeout, [this] { return m_unplugged || m_transfers.size() < m_capacity; });
    if (m_unplugged) {
        return Result::NoDevice;
    }
    if (!room) {
        return Result::TimedOut;
    }
    m_transfers.push_back(std::move(transfer));
    m_cv.notify_all();
    return Result::Done;
}

// Checks unplug, then stall, then an empty queue, so a stall is reported even with data queued,
// and the queue is kept. A read never crosses into the next transfer: a 100-byte transfer read
// with capacity 64 gives 64 bytes, then 36.
BulkEndpoint::Result BulkEndpoint::read(std::size_t capacity, std::chrono::milliseconds timeout,
                                        Bytes* data) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait_for(lock, timeout,
                  [this] { return m_unplugged || m_stalled || !m_transfers.empty(); });
    if (m_unplugged) {
        return Result::NoDevice;
    }
    if (m_stalled) {
        return Result::Stalled;
    }
    if (m_transfers.empty()) {
        return Result::TimedOut;
    }
    const Bytes& front = m_transfers.front();
    const std::size_t count = std::min(capacity, front.size() - m_frontTaken);
    const auto from = front.begin() + static_cast<long>(m_frontTaken);
    data->assign(from, from + static_cast<long>(count));
    m_frontTaken += count;
    // The front is popped only once fully read; the notify lets a send waiting on a full queue see
    // room.
    if (m_frontTaken == front.size()) {
        m_transfers.pop_front();
        m_frontTaken = 0;
        m_cv.notify_all();  // room for the camera
    }
    return Result::Done;
}

// Queued transfers are kept; waiting reads wake and return Stalled.
void BulkEndpoint::stall() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stalled = true;
    m_cv.notify_all();
}

// Waiting reads wake and go on with the queue as it was.
void BulkEndpoint::clearStall() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stalled = false;
    m_cv.notify_all();
}

// Drops every queued transfer and the partial-read offset and clears the stall, but leaves an
// unplug in place.
void BulkEndpoint::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transfers.clear();
    m_frontTaken = 0;
    m_stalled = false;
    m_cv.notify_all();
}

// Nothing clears m_unplugged, so every later send and read returns NoDevice.
void BulkEndpoint::unplug() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unplugged = true;
    m_transfers.clear();
    m_cv.notify_all();
}

// Counts transfers, not bytes, including a front transfer that is partly read.
std::size_t BulkEndpoint::queued() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transfers.size();
}

}  // namespace u3v
