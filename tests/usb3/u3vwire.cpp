/*
 * Carries framed messages over a Unix stream socket. send writes a fixed-size Header whose length
 * is set to the body's size, then the body, and receive reads a Header and then exactly that many
 * body bytes. Both rest on writeAll and readAll, which loop over partial transfers and retry
 * interrupted calls. connectTo opens a connected socket to a path such as the one socketPath
 * builds from a bus directory and a serial.
 */
#include "u3vwire.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace u3v {
namespace wire {

namespace {

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL makes a vanished peer show up as a failed send instead of a SIGPIPE that
        // would end the process.
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t got = ::recv(fd, bytes, size, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 means the peer closed; like an error it ends the read with false, leaving
        // the buffer partly filled.
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

bool send(int fd, const Header& header, const void* body, std::size_t size) {
    Header out = header;
    out.length = size;
    return writeAll(fd, &out, sizeof out) && (size == 0 || writeAll(fd, body, size));
}

bool receive(int fd, Header* header, Bytes* body, std::size_t maxBody) {
    if (!readAll(fd, header, sizeof *header)) {
        return false;
    }
    // The length is checked before the resize, so no more than maxBody bytes are ever allocated;
    // on refusal the body stays unread on the socket.
    if (header->length > maxBody) {
        return false;
    }
    body->resize(header->length);
    return header->length == 0 || readAll(fd, body->data(), body->size());
}

int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path also needs room for the terminating NUL copied below, so a path as long as sun_path
    // itself is refused.
    if (path.size() >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string socketPath(const std::string& busDirectory, const std::string& serial) {
    return busDirectory + "/" + serial + ".sock";
}

}  // namespace wire
}  // namespace u3v
