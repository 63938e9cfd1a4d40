// A record's own step response: where a measured record holds one step of
// the input from rest to a settled end, (y - y0) / du after the step is
// itself a plant's unit step response, as the body's exact response is
// (plant/step_response_plant.h), with no model in between.
//
// The record qualifies when
//   - its input changes exactly once, at sample k (from u0 to u1, held from
//     t_k on), with at least two samples before it;
//   - y0, the mean output before the step, is its rest;
//   - it has settled: the mean of its last tenth of samples after the step
//     (at least 5) differs from the mean of the tenth before that by at most
//     2 % of the step's change of the output.
// The response at the lab's step of 0.01 s is the record's output linearly
// interpolated between its samples: s_j = (y(t_k + 0.01 j) - y0) / (u1 - u0)
// for j = 1 ... J, t_k + 0.01 J the last sample's time or before; past J the
// plant holds s_J.
//
// Example: a record every 0.5 s, u = 0 up to 9.5 s and 10 from t = 10 s,
// y = 20 before and 20 + 5 (1 - e^-(t - 10)/8) after, to 200 s: J = 19,000,
// s_50 = 0.5 (1 - e^-0.0625) = 0.0302934..., s_75 halfway between s_50 and
// s_100.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "record/record_reader.h"

namespace thermoreg {

struct RecordStepResponse {
    std::vector<double> step;  // s_1 ... s_J
    double stepTime = 0;       // t_k
    double u0 = 0, u1 = 0, y0 = 0;
};

// None where the record does not qualify (above), or where its response
// would be longer than `maxSteps` steps of 0.01 s.
std::optional<RecordStepResponse> SingleStepResponse(const MeasuredRecord& record, long long maxSteps = 10'000'000);

}  // namespace thermoreg
