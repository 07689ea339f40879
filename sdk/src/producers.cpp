/*
 * Builds the producer list from the environment's camera sources: the simulation producer first
 * when asked for, then the GenICam producer unless its factory gives null.
 */
#include "producers.h"

#include "camerasources.h"

namespace BGAPI2 {
namespace Backend {

std::vector<std::unique_ptr<Producer>> loadProducers() {
    const CameraSources sources = cameraSourcesFromEnvironment();
    std::vector<std::unique_ptr<Producer>> producers;
    if (sources.simulated) {
        producers.push_back(makeSimulationProducer());
    }
    if (sources.throughAravis()) {
        if (auto genicam = makeGenICamProducer(sources)) {
            producers.push_back(std::move(genicam));
        }
    }
    return producers;
}

}  // namespace Backend
}  // namespace BGAPI2
