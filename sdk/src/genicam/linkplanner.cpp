/*
 * Keeps one process-wide table of streaming cameras, keyed by device, and plans a link again from
 * all of its members whenever one joins or leaves. join inserts the camera tentatively and rolls
 * the table back when the plan does not fit; leave removes the camera and plans the rest again.
 * All table access runs under m_mutex, which planOf expects to be held.
 */
#include "linkplanner.h"

#include <cstdlib>
#include <cstring>

namespace BGAPI2 {
namespace genicam {

// Never destroyed: devices closed at exit still leave their plan.
LinkPlanner& LinkPlanner::instance() {
    static LinkPlanner* planner = new LinkPlanner;
    return *planner;
}

std::string LinkPlanner::join(const std::shared_ptr<GenDevice>& device, const std::string& link,
                              double linkBitsPerSecond, const qzcam::StreamLoad& load,
                              std::vector<Delay>* delays) {
    MutexLock lock(m_mutex);
    auto previous = m_members.find(device.get());
    const bool wasIn = previous != m_members.end();
    // The old entry is copied before it is overwritten so that a refusal can restore it; a camera
    // that joins again replaces its load rather than adding a second one.
    const Member before = wasIn ? previous->second : Member{};
    m_members[device.get()] = Member{device, link, linkBitsPerSecond, load};
    const qzcam::LinkPlan plan = planOf(link, delays);
    if (plan.fits()) {
        return {};
    }
    // Refused: the link goes on as it was.
    if (wasIn) {
        m_members[device.get()] = before;
    } else {
        m_members.erase(device.get());
    }
    // A refused join hands back no delays.
    delays->clear();
    return plan.refusal();
}

std::vector<LinkPlanner::Delay> LinkPlanner::leave(const GenDevice* device) {
    MutexLock lock(m_mutex);
    std::vector<Delay> delays;
    auto member = m_members.find(device);
    if (member == m_members.end()) {
        return delays;
    }
    const std::string link = member->second.link;
    m_members.erase(member);
    // Plans the link again without this camera; when it was the last member, delays stays empty
    // because no member is left to pair with.
    planOf(link, &delays);
    return delays;
}

std::vector<qzcam::LinkPlan> LinkPlanner::plans() const {
    MutexLock lock(m_mutex);
    std::vector<qzcam::LinkPlan> found;
    for (const auto& member : m_members) {
        bool known = false;
        // Deduplicates by link name, so each link is planned once however many cameras share it.
        for (const auto& plan : found) {
            known = known || plan.link == member.second.link;
        }
        if (!known) {
            found.push_back(planOf(member.second.link, nullptr));
        }
    }
    return found;
}

qzcam::LinkPlan LinkPlanner::planOf(const std::string& link, std::vector<Delay>* delays) const {
    std::vector<qzcam::StreamLoad> loads;
    std::vector<std::weak_ptr<GenDevice>> devices;
    double linkBitsPerSecond = 0;
    for (const auto& member : m_members) {
        if (member.second.link == link) {
            loads.push_back(member.second.load);
            devices.push_back(member.second.device);
            // The link's rate comes from the last matching member in the map's order, which is the
            // order of the device pointers.
            linkBitsPerSecond = member.second.linkBitsPerSecond;
        }
    }
    qzcam::LinkPlan plan = qzcam::planLink(link, linkBitsPerSecond, loads);
    if (delays != nullptr) {
        delays->clear();
        for (std::size_t i = 0; i < devices.size(); ++i) {
            // Pairs the i-th member found with plan.streams[i], in the same order in which their
            // loads were passed to planLink.
            delays->push_back(Delay{devices[i], plan.streams[i].packetDelayTicks,
                                    plan.streams[i].frameDelayTicks});
        }
    }
    return plan;
}

bool linkPlanningOn() {
    const char* setting = std::getenv("QZCAM_LINK_PLAN");
    // Planning stays on when the variable is unset or holds any value other than exactly "off";
    // "OFF" or "0" also leave it on.
    return setting == nullptr || std::strcmp(setting, "off") != 0;
}

}  // namespace genicam
}  // namespace BGAPI2
