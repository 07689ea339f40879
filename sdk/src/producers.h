#pragma once

#include <memory>
#include <vector>

#include "backend.h"
#include "camerasources.h"

namespace BGAPI2 {
namespace Backend {

// The producers a new system list loads, as QZCAM_CAMERAS chooses: real
// GenICam cameras by default, the simulated cameras when asked for.
std::vector<std::unique_ptr<Producer>> loadProducers();

std::unique_ptr<Producer> makeSimulationProducer();
// Null where the SDK was built without Aravis; the transports are those the
// sources choose.
std::unique_ptr<Producer> makeGenICamProducer(const CameraSources& sources);

}  // namespace Backend
}  // namespace BGAPI2
