#pragma once

// The stand-in libusb's own state behind libusb's opaque types. Cameras are
// processes serving a socket each in the bus directory ($QZCAM_USB_BUS);
// every call on a device is a request on a connection of its own, so a
// read blocked on the stream never holds up the control channel.
#include <libusb-1.0/libusb.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "u3vdescriptors.h"
#include "u3vwire.h"

struct libusb_device {
    libusb_context* context = nullptr;
    std::atomic<int> references{1};
    std::string socketPath;
    u3v::Description description;
    std::uint8_t address = 0;  // a new one at each plug-in, as USB gives
    bool left = false;         // guarded by the context's mutex
};

struct libusb_device_handle {
    libusb_device* device = nullptr;
    int sessionFd = -1;  // its end releases this handle's claims
    std::string session;
    std::mutex idleMutex;
    std::vector<int> idle;  // connections between requests
};

namespace standin {

struct HotplugCallback {
    int handle = 0;
    int events = 0;
    libusb_hotplug_callback_fn function = nullptr;
    void* userData = nullptr;
};

// Submitted transfers run on the context's workers; their callbacks run in
// whoever handles events, as libusb's do. An endpoint's transfers run one at
// a time in the order submitted, as a host controller serves its queue.
using Pipe = std::pair<libusb_device_handle*, unsigned char>;

struct AsyncState {
    std::map<Pipe, std::deque<libusb_transfer*>> queued;
    std::set<Pipe> busy;                      // a transfer of the pipe is running
    std::map<libusb_transfer*, int> running;  // transfer to its connection
    std::set<libusb_transfer*> cancelled;
    std::deque<libusb_transfer*> completed;
    std::vector<std::thread> workers;
    bool ending = false;
};

}  // namespace standin

struct libusb_context {
    std::mutex mutex;
    std::condition_variable workAvailable;
    std::map<std::string, libusb_device*> devices;  // present ones, by socket
    std::set<libusb_device_handle*> handles;
    std::mutex callbacksMutex;  // held while callbacks run, so deregistering waits for them
    std::vector<standin::HotplugCallback> callbacks;
    int nextCallback = 1;
    std::uint8_t nextAddress = 1;
    standin::AsyncState async;
    int wakeFd = -1;  // an eventfd: a transfer completed
};

namespace standin {

// One request and its answer on a connection of the handle's; a connection
// that fails means the camera is gone.
int request(libusb_device_handle* handle, const u3v::wire::Header& header, const void* body,
            std::size_t size, u3v::Bytes* reply, u3v::wire::Header* answer);

// As request(), reporting the connection in use to *inFlight (under the
// context's mutex) so that a cancel can shut it.
int requestCancellable(libusb_device_handle* handle, const u3v::wire::Header& header,
                       const void* body, std::size_t size, u3v::Bytes* reply,
                       u3v::wire::Header* answer, libusb_transfer* transfer);

// A bulk transfer as the camera sees it; LIBUSB_SUCCESS or an error.
int bulk(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
         int* transferred, unsigned int timeoutMs, libusb_transfer* cancellable);

void unreference(libusb_device* device);

// libusb's timeout 0 waits for ever; the camera is told an hour.
std::uint32_t wireTimeout(unsigned int timeoutMs);

// The kernel refuses a transfer that would take the memory of all transfers
// in flight above usbfs's limit (its usbfs_memory_mb; 0 none), and so does
// the stand-in, reading the same knob, for the transfers of this process.
class UsbfsMemory {
public:
    explicit UsbfsMemory(int length);
    ~UsbfsMemory();
    UsbfsMemory(const UsbfsMemory&) = delete;
    UsbfsMemory& operator=(const UsbfsMemory&) = delete;
    bool granted() const { return m_granted; }

private:
    const std::uint64_t m_length;
    bool m_granted = false;
};

}  // namespace standin
