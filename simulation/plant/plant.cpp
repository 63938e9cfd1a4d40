/*
 * Lets LoopSetpointWeight make its runs on any Plant, through a callback that forwards each record
 * to RunLoop.
 */
#include "plant/plant.h"

namespace thermoreg {

std::optional<SetpointWeight> PlantSetpointWeight(const Plant& plant, const LoopSettings& settings,
                                                  ClosedLoopRun& run) {
    return LoopSetpointWeight(settings, [&](const LoopRecord& record) { return plant.RunLoop(run, record); });
}

}  // namespace thermoreg
