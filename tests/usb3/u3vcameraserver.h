#pragma once

// An emulated camera served on its bus socket: each connection a thread that
// answers one request at a time. Claims belong to sessions and end with the
// session's connection, as a process's claims end with its file.
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "u3vcamera.h"
#include "u3vdescriptors.h"
#include "u3vwire.h"

namespace u3v {

class CameraServer {
public:
    CameraServer(const CameraConfig& config, Speed speed);

    // Serves on the socket until the process ends; false if it cannot listen.
    bool serve(const std::string& socketPath);

private:
    void connection(int fd);
    wire::Header answer(const wire::Header& request, const Bytes& body, Bytes* reply,
                        std::string* session);
    std::int32_t claim(std::uint32_t interface, const std::string& session);
    void releaseAll(const std::string& session);
    BulkEndpoint* inEndpoint(std::uint32_t address);

    EmulatedCamera m_camera;
    BulkEndpoint m_controlIn{64};
    const Description m_description;
    std::mutex m_claimsMutex;
    std::map<std::uint32_t, std::string> m_claims;  // interface to session
    std::atomic<bool> m_refuseClaims{false};
    std::string m_socketPath;
};

}  // namespace u3v
