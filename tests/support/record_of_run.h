// A run's record as a window has it once the run is over, for window tests.
#pragma once

#include <cstdint>
#include <memory>

#include "run/headless_run.h"

// Null when the run did not take every step.
inline std::shared_ptr<const thermoreg::RunRecord> RecordOfRun(std::int32_t input, int seconds,
                                                                thermoreg::SensorPosition sensor = {}) {
    thermoreg::RunInputs in;
    in.inputTemperature = input;
    in.seconds = seconds;
    in.sensor = sensor;
    auto record = thermoreg::RunHeadless(in);
    if (!record->Completed()) return nullptr;
    return record;
}
