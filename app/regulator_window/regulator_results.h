// One closed-loop run as the regulator window shows it, and the results
// table's columns.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "control/closed_loop.h"
#include "control/loop_figures.h"
#include "control/loop_margins.h"
#include "control/plant_margins.h"

namespace thermoreg {

struct RegulatorRun {
    std::string name;  // the rule and the type, "SIMC, ПИ"
    LoopRecord record;
    std::optional<LoopMargins> margins;  // of the loop on the fitted model; none without one
    LoopFigures figures;                 // of the loop on the grid, over the steps taken
    PredictionFigures predicted;         // of the loop the fitted model predicts, against the grid's
    // Of the loop as it runs on the plant itself, at the run's sample period;
    // none until worked out (on the plant's worker) or without a plant response.
    std::optional<LoopMargins> plantMargins;
    std::shared_ptr<const SampledPlant> plant;
};

// Works out the model's margins (with the record's filter N) and the
// figures; the plant's margins come later.
RegulatorRun MakeRegulatorRun(std::string name, LoopRecord record);

// The table's numeric columns, after the run's name.
inline constexpr std::size_t kResultColumns = 24;
inline constexpr std::size_t kPlantMarginColumn = 7;  // the first of the plant's four
inline constexpr std::array<std::string_view, kResultColumns> kResultCaptions = {
    "Kc",
    "Ti, с",
    "Td, с",
    "Запас по усилению (модель)",
    "Запас по фазе, ° (модель)",
    "Запас по запаздыванию, с (модель)",
    "Ms (модель)",
    "Запас по усилению (объект)",
    "Запас по фазе, ° (объект)",
    "Запас по запаздыванию, с (объект)",
    "Ms (объект)",
    "IAE",
    "ISE",
    "ITAE",
    "Перерегулирование, %",
    "Время нарастания, с",
    "Время регулирования, с",
    "Наибольшее u",
    "Время на пределе, с",
    "Статическая ошибка",
    "Перерегулирование (модель), %",
    "Время регулирования (модель), с",
    "IAE (модель)",
    "Ошибка модели, град.",
};

// In the order of kResultCaptions; none where a value is undefined.
std::array<std::optional<double>, kResultColumns> ResultValues(const RegulatorRun& run);

// A table cell: 5 significant digits with `separator` (from 1e5 on the
// whole number), "∞" for an infinite value, "—" for none.
std::string ResultText(const std::optional<double>& value, std::string_view separator);

}  // namespace thermoreg
