/*
 * Gathers SetupFacts from the running Linux machine. Interfaces come from getifaddrs with their
 * MTU and reverse-path settings, GigE cameras from a broadcast discovery per interface, USB3
 * Vision devices from libusb, and kernel limits and the raw-socket capability from /proc and /sys.
 * probeSetup lists interfaces before discovery, because each discovery is sent from one
 * interface's address and tags its answers with that interface's name. Packet and frame sizes stay
 * 0 here.
 */
#include "setupprobe.h"

#include <QFile>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <libusb-1.0/libusb.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "linkplan.h"

namespace {

// Returns an empty string when the file cannot be opened; the content is read as Latin-1 and
// trimmed of its trailing newline.
QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed()
                                          : QString();
}

// Returns the fallback when the file is missing or holds no integer, so callers can mark a value
// unknown, e.g. -1 for usbfs_memory_mb.
std::int64_t fileNumber(const QString& path, std::int64_t otherwise) {
    bool ok = false;
    const std::int64_t value = fileText(path).toLongLong(&ok);
    return ok ? value : otherwise;
}

// Asked of a socket, so that it is this network namespace's interface (sysfs
// shows the namespace it was mounted in).
int mtuOf(const char* name) {
    // Returns 0 when the socket or the ioctl fails, the value the checks treat as unknown.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    // The request is zero-initialised and at most IFNAMSIZ - 1 bytes are copied, so the name stays
    // terminated.
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    const bool ok = fd >= 0 && ioctl(fd, SIOCGIFMTU, &request) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return ok ? request.ifr_mtu : 0;
}

std::vector<SetupFacts::Interface> interfaces() {
    std::vector<SetupFacts::Interface> found;
    ifaddrs* list = nullptr;
    // On failure no interfaces are reported, and so no GigE discovery runs either.
    if (getifaddrs(&list) != 0) {
        return found;
    }
    // Read once, as it applies to every interface; an unreadable file counts as 0, off.
    const int all = int(fileNumber("/proc/sys/net/ipv4/conf/all/rp_filter", 0));
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // Keeps only the IPv4 addresses of interfaces that are up; an interface with several IPv4
        // addresses yields one entry per address.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        SetupFacts::Interface iface;
        iface.name = QString::fromLocal8Bit(entry->ifa_name);
        // Converted to host order so the subnet arithmetic in the checks works on plain integers.
        iface.address = ntohl(reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        if (entry->ifa_netmask != nullptr) {
            iface.netmask =
                ntohl(reinterpret_cast<sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        }
        iface.mtu = mtuOf(entry->ifa_name);
        // The kernel applies the stricter of "all" and the interface's own.
        const int own = int(fileNumber("/proc/sys/net/ipv4/conf/" + iface.name + "/rp_filter", 0));
        // Example: all=0 and own=1 give 1, strict.
        iface.reversePathFilter = std::max(all, own);
        iface.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        iface.linkBitsPerSecond =
            qzcam::linkBitsPerSecond(entry->ifa_name, std::getenv("QZCAM_LINK_RATE"));
        found.push_back(iface);
    }
    // Freed only after the loop, once every field has been copied out of the list.
    freeifaddrs(list);
    return found;
}

bool hasRawSockets() {
    // CapEff holds the effective capability mask in hex. mid(7) drops the label, and bit 13 is
    // CAP_NET_RAW. A missing line or an unreadable file gives false.
    const QStringList lines = fileText("/proc/self/status").split('\n');
    for (const QString& line : lines) {
        if (line.startsWith("CapEff:")) {
            constexpr int kNetRaw = 13;
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> kNetRaw) & 1;
        }
    }
    return false;
}

// A GigE Vision discovery from one interface's address: the cameras that
// answer within the discovery's second, by the data of their answers.
void discoverOn(const SetupFacts::Interface& iface, std::vector<SetupFacts::GigECamera>* cameras) {
    // Bound below to the interface's address on an ephemeral port, so the broadcast leaves with
    // that source address and the answers come back to this socket.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(iface.address);
    sockaddr_in everyone{};
    everyone.sin_family = AF_INET;
    everyone.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    everyone.sin_port = htons(3956);
    // Magic 0x42, acknowledge wanted and broadcast answers allowed, DISCOVERY_CMD.
    const std::uint8_t command[8] = {0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0xff, 0xff};
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        sendto(fd, command, sizeof command, 0, reinterpret_cast<sockaddr*>(&everyone),
               sizeof everyone) < 0) {
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    // One deadline covers the whole discovery, and the wait is recomputed on each pass, so a
    // stream of answers cannot stretch it past a second.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd wait{fd, POLLIN, 0};
        // Stops at the deadline, when poll times out, or when poll fails.
        if (left.count() <= 0 || poll(&wait, 1, int(left.count())) <= 0) {
            break;
        }
        std::uint8_t reply[600];
        const ssize_t size = recv(fd, reply, sizeof reply, 0);
        // DISCOVERY_ACK: the current address at 0x24 and the serial at 0xD8
        // of the data after the 8-byte header.
        if (size < 8 + 0xE8 || reply[2] != 0x00 || reply[3] != 0x03) {
            // An answer too short to hold the serial, or one with a different answer code, is
            // ignored without ending the wait.
            continue;
        }
        SetupFacts::GigECamera camera;
        const std::uint8_t* data = reply + 8;
        // The address arrives big-endian and is assembled into host order, like the interface
        // addresses.
        camera.address = std::uint32_t(data[0x24]) << 24 | std::uint32_t(data[0x25]) << 16 |
                         std::uint32_t(data[0x26]) << 8 | data[0x27];
        // Takes at most 16 bytes and stops at the first zero byte.
        camera.serial =
            QString::fromLatin1(reinterpret_cast<const char*>(data + 0xD8),
                                int(strnlen(reinterpret_cast<const char*>(data + 0xD8), 16)));
        // Only discovery data is known here. A camera that answers on two interfaces is pushed
        // twice, once per interface.
        camera.foundOn = iface.name;
        cameras->push_back(camera);
    }
    close(fd);
}

