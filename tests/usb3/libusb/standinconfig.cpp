// A configuration descriptor parsed from the camera's raw bytes the way
// libusb does: class-specific descriptors go to the `extra` of the
// interface or endpoint they follow.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "standin.h"

namespace {

// Owns everything one parsed configuration points into, so a single object keeps the whole
// libusb_config_descriptor tree alive and erasing it from g_parsed frees it. Moving a vector keeps
// its buffer, so the pointers handed out stay valid while this object lives.
struct ParsedConfig {
    libusb_config_descriptor config{};
    std::vector<libusb_interface> interfaces;
    std::vector<std::vector<libusb_interface_descriptor>> settings;  // per interface
    std::vector<std::vector<libusb_endpoint_descriptor>> endpoints;  // per setting, in order
    std::deque<u3v::Bytes> extras;  // grows without moving what it holds
};

std::mutex g_parsedMutex;
// Keyed by the address of the config inside its ParsedConfig, which is the pointer the caller
// later passes to libusb_free_config_descriptor.
std::map<const libusb_config_descriptor*, std::unique_ptr<ParsedConfig>> g_parsed;

constexpr std::uint8_t kInterfaceType = 0x04;
constexpr std::uint8_t kEndpointType = 0x05;

// Records the descriptors found while scanning. Each entry points into the raw bytes, so those
// bytes must outlive the Walk.
struct Walk {
    // Descriptors in the order found: where each `extra` goes is fixed once
    // all are read, since vectors move as they grow.
    struct Setting {
        const std::uint8_t* interface;
        u3v::Bytes extra;
        std::vector<std::pair<const std::uint8_t*, u3v::Bytes>> endpoints;
    };
    u3v::Bytes configExtra;
    std::vector<Setting> settings;
};

// Starts just past the configuration header (raw[0] is its bLength) and steps one descriptor at a
// time. An interface of at least 9 bytes opens a setting. An endpoint of at least 7 bytes after a
// setting joins it. Anything else is appended to the extra of the latest endpoint, or else of the
// latest setting, or else of the config. Example: 9-byte header, interface at 9, a 6-byte class
// descriptor at 18 that becomes the interface's extra, an endpoint at 24, and what follows becomes
// that endpoint's extra.
bool walk(const u3v::Bytes& raw, Walk* out) {
    std::size_t at = raw[0];
    while (at + 2 <= raw.size()) {
        const std::uint8_t length = raw[at];
        // A length below 2 would never advance `at`, and a length past the end would read out of
        // bounds, so both reject the whole configuration. Fewer than 2 trailing bytes simply end
        // the loop.
        if (length < 2 || at + length > raw.size()) {
            return false;
        }
        const std::uint8_t* descriptor = raw.data() + at;
        if (raw[at + 1] == kInterfaceType && length >= 9) {
            out->settings.push_back({descriptor, {}, {}});
        } else if (raw[at + 1] == kEndpointType && length >= 7 && !out->settings.empty()) {
            out->settings.back().endpoints.push_back({descriptor, {}});
        } else {
            u3v::Bytes* extra = &out->configExtra;
            if (!out->settings.empty()) {
                extra = out->settings.back().endpoints.empty()
                            ? &out->settings.back().extra
                            : &out->settings.back().endpoints.back().second;
            }
            extra->insert(extra->end(), descriptor, descriptor + length);
        }
        at += length;
    }
    return true;
}

// An empty extra yields nullptr with length 0. Otherwise the bytes are copied into the deque, and
// the returned pointer lasts as long as parsed does.
const unsigned char* keep(ParsedConfig* parsed, const u3v::Bytes& bytes, int* length) {
    *length = static_cast<int>(bytes.size());
    if (bytes.empty()) {
        return nullptr;
    }
    parsed->extras.push_back(bytes);
    return parsed->extras.back().data();
}

libusb_endpoint_descriptor endpointOf(const std::uint8_t* raw) {
    libusb_endpoint_descriptor endpoint{};
    endpoint.bLength = raw[0];
    endpoint.bDescriptorType = raw[1];
    endpoint.bEndpointAddress = raw[2];
    endpoint.bmAttributes = raw[3];
    // Little-endian: bytes 0x00, 0x04 give 1024.
    endpoint.wMaxPacketSize = static_cast<std::uint16_t>(raw[4] | raw[5] << 8);
    endpoint.bInterval = raw[6];
    return endpoint;
}

libusb_interface_descriptor settingOf(const std::uint8_t* raw) {
    libusb_interface_descriptor setting{};
    setting.bLength = raw[0];
    setting.bDescriptorType = raw[1];
    setting.bInterfaceNumber = raw[2];
    setting.bAlternateSetting = raw[3];
    setting.bNumEndpoints = raw[4];
    setting.bInterfaceClass = raw[5];
    setting.bInterfaceSubClass = raw[6];
    setting.bInterfaceProtocol = raw[7];
    setting.iInterface = raw[8];
    return setting;
}

// Groups settings by bInterfaceNumber. The std::map orders interfaces by number, and each
// interface keeps its settings in the order they were found. Returns nullptr for fewer than 9
// bytes or a malformed descriptor chain.
std::unique_ptr<ParsedConfig> parse(const u3v::Bytes& raw) {
    Walk found;
    if (raw.size() < 9 || !walk(raw, &found)) {
        return nullptr;
    }
    auto parsed = std::make_unique<ParsedConfig>();
    std::map<int, std::vector<std::size_t>> byNumber;  // interface to its settings
    for (std::size_t i = 0; i < found.settings.size(); ++i) {
        byNumber[found.settings[i].interface[2]].push_back(i);
    }
    parsed->settings.reserve(byNumber.size());
    parsed->endpoints.reserve(found.settings.size());
    for (const auto& number : byNumber) {
        std::vector<libusb_interface_descriptor> settings;
        for (std::size_t index : number.second) {
            Walk::Setting& source = found.settings[index];
            libusb_interface_descriptor setting = settingOf(source.interface);
            setting.extra = keep(parsed.get(), source.extra, &setting.extra_length);
            std::vector<libusb_endpoint_descriptor> endpoints;
            for (const auto& endpoint : source.endpoints) {
                endpoints.push_back(endpointOf(endpoint.first));
                endpoints.back().extra =
                    keep(parsed.get(), endpoint.second, &endpoints.back().extra_length);
            }
            parsed->endpoints.push_back(std::move(endpoints));
            // Overwritten with the count actually found, so the header's own claim cannot point
            // endpoint past its array.
            setting.bNumEndpoints = static_cast<std::uint8_t>(parsed->endpoints.back().size());
            setting.endpoint = parsed->endpoints.back().data();
            settings.push_back(setting);
        }
        parsed->settings.push_back(std::move(settings));
        libusb_interface interface {};
        interface.altsetting = parsed->settings.back().data();
        interface.num_altsetting = static_cast<int>(parsed->settings.back().size());
        parsed->interfaces.push_back(interface);
    }
    libusb_config_descriptor& config = parsed->config;
    config.bLength = raw[0];
    config.bDescriptorType = raw[1];
    // Copied from the raw header rather than recomputed from what was parsed.
    config.wTotalLength = static_cast<std::uint16_t>(u3v::loadLe(raw, 2, 2));
    config.bNumInterfaces = static_cast<std::uint8_t>(parsed->interfaces.size());
    config.bConfigurationValue = raw[5];
    config.iConfiguration = raw[6];
    config.bmAttributes = raw[7];
    config.MaxPower = raw[8];
    config.interface = parsed->interfaces.data();
    config.extra = keep(parsed.get(), found.configExtra, &config.extra_length);
    return parsed;
}

}  // namespace

extern "C" {

// Only configuration 0 exists. Each call parses anew and returns a fresh tree that must be
// released with libusb_free_config_descriptor.
int libusb_get_config_descriptor(libusb_device* device, std::uint8_t index,
                                 libusb_config_descriptor** out) {
    if (index != 0) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    std::unique_ptr<ParsedConfig> parsed = parse(device->description.config);
    if (!parsed) {
        return LIBUSB_ERROR_IO;
    }
    *out = &parsed->config;
    std::lock_guard<std::mutex> lock(g_parsedMutex);
    g_parsed[*out] = std::move(parsed);
    return LIBUSB_SUCCESS;
}

void libusb_free_config_descriptor(libusb_config_descriptor* config) {
    std::lock_guard<std::mutex> lock(g_parsedMutex);
    // A pointer that is not in the map is ignored.
    g_parsed.erase(config);
}

}  // extern "C"
