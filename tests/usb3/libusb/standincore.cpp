// The stand-in libusb's contexts, device lists, handles and claims.
#include <dirent.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standin.h"

using u3v::wire::Header;
using u3v::wire::Op;

namespace {

std::mutex g_defaultMutex;
// Used whenever a call passes a null context; set by libusb_init(nullptr) and cleared by
// libusb_exit(nullptr).
libusb_context* g_default = nullptr;
// Counter shared by all contexts, so session names stay unique within the process.
std::atomic<unsigned> g_sessions{0};

libusb_context* contextOf(libusb_context* context) {
    if (context != nullptr) {
        return context;
    }
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    return g_default;
}

// Lists the entries ending in ".sock" in the directory named by QZCAM_USB_BUS; a bare ".sock" is
// skipped because the size must exceed 5. Sorting keeps the enumeration order, and with it the
// address assignment, the same between calls. An unset or empty variable, or a directory that
// cannot be opened, gives no devices.
std::vector<std::string> socketsOnTheBus() {
    std::vector<std::string> paths;
    const char* bus = std::getenv("QZCAM_USB_BUS");
    if (bus == nullptr || *bus == '\0') {
        return paths;
    }
    DIR* directory = ::opendir(bus);
    if (directory == nullptr) {
        return paths;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0) {
            paths.push_back(std::string(bus) + "/" + name);
        }
    }
    ::closedir(directory);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The camera's description, or false when nothing answers at the path.
bool describeAt(const std::string& path, u3v::Description* description) {
    const int fd = u3v::wire::connectTo(path);
    if (fd < 0) {
        return false;
    }
    Header request;
    request.op = static_cast<std::uint32_t>(Op::Describe);
    Header answer;
    u3v::Bytes body;
    const bool ok = u3v::wire::send(fd, request, nullptr, 0) &&
                    u3v::wire::receive(fd, &answer, &body, 1 << 16) &&
                    u3v::deserialize(body, description);
    ::close(fd);
    return ok;
}

// A device whose open handle's session has ended is gone, even if a camera
// of the same serial answers again: that is another plug-in.
bool sessionEnded(libusb_context* context, libusb_device* device) {
    for (libusb_device_handle* handle : context->handles) {
        if (handle->device == device) {
            char byte = 0;
            // Peeking without waiting leaves any pending data unread. A result of 0 means the peer
            // closed the connection. An error other than EAGAIN/EWOULDBLOCK means the socket is
            // broken. EAGAIN means the connection is alive and idle.
            const ssize_t got = ::recv(handle->sessionFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

namespace standin {

// Drops one reference, and at zero deletes the device. The map entry for its path is removed only
// if it still names this device, because a newer device for a re-plugged camera may have taken
// that path. Devices detached by libusb_exit have no context and are just deleted.
void unreference(libusb_device* device) {
    if (device == nullptr || --device->references > 0) {
        return;
    }
    if (libusb_context* context = device->context) {
        std::lock_guard<std::mutex> lock(context->mutex);
        const auto present = context->devices.find(device->socketPath);
        if (present != context->devices.end() && present->second == device) {
            context->devices.erase(present);
        }
    }
    delete device;
}

namespace {

// Returns 0 when the file is absent or does not hold a number, and UsbfsMemory treats 0 as no
// limit.
long readUsbfsLimitMb() {
    std::FILE* file = std::fopen("/sys/module/usbcore/parameters/usbfs_memory_mb", "r");
    long megabytes = 0;
    if (file != nullptr) {
        if (std::fscanf(file, "%ld", &megabytes) != 1) {
            megabytes = 0;
        }
        std::fclose(file);
    }
    return megabytes;
}

}  // namespace

// Read once a second at most: it is asked at every transfer.
long usbfsLimitMb() {
    using Clock = std::chrono::steady_clock;
    static std::atomic<long> limitMb{0};
    static std::atomic<Clock::rep> readAt{0};
    const Clock::rep now = Clock::now().time_since_epoch().count();
    const Clock::rep second =
        std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count();
    const Clock::rep last = readAt.load();
    // A readAt of 0 means the file has not been read yet. Otherwise the cached value is reused
    // until more than a second has passed.
    if (last == 0 || now - last > second) {
        limitMb = readUsbfsLimitMb();
        readAt = now;
    }
    return limitMb.load();
}

std::atomic<std::uint64_t> g_usbfsInFlight{0};

// Reserves the bytes first with fetch_add so that concurrent requests see each other, then backs
// out if the total exceeds the limit. Example: with a 16 MB limit (16777216 bytes) and 16000000
// bytes in flight, a request for 1000000 brings the total to 17000000 and is refused.
UsbfsMemory::UsbfsMemory(int length) : m_length(static_cast<std::uint64_t>(length)) {
    const long limitMb = usbfsLimitMb();
    const std::uint64_t before = g_usbfsInFlight.fetch_add(m_length);
    m_granted = limitMb <= 0 || before + m_length <= static_cast<std::uint64_t>(limitMb) << 20;
    if (!m_granted) {
        g_usbfsInFlight -= m_length;
    }
}

// Only a granted reservation is returned, since a refused one was already subtracted in the
// constructor.
UsbfsMemory::~UsbfsMemory() {
    if (m_granted) {
        g_usbfsInFlight -= m_length;
    }
}

// libusb treats a timeout of 0 as waiting forever; here it becomes one hour, 3600000 ms.
std::uint32_t wireTimeout(unsigned int timeoutMs) {
    return timeoutMs == 0 ? 3600 * 1000 : timeoutMs;
}

}  // namespace standin

extern "C" {

// Every context gets a non-blocking eventfd that worker threads write to in order to wake
// libusb_handle_events_timeout. When out is null, only the first call creates the default context;
// later calls discard their new context and still report success.
int libusb_init(libusb_context** out) {
    auto* context = new libusb_context;
    context->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (out == nullptr) {
        std::lock_guard<std::mutex> lock(g_defaultMutex);
        if (g_default != nullptr) {
            ::close(context->wakeFd);
            delete context;
            return LIBUSB_SUCCESS;
        }
        g_default = context;
        return LIBUSB_SUCCESS;
    }
    *out = context;
    return LIBUSB_SUCCESS;
}

// Sets ending and wakes every worker. Workers finish the transfers they can still run and then
// exit, and the joins wait for that before the context is freed.
void libusb_exit(libusb_context* given) {
    libusb_context* context = contextOf(given);
    if (context == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(context->mutex);
        context->async.ending = true;
    }
    context->workAvailable.notify_all();
    for (std::thread& worker : context->async.workers) {
        worker.join();
    }
    if (given == nullptr) {
        std::lock_guard<std::mutex> lock(g_defaultMutex);
        g_default = nullptr;
    }
    // Devices still referenced keep their memory; they no longer name this context.
    for (auto& entry : context->devices) {
        entry.second->context = nullptr;
    }
    ::close(context->wakeFd);
    delete context;
}

// Returns only sockets that answer Describe. A known device at a path is replaced, with a new
// address, when it was marked as left or its open session has ended, so a re-plugged camera looks
// like a new device. A device still present gains a reference for the list.
ssize_t libusb_get_device_list(libusb_context* given, libusb_device*** list) {
    libusb_context* context = contextOf(given);
    if (context == nullptr || list == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    std::vector<libusb_device*> found;
    for (const std::string& path : socketsOnTheBus()) {
        u3v::Description description;
        if (!describeAt(path, &description)) {
            continue;
        }
        std::lock_guard<std::mutex> lock(context->mutex);
        auto present = context->devices.find(path);
        if (present != context->devices.end() &&
            (present->second->left || sessionEnded(context, present->second))) {
            present->second->left = true;
            context->devices.erase(present);
            present = context->devices.end();
        }
        libusb_device* device = nullptr;
        if (present == context->devices.end()) {
            device = new libusb_device;
            device->context = context;
            device->socketPath = path;
            device->description = description;
            device->address = context->nextAddress++;
            context->devices[path] = device;
        } else {
            device = present->second;
            ++device->references;
        }
        found.push_back(device);
    }
    // One extra zeroed slot ends the array; libusb_free_device_list walks up to it.
    auto* array = static_cast<libusb_device**>(std::calloc(found.size() + 1, sizeof(void*)));
    if (array == nullptr) {
        // Returns the references this call took, since the caller never receives the list.
        for (libusb_device* device : found) {
            standin::unreference(device);
        }
        return LIBUSB_ERROR_NO_MEM;
    }
    std::copy(found.begin(), found.end(), array);
    *list = array;
    return static_cast<ssize_t>(found.size());
}

void libusb_free_device_list(libusb_device** list, int unreferenceDevices) {
    if (list == nullptr) {
        return;
    }
    if (unreferenceDevices != 0) {
        for (libusb_device** device = list; *device != nullptr; ++device) {
            standin::unreference(*device);
        }
    }
    std::free(list);
}

int libusb_get_device_descriptor(libusb_device* device, libusb_device_descriptor* out) {
    // Multi-byte fields are read little-endian from the 18-byte raw descriptor.
    const u3v::Bytes& raw = device->description.device;
    if (raw.size() < 18 || out == nullptr) {
        return LIBUSB_ERROR_IO;
    }
    out->bLength = raw[0];
    out->bDescriptorType = raw[1];
    out->bcdUSB = static_cast<std::uint16_t>(u3v::loadLe(raw, 2, 2));
    out->bDeviceClass = raw[4];
    out->bDeviceSubClass = raw[5];
    out->bDeviceProtocol = raw[6];
    out->bMaxPacketSize0 = raw[7];
    out->idVendor = static_cast<std::uint16_t>(u3v::loadLe(raw, 8, 2));
    out->idProduct = static_cast<std::uint16_t>(u3v::loadLe(raw, 10, 2));
    out->bcdDevice = static_cast<std::uint16_t>(u3v::loadLe(raw, 12, 2));
    out->iManufacturer = raw[14];
    out->iProduct = raw[15];
    out->iSerialNumber = raw[16];
    out->bNumConfigurations = raw[17];
    return LIBUSB_SUCCESS;
}

// Each handle has its own connection, named by "pid:counter" in a Session request. The device
// gains a reference so it outlives the handle. Registering the handle in the context lets hot-plug
// checks and libusb_get_device_list watch its socket.
int libusb_open(libusb_device* device, libusb_device_handle** out) {
    const int fd = u3v::wire::connectTo(device->socketPath);
    if (fd < 0) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    auto* handle = new libusb_device_handle;
    handle->device = device;
    handle->sessionFd = fd;
    handle->session = std::to_string(::getpid()) + ":" + std::to_string(++g_sessions);
    Header request;
    request.op = static_cast<std::uint32_t>(Op::Session);
    Header answer;
    u3v::Bytes reply;
    if (!u3v::wire::send(fd, request, handle->session.data(), handle->session.size()) ||
        !u3v::wire::receive(fd, &answer, &reply, 0)) {
        ::close(fd);
        delete handle;
        return LIBUSB_ERROR_NO_DEVICE;
    }
    ++device->references;
    if (libusb_context* context = device->context) {
        std::lock_guard<std::mutex> lock(context->mutex);
        context->handles.insert(handle);
    }
    *out = handle;
    return LIBUSB_SUCCESS;
}

void libusb_close(libusb_device_handle* handle) {
    if (handle == nullptr) {
        return;
    }
    // A device whose context has exited is no longer listed in any context, so there is nothing to
    // remove.
    if (libusb_context* context = handle->device->context) {
        std::lock_guard<std::mutex> lock(context->mutex);
        context->handles.erase(handle);
    }
    ::close(handle->sessionFd);
    for (int fd : handle->idle) {
        ::close(fd);
    }
    standin::unreference(handle->device);
    delete handle;
}

libusb_device* libusb_get_device(libusb_device_handle* handle) {
    return handle->device;
}

// Beyond what Aravis uses: the grab tool's setup check asks these.
int libusb_get_device_speed(libusb_device* device) {
    return device->description.speed == u3v::Speed::Super ? LIBUSB_SPEED_SUPER : LIBUSB_SPEED_HIGH;
}

std::uint8_t libusb_get_bus_number(libusb_device* device) {
    // The bus number depends only on speed: 2 for SuperSpeed, 1 otherwise.
    return device->description.speed == u3v::Speed::Super ? 2 : 1;
}

std::uint8_t libusb_get_device_address(libusb_device* device) {
    return device->address;
}

int libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int) {
    return LIBUSB_SUCCESS;  // no kernel driver binds to these cameras
}

// The session name goes in the body so the camera can tie the claim to this handle's session. A
// transport failure is returned as is; otherwise the camera's status is returned as the libusb
// code.
static int claimOrRelease(libusb_device_handle* handle, Op op, int interface) {
    Header request;
    request.op = static_cast<std::uint32_t>(op);
    request.arg = static_cast<std::uint32_t>(interface);
    Header answer;
    u3v::Bytes reply;
    const int result = standin::request(handle, request, handle->session.data(),
                                        handle->session.size(), &reply, &answer);
    return result != LIBUSB_SUCCESS ? result : answer.status;
}

int libusb_claim_interface(libusb_device_handle* handle, int interface) {
    return claimOrRelease(handle, Op::Claim, interface);
}

int libusb_release_interface(libusb_device_handle* handle, int interface) {
    return claimOrRelease(handle, Op::Release, interface);
}

int libusb_get_string_descriptor_ascii(libusb_device_handle* handle, std::uint8_t index,
                                       unsigned char* data, int length) {
    if (length <= 0 || data == nullptr) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    const auto& strings = handle->device->description.strings;
    const auto found = strings.find(index);
    if (found == strings.end()) {
        return LIBUSB_ERROR_PIPE;  // a device stalls a request for a string it lacks
    }
    // Leaves room for the terminator: with length 8 and a 9-byte string, 7 bytes are copied,
    // data[7] is set to '\0', and 7 is returned.
    const int size = std::min(length - 1, static_cast<int>(found->second.size()));
    std::memcpy(data, found->second.data(), static_cast<std::size_t>(size));
    data[size] = '\0';
    return size;
}

const char* libusb_error_name(int code) {
    switch (code) {
        case LIBUSB_SUCCESS:
            return "LIBUSB_SUCCESS";
        case LIBUSB_ERROR_IO:
            return "LIBUSB_ERROR_IO";
        case LIBUSB_ERROR_INVALID_PARAM:
            return "LIBUSB_ERROR_INVALID_PARAM";
        case LIBUSB_ERROR_ACCESS:
            return "LIBUSB_ERROR_ACCESS";
        case LIBUSB_ERROR_NO_DEVICE:
            return "LIBUSB_ERROR_NO_DEVICE";
        case LIBUSB_ERROR_NOT_FOUND:
            return "LIBUSB_ERROR_NOT_FOUND";
        case LIBUSB_ERROR_BUSY:
            return "LIBUSB_ERROR_BUSY";
        case LIBUSB_ERROR_TIMEOUT:
            return "LIBUSB_ERROR_TIMEOUT";
        case LIBUSB_ERROR_OVERFLOW:
            return "LIBUSB_ERROR_OVERFLOW";
        case LIBUSB_ERROR_PIPE:
            return "LIBUSB_ERROR_PIPE";
        case LIBUSB_ERROR_INTERRUPTED:
            return "LIBUSB_ERROR_INTERRUPTED";
        case LIBUSB_ERROR_NO_MEM:
            return "LIBUSB_ERROR_NO_MEM";
        case LIBUSB_ERROR_NOT_SUPPORTED:
            return "LIBUSB_ERROR_NOT_SUPPORTED";
        default:
            // Any code not listed, including unknown ones, is reported as LIBUSB_ERROR_OTHER.
            return "LIBUSB_ERROR_OTHER";
    }
}

}  // extern "C"
