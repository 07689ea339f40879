#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "linkplan.h"
#include "threadsafety.h"

namespace BGAPI2 {
namespace genicam {

class GenDevice;

// The GigE Vision cameras of this process that stream, by the interface
// they reach the host through, and the plan each such link runs on. Cameras
// join when their acquisition starts and leave when it stops, closes or is
// lost; every change plans the link again for all of its cameras.
class LinkPlanner {
public:
    struct Delay {
        std::weak_ptr<GenDevice> device;
        std::uint32_t packetDelayTicks = 0;
        std::uint32_t frameDelayTicks = 0;
    };

    static LinkPlanner& instance();

    // Held across a change of plan and the writes that carry it out, so that
    // the cameras end with the last plan's delays. Never taken inside a
    // lease: writes take each camera's lease in turn.
    Mutex& applying() RETURN_CAPABILITY(m_applying) { return m_applying; }

    // Plans the link with this camera streaming on it. Where the cameras
    // would need more than the link carries, nothing changes and the
    // refusal is returned; otherwise the delays every camera on the link is
    // to get.
    std::string join(const std::shared_ptr<GenDevice>& device, const std::string& link,
                     double linkBitsPerSecond, const qzcam::StreamLoad& load,
                     std::vector<Delay>* delays);
    // The delays of the cameras left on its link; none when it was not on one.
    std::vector<Delay> leave(const GenDevice* device);
    std::vector<qzcam::LinkPlan> plans() const;

private:
    struct Member {
        std::weak_ptr<GenDevice> device;
        std::string link;
        double linkBitsPerSecond = 0;
        qzcam::StreamLoad load;
    };

    qzcam::LinkPlan planOf(const std::string& link, std::vector<Delay>* delays) const
        REQUIRES(m_mutex);

    Mutex m_applying;
    mutable Mutex m_mutex;
    std::map<const GenDevice*, Member> m_members GUARDED_BY(m_mutex);
};

// Whether the process plans its links: on unless QZCAM_LINK_PLAN says "off".
bool linkPlanningOn();

}  // namespace genicam
}  // namespace BGAPI2