bool isUsb3Vision(libusb_device* device, const libusb_device_descriptor& descriptor) {
    // The cheap device-level check comes first; the configuration descriptor is read only for
    // devices that pass it.
    if (descriptor.bDeviceClass != 0xEF || descriptor.bDeviceSubClass != 0x02 ||
        descriptor.bDeviceProtocol != 0x01) {
        return false;
    }
    libusb_config_descriptor* config = nullptr;
    // Only the first configuration is examined, and a failure to read it counts as not a camera.
    if (libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS) {
        return false;
    }
    bool control = false;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        for (int j = 0; j < interface.num_altsetting; ++j) {
            const libusb_interface_descriptor& setting = interface.altsetting[j];
            // One alternate setting of any interface with the control triple is enough.
            control =
                control || (setting.bInterfaceClass == 0xEF && setting.bInterfaceSubClass == 0x05 &&
                            setting.bInterfaceProtocol == 0x00);
        }
    }
    libusb_free_config_descriptor(config);
    return control;
}

// Unknown speeds give 0, which checkUsb ignores.
int speedMbps(int speed) {
    switch (speed) {
        case LIBUSB_SPEED_LOW:
            return 2;  // 1.5, rounded
        case LIBUSB_SPEED_FULL:
            return 12;
        case LIBUSB_SPEED_HIGH:
            return 480;
        case LIBUSB_SPEED_SUPER:
            return 5000;
        case LIBUSB_SPEED_SUPER_PLUS:
            return 10000;
        default:
            return 0;
    }
}

SetupFacts::UsbCamera usbCamera(libusb_device* device, const libusb_device_descriptor& descriptor) {
    SetupFacts::UsbCamera camera;
    // Each number is zero-padded to three digits: bus 1, address 12 give /dev/bus/usb/001/012.
    camera.device = QString("/dev/bus/usb/%1/%2")
                        .arg(libusb_get_bus_number(device), 3, 10, QChar('0'))
                        .arg(libusb_get_device_address(device), 3, 10, QChar('0'));
    // Vendor and product ids are written as four hex digits each.
    camera.name = QString("%1:%2")
                      .arg(descriptor.idVendor, 4, 16, QChar('0'))
                      .arg(descriptor.idProduct, 4, 16, QChar('0'));
    camera.speedMbps = speedMbps(libusb_get_device_speed(device));
    libusb_device_handle* handle = nullptr;
    const int opened = libusb_open(device, &handle);
    // Only an access error marks the camera inaccessible. Other open failures leave it true but
    // with no serial, so the camera is not opened later.
    camera.accessible = opened != LIBUSB_ERROR_ACCESS;
    if (opened == LIBUSB_SUCCESS) {
        unsigned char serial[256] = {};
        // The serial is kept only when the device names a string for it and the read returns a
        // positive length.
        if (descriptor.iSerialNumber != 0 &&
            libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, serial,
                                               sizeof serial) > 0) {
            camera.serial = QString::fromLatin1(reinterpret_cast<const char*>(serial));
        }
        libusb_close(handle);
    }
    return camera;
}

// Through libusb, as Aravis finds them: the device class and a USB3 Vision
// control interface tell, the device's node whether it can be opened.
std::vector<SetupFacts::UsbCamera> usbCameras() {
    std::vector<SetupFacts::UsbCamera> found;
    libusb_context* context = nullptr;
    // If libusb cannot start, no USB cameras are reported.
    if (libusb_init(&context) != LIBUSB_SUCCESS) {
        return found;
    }
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context, &devices);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices[i], &descriptor) == LIBUSB_SUCCESS &&
            isUsb3Vision(devices[i], descriptor)) {
            found.push_back(usbCamera(devices[i], descriptor));
        }
    }
    // A negative count means no list was filled. Freeing with 1 also drops the list's reference on
    // each device.
    if (count >= 0) {
        libusb_free_device_list(devices, 1);
    }
    libusb_exit(context);
    return found;
}

}  // namespace

SetupFacts probeSetup() {
    SetupFacts facts;
    // Interfaces come first, because discovery below runs once per interface and waits up to a
    // second each time.
    facts.interfaces = interfaces();
    for (const auto& iface : facts.interfaces) {
        discoverOn(iface, &facts.gigeCameras);
    }
    facts.usbCameras = usbCameras();
    facts.receiveBufferMax = fileNumber("/proc/sys/net/core/rmem_max", 0);
    facts.rawSockets = hasRawSockets();
    // Falls back to -1, unknown, when the parameter file cannot be read.
    facts.usbMemoryMb = int(fileNumber("/sys/module/usbcore/parameters/usbfs_memory_mb", -1));
    return facts;
}
