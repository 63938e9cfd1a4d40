// A closed-loop run as comma-separated text, one row a step:
//
//   t,r,y,u,face,y_model
//   0.01,100,0,1000,1000,0
//   ...
//
// numbers as in csv.h (shortest round-trip form, "."); the y_model field is
// empty where the run has no predicted loop.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "control/closed_loop.h"

namespace thermoreg {

inline constexpr std::string_view kLoopCsvHeader = "t,r,y,u,face,y_model\n";

// Over the steps published so far; hands the text to `write` in pieces of
// some tens of kilobytes and stops, returning false, as soon as `write` does.
bool WriteLoopCsv(const LoopRecord& record, const std::function<bool(std::string_view)>& write);
// The rows of steps first + 1 .. last alone (0 <= first <= last <= Steps()),
// for output that follows the run.
bool WriteLoopCsvRows(const LoopRecord& record, int first, int last,
                      const std::function<bool(std::string_view)>& write);

std::string LoopCsvText(const LoopRecord& record);

}  // namespace thermoreg
