/*
 * Serves one emulated camera over a Unix stream socket. serve binds and then accepts forever,
 * giving each connection a detached thread that reads wire requests and writes one answer per
 * request. answer maps each op onto the camera, its two IN endpoints or the claim table. Claims
 * are keyed by interface and owned by the session name a connection sent, and releaseAll drops
 * that session's claims when the connection closes.
 */
#include "u3vcameraserver.h"

#include <libusb-1.0/libusb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace u3v {

namespace {

// Limit passed to receive for each request body: 1 << 20 bytes.
constexpr std::size_t kMaxRequestBody = 1 << 20;

// Maps endpoint results to the libusb codes carried in header.status. NoDevice, and any value not
// listed, becomes LIBUSB_ERROR_NO_DEVICE.
std::int32_t statusOf(BulkEndpoint::Result result) {
    switch (result) {
        case BulkEndpoint::Result::Done:
            return 0;
        case BulkEndpoint::Result::TimedOut:
            return LIBUSB_ERROR_TIMEOUT;
        case BulkEndpoint::Result::Stalled:
            return LIBUSB_ERROR_PIPE;
        case BulkEndpoint::Result::NoDevice:
            break;
    }
    return LIBUSB_ERROR_NO_DEVICE;
}

int listenAt(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit in sun_path, which is why the check uses >=.
    if (path.size() >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());  // a socket left by a camera that was killed
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

}  // namespace

CameraServer::CameraServer(const CameraConfig& config, Speed speed)
    : m_camera(config), m_description(describe(config.identity, speed)) {}

bool CameraServer::serve(const std::string& socketPath) {
    m_socketPath = socketPath;
    const int listener = listenAt(socketPath);
    if (listener < 0) {
        return false;
    }
    // Never returns once listening; a failed accept is simply tried again.
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            std::thread([this, fd] { connection(fd); }).detach();
        }
    }
}

void CameraServer::connection(int fd) {
    std::string session;
    wire::Header request;
    Bytes body;
    Bytes reply;
    // The loop ends when the peer closes or receive fails, for example on a body over
    // kMaxRequestBody.
    while (wire::receive(fd, &request, &body, kMaxRequestBody)) {
        reply.clear();
        const wire::Header header = answer(request, body, &reply, &session);
        if (!wire::send(fd, header, reply.data(), reply.size())) {
            break;
        }
    }
    ::close(fd);
    if (!session.empty()) {
        releaseAll(session);
    }
}

// Control IN carries GenCP acknowledges and stream IN carries frames. Any other address gives
// null.
BulkEndpoint* CameraServer::inEndpoint(std::uint32_t address) {
    if (address == kControlIn) {
        return &m_controlIn;
    }
    if (address == kStreamIn) {
        return &m_camera.stream();
    }
    return nullptr;
}

wire::Header CameraServer::answer(const wire::Header& request, const Bytes& body, Bytes* reply,
                                  std::string* session) {
    using wire::Op;
    wire::Header header;
    header.op = request.op;
    const std::string text(body.begin(), body.end());
    const auto timeout = std::chrono::milliseconds(request.timeoutMs);
    switch (static_cast<Op>(request.op)) {
        case Op::Describe:
            *reply = serialize(m_description);
            break;
        case Op::Session:
            *session = text;
            break;
        case Op::Claim:
            header.status = claim(request.arg, text);
            break;
        case Op::Release: {
            std::lock_guard<std::mutex> lock(m_claimsMutex);
            const auto held = m_claims.find(request.arg);
            // Only the owning session can release; any other release is ignored without error.
            if (held != m_claims.end() && held->second == text) {
                m_claims.erase(held);
            }
            break;
        }
        case Op::BulkOut:
            if (request.arg != kControlOut) {
                header.status = LIBUSB_ERROR_PIPE;
                break;
            }
            // Each acknowledge is queued on control IN. The status ends as the last one's result,
            // and arg reports the whole body as written.
            for (Bytes& ack : m_camera.control(body)) {
                header.status = statusOf(m_controlIn.send(std::move(ack), timeout));
            }
            header.arg = static_cast<std::uint32_t>(body.size());
            break;
        case Op::BulkIn: {
            BulkEndpoint* endpoint = inEndpoint(request.arg);
            if (endpoint == nullptr) {  // the event endpoint: nothing to say
                // Waits the full timeout and then reports a timeout, as an idle endpoint would.
                std::this_thread::sleep_for(timeout);
                header.status = LIBUSB_ERROR_TIMEOUT;
                break;
            }
            header.status = statusOf(endpoint->read(request.capacity, timeout, reply));
            break;
        }
        case Op::SetHalt:
        case Op::Stall:
            if (BulkEndpoint* endpoint = inEndpoint(request.arg)) {
                endpoint->stall();
            }
            break;
        case Op::ClearHalt:
            if (BulkEndpoint* endpoint = inEndpoint(request.arg)) {
                endpoint->reset();
            }
            break;
        case Op::PulseLine0:
            m_camera.pulseLine0();
            break;
        case Op::MakeLate:
            m_camera.makeFramesLate(std::chrono::milliseconds(request.arg));
            break;
        case Op::RefuseClaims:
            m_refuseClaims = request.arg != 0;
            break;
        case Op::Unplug:
            ::unlink(m_socketPath.c_str());
            ::_exit(0);
        default:
            header.status = LIBUSB_ERROR_NOT_SUPPORTED;
    }
    return header;
}

std::int32_t CameraServer::claim(std::uint32_t interface, const std::string& session) {
    if (m_refuseClaims) {
        return LIBUSB_ERROR_BUSY;
    }
    std::lock_guard<std::mutex> lock(m_claimsMutex);
    const auto held = m_claims.find(interface);
    // The same session may claim again; only another session's claim gives BUSY.
    if (held != m_claims.end() && held->second != session) {
        return LIBUSB_ERROR_BUSY;
    }
    m_claims[interface] = session;
    return 0;
}

void CameraServer::releaseAll(const std::string& session) {
    std::lock_guard<std::mutex> lock(m_claimsMutex);
    for (auto it = m_claims.begin(); it != m_claims.end();) {
        // erase returns the next iterator, so the loop stays valid while it removes entries.
        it = it->second == session ? m_claims.erase(it) : std::next(it);
    }
}

}  // namespace u3v
