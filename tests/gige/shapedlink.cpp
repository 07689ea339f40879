/*
 * Builds a switch port whose traffic toward this namespace is shaped. start spawns a sleeping
 * process in a fresh network namespace and waits until that namespace is distinct from ours. It
 * then creates a veth pair with gige0 here and port0 in the new namespace, and inside it gives
 * port0 the switch address and one address per camera. Last, it puts a tc token bucket on port0's
 * outgoing side. The statistics calls run tc inside that namespace and parse its text, and the
 * destructor removes the pair and ends the process.
 */
#include "shapedlink.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "spawnprocess.h"

namespace {

constexpr const char* kSwitchPort = "port0";
constexpr const char* kHostAddress = "10.25.0.1/24";

std::string dotted(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace

// Output goes to out and errors to /dev/null; a failed spawn (pid not above 0), a signal death or
// any nonzero exit all give false.
bool runQuietly(const std::vector<std::string>& args, const std::string& out) {
    const pid_t pid = spawnProcess(args, out, "/dev/null");
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

ShapedLink::~ShapedLink() {
    if (m_namespace >= 0) {
        close(m_namespace);
    }
    if (m_pid > 0) {
        // Deleting one end of a veth removes both ends, so gige0 disappears before the kill rather
        // than whenever the namespace is torn down.
        runQuietly({"ip", "link", "del", kHostInterface});  // at once, not with the namespace
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

bool ShapedLink::start(const Shape& shape, int cameras, std::string* why) {
    m_pid =
        spawnProcess({"unshare", "-n", "--", "sh", "-c", "ip link set lo up && exec sleep 3600"});
    const std::string self = "/proc/self/ns/net";
    const std::string there = "/proc/" + std::to_string(m_pid) + "/ns/net";
    // Until unshare has switched, the child's /proc namespace link still equals ours, so this
    // polls up to 100 times at 10 ms (about one second) for them to differ.
    for (int i = 0; i < 100 && m_pid > 0; ++i) {
        char a[64] = {}, b[64] = {};
        if (readlink(self.c_str(), a, sizeof a - 1) > 0 &&
            readlink(there.c_str(), b, sizeof b - 1) > 0 && std::string(a) != b) {
            break;
        }
        usleep(10000);
    }
    m_namespace = open(there.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_pid <= 0 || m_namespace < 0) {
        *why = "cannot make the switch's network namespace";
        return false;
    }
    const std::string pid = std::to_string(m_pid);
    // The peer is created directly inside the switch's namespace, named by the sleeping process's
    // pid.
    if (!runQuietly({"ip", "link", "add", "name", kHostInterface, "type", "veth", "peer", "name",
                     kSwitchPort, "netns", pid}) ||
        !runQuietly({"ip", "addr", "add", kHostAddress, "dev", kHostInterface}) ||
        !runQuietly({"ip", "link", "set", "dev", kHostInterface, "mtu", "9000", "up"})) {
        *why = "cannot make the veth pair to the switch";
        return false;
    }
    // The commands are joined with && so the first failure ends the script; with the default Shape
    // the tail reads "rate 1000000000bit burst 18000 limit 98304".
    std::ostringstream script;
    script << "ip addr add 10.25.0.2/24 dev " << kSwitchPort;
    for (int i = 0; i < cameras; ++i) {
        script << " && ip addr add " << dotted(cameraAddress(i)) << "/24 dev " << kSwitchPort;
    }
    script << " && ip link set dev " << kSwitchPort << " mtu 9000 up && tc qdisc add dev "
           << kSwitchPort << " root tbf rate " << std::uint64_t(shape.bitsPerSecond) << "bit burst "
           << shape.burstBytes << " limit " << shape.queueBytes;
    if (!inSwitch(script.str())) {
        *why = "cannot shape the switch's port with tc tbf";
        return false;
    }
    return true;
}

// Runs the shell script inside the network namespace of the sleeping process.
bool ShapedLink::inSwitch(const std::string& script) const {
    return runQuietly({"nsenter", "-t", std::to_string(m_pid), "-n", "--", "sh", "-c", script});
}

std::string ShapedLink::portStatistics() const {
    // mkstemp only reserves a unique path; the descriptor is closed, tc's stdout is written to
    // that path, and the file is read and then removed. An empty string is returned when no path
    // can be made.
    char name[] = "/tmp/qzcam-portXXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        return {};
    }
    close(fd);
    runQuietly({"nsenter", "-t", std::to_string(m_pid), "-n", "--", "tc", "-s", "qdisc", "show",
                "dev", kSwitchPort},
               name);
    std::ifstream file(name);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    unlink(name);
    return text;
}

std::uint64_t ShapedLink::portDrops() const {
    const std::string text = portStatistics();
    const auto at = text.find("dropped ");
    // stoull stops at the first non-digit, so "(dropped 12, overlimits" gives 12; 0 is returned
    // when the word is absent.
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + 8));
}

double ShapedLink::portSentBytes() const {
    const std::string text = portStatistics();
    const auto at = text.find("Sent ");
    // Reads the byte count after the first "Sent ", as in "Sent 123456 bytes".
    return at == std::string::npos ? 0 : std::stod(text.substr(at + 5));
}
