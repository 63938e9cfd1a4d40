// The body's step test as a logger writes it, for the tests that read a
// record back: 300 s sampled every 0.2 s, the step to 200 at 5 s, the sensor
// quantised to 0.01.
#pragma once

#include <string>

#include "record/step_test_log.h"
#include "run/headless_run.h"
#include "run_binary.h"

inline std::string BodyRecordFile(const std::string& path) {
    thermoreg::RunInputs inputs;
    inputs.seconds = 300;
    const auto run = thermoreg::RunHeadless(inputs, thermoreg::RecordKeeps{true, false});
    thermoreg::StepTestSettings s;
    s.sampleSteps = 20, s.stepSteps = 500, s.quantum = 0.01;
    std::string text = thermoreg::StepTestCsvHeader();
    for (const auto& sample : thermoreg::LogStepTest(run->Values(0), 200, s)) text += thermoreg::StepTestCsvLine(sample);
    return WriteFile(path, text);
}
