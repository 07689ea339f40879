// Transfers on the stand-in's devices: each a request to the camera's
// process, on a connection taken from the handle's idle ones.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "standin.h"

using u3v::wire::Header;
using u3v::wire::Op;

namespace {

// Upper bound on the size of one answer body, passed to receive for every request: 64 << 20 bytes,
// which is 64 MiB.
constexpr std::size_t kMaxAnswer = 64u << 20;

// Hands out the most recently returned idle connection. Only when none is idle does it open a new
// one to the device's socket, and it does so outside the lock. A negative result means connecting
// failed.
int takeConnection(libusb_device_handle* handle) {
    {
        std::lock_guard<std::mutex> lock(handle->idleMutex);
        if (!handle->idle.empty()) {
            const int fd = handle->idle.back();
            handle->idle.pop_back();
            return fd;
        }
    }
    return u3v::wire::connectTo(handle->device->socketPath);
}

// A connection comes back here only after a complete send and receive. So the next request on it
// starts at a message boundary.
void giveBack(libusb_device_handle* handle, int fd) {
    std::lock_guard<std::mutex> lock(handle->idleMutex);
    handle->idle.push_back(fd);
}

// Records which socket carries this transfer in the context's running map, so a cancel can reach
// the socket the transfer is blocked on.
void noteRunning(libusb_transfer* transfer, int fd) {
    libusb_context* context = transfer->dev_handle->device->context;
    std::lock_guard<std::mutex> lock(context->mutex);
    context->async.running[transfer] = fd;
}

// True when a cancel may have shut the connection: it is not used again.
bool endRunning(libusb_transfer* transfer) {
    // Once the entry is erased, a cancel can no longer find this fd through the map. The cancelled
    // set is only read here, never cleared.
    libusb_context* context = transfer->dev_handle->device->context;
    std::lock_guard<std::mutex> lock(context->mutex);
    context->async.running.erase(transfer);
    return context->async.cancelled.count(transfer) != 0;
}

}  // namespace

namespace standin {

// One request and its answer on a borrowed connection. A failed send or receive, or a cancel seen
// at the end, closes the connection and gives LIBUSB_ERROR_NO_DEVICE instead of returning it to
// the pool. On success the device's own status is left in answer->status for the caller.
int requestCancellable(libusb_device_handle* handle, const Header& header, const void* body,
                       std::size_t size, u3v::Bytes* reply, Header* answer,
                       libusb_transfer* transfer) {
    const int fd = takeConnection(handle);
    if (fd < 0) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    // Plain requests pass a null transfer, so they are never registered and cannot be cancelled.
    if (transfer != nullptr) {
        noteRunning(transfer, fd);
    }
    const bool ok = u3v::wire::send(fd, header, body, size) &&
                    u3v::wire::receive(fd, answer, reply, kMaxAnswer);
    // This runs even when the exchange failed, so the running map never keeps an fd that is about
    // to be closed.
    const bool shut = transfer != nullptr && endRunning(transfer);
    if (!ok || shut) {
        ::close(fd);
        return LIBUSB_ERROR_NO_DEVICE;
    }
    giveBack(handle, fd);
    return LIBUSB_SUCCESS;
}

int request(libusb_device_handle* handle, const Header& header, const void* body, std::size_t size,
            u3v::Bytes* reply, Header* answer) {
    return requestCancellable(handle, header, body, size, reply, answer, nullptr);
}

int bulk(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
         int* transferred, unsigned int timeoutMs, libusb_transfer* cancellable) {
    if (transferred != nullptr) {
        *transferred = 0;
    }
    // A zero length with a null buffer is allowed; only a positive length needs data.
    if (length < 0 || (length > 0 && data == nullptr)) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    const UsbfsMemory memory(length);
    if (!memory.granted()) {
        return LIBUSB_ERROR_NO_MEM;
    }
    Header request;
    request.arg = endpoint;
    request.timeoutMs = wireTimeout(timeoutMs);
    const bool in = (endpoint & LIBUSB_ENDPOINT_IN) != 0;
    request.op = static_cast<std::uint32_t>(in ? Op::BulkIn : Op::BulkOut);
    // Only an IN request tells the camera how much the host can take; an OUT request carries its
    // bytes as the body instead. For example, endpoint 0x81 with length 1024 sends capacity 1024
    // and no body.
    request.capacity = in ? static_cast<std::uint64_t>(length) : 0;
    Header answer;
    u3v::Bytes reply;
    const int result =
        requestCancellable(handle, request, in ? nullptr : data,
                           in ? 0 : static_cast<std::size_t>(length), &reply, &answer, cancellable);
    if (result != LIBUSB_SUCCESS) {
        return result;
    }
    int moved = 0;
    if (in) {
        // A reply longer than the buffer is cut to length: 2000 bytes into a 1024-byte buffer
        // copies 1024. IN data is copied whatever answer.status says.
        moved =
            static_cast<int>(std::min<std::size_t>(reply.size(), static_cast<std::size_t>(length)));
        if (moved > 0) {
            std::memcpy(data, reply.data(), static_cast<std::size_t>(moved));
        }
    } else if (answer.status == LIBUSB_SUCCESS) {
        // For OUT, the byte count comes from the camera's answer.arg, and only when its status is
        // success.
        moved = static_cast<int>(answer.arg);
    }
    if (transferred != nullptr) {
        *transferred = moved;
    }
    // After transport success, the camera's libusb status is returned as it stands.
    return answer.status;
}

}  // namespace standin

extern "C" {

int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                         int length, int* transferred, unsigned int timeout) {
    return standin::bulk(handle, endpoint, data, length, transferred, timeout, nullptr);
}

// Used by both clear_halt and control_transfer. A transport failure takes precedence over the
// camera's status.
static int halt(libusb_device_handle* handle, Op op, unsigned char endpoint) {
    Header request;
    request.op = static_cast<std::uint32_t>(op);
    request.arg = endpoint;
    Header answer;
    u3v::Bytes reply;
    const int result = standin::request(handle, request, nullptr, 0, &reply, &answer);
    return result != LIBUSB_SUCCESS ? result : answer.status;
}

int libusb_clear_halt(libusb_device_handle* handle, unsigned char endpoint) {
    return halt(handle, Op::ClearHalt, endpoint);
}

// The cameras answer the standard endpoint-halt requests; anything else on
// the default pipe is stalled, as a device stalls a request it does not know.
int libusb_control_transfer(libusb_device_handle* handle, std::uint8_t requestType,
                            std::uint8_t request, std::uint16_t value, std::uint16_t index,
                            unsigned char*, std::uint16_t, unsigned int) {
    // Mask 0x1F picks the recipient bits of bmRequestType and 0x60 the type bits. Feature selector
    // 0 is ENDPOINT_HALT, and index holds the endpoint address.
    const bool toEndpoint = (requestType & 0x1F) == LIBUSB_RECIPIENT_ENDPOINT &&
                            (requestType & 0x60) == LIBUSB_REQUEST_TYPE_STANDARD && value == 0;
    if (toEndpoint && request == LIBUSB_REQUEST_SET_FEATURE) {
        return halt(handle, Op::SetHalt, static_cast<unsigned char>(index));
    }
    if (toEndpoint && request == LIBUSB_REQUEST_CLEAR_FEATURE) {
        return halt(handle, Op::ClearHalt, static_cast<unsigned char>(index));
    }
    return LIBUSB_ERROR_PIPE;
}

}  // extern "C"
