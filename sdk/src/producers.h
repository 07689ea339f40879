#pragma once

#include <memory>
#include <vector>

#include "backend.h"

namespace BGAPI2 {
namespace Backend {

// The producers a new system list loads, as QZCAM_CAMERAS chooses: real
// GenICam cameras by default, the simulated cameras when asked for.
std::vector<std::unique_ptr<Producer>> loadProducers();

std::unique_ptr<Producer> makeSimulationProducer();
// Null where the SDK was built without Aravis. With aravisFakeOnly, only
// Aravis's own simulated camera is listed.
std::unique_ptr<Producer> makeGenICamProducer(bool aravisFakeOnly);

}  // namespace Backend
}  // namespace BGAPI2
