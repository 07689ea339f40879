/*
 * Runs emulated cameras as child processes on a private temporary directory. The constructor
 * creates the directory and exports it in QZCAM_USB_BUS. plug spawns the camera executable and
 * polls its socket until a connect succeeds. control sends one wire request on a fresh connection,
 * and unplug and the destructor kill and reap the children. The serial-to-pid map links each
 * socket path in the directory to its process.
 */
#include "u3vbus.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "spawnprocess.h"

UsbBus::UsbBus() {
    char pattern[] = "/tmp/qzcam-usb-XXXXXX";
    // If mkdtemp fails, m_directory stays empty, the variable is set to an empty string, and plug
    // refuses every camera.
    if (::mkdtemp(pattern) != nullptr) {
        m_directory = pattern;
    }
    setenv("QZCAM_USB_BUS", m_directory.c_str(), 1);
}

UsbBus::~UsbBus() {
    // Every child is killed and reaped before any socket is unlinked, so no camera is still
    // serving when its path goes.
    for (const auto& camera : m_cameras) {
        ::kill(camera.second, SIGKILL);
        ::waitpid(camera.second, nullptr, 0);
    }
    for (const auto& camera : m_cameras) {
        ::unlink(u3v::wire::socketPath(m_directory, camera.first).c_str());
    }
    ::rmdir(m_directory.c_str());
}

bool UsbBus::plug(const std::string& serial, const std::vector<std::string>& options) {
    // A serial already plugged is refused, so one serial never maps to two processes.
    if (m_directory.empty() || m_cameras.count(serial) != 0) {
        return false;
    }
    std::vector<std::string> args{QZCAM_U3V_CAMERA_PATH, "--bus", m_directory, "--serial", serial};
    args.insert(args.end(), options.begin(), options.end());
    const pid_t pid = spawnProcess(args);
    if (pid < 0) {
        return false;
    }
    m_cameras[serial] = pid;
    // Polls every 5 ms for up to five seconds. A camera that never listens stays in m_cameras,
    // running, while plug returns false; the destructor still kills it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = u3v::wire::connectTo(u3v::wire::socketPath(m_directory, serial));
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void UsbBus::unplug(const std::string& serial) {
    const auto camera = m_cameras.find(serial);
    if (camera == m_cameras.end()) {
        return;
    }
    ::kill(camera->second, SIGKILL);
    ::waitpid(camera->second, nullptr, 0);
    m_cameras.erase(camera);
}

bool UsbBus::control(const std::string& serial, u3v::wire::Op op, std::uint32_t arg) {
    const int fd = u3v::wire::connectTo(u3v::wire::socketPath(m_directory, serial));
    if (fd < 0) {
        return false;
    }
    u3v::wire::Header request;
    request.op = static_cast<std::uint32_t>(op);
    request.arg = arg;
    u3v::wire::Header answer;
    u3v::Bytes body;
    // Fails on a transport error, on an answer body over 1 << 16 bytes, or on any nonzero status
    // from the camera.
    const bool ok = u3v::wire::send(fd, request, nullptr, 0) &&
                    u3v::wire::receive(fd, &answer, &body, 1 << 16) && answer.status == 0;
    ::close(fd);
    return ok;
}

std::string UsbBus::libraryDirectory() {
    return QZCAM_LIBUSB_STANDIN_DIR;
}
