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
    int colour = 0;    // the palette's entry of its rule (RuleColour), the same in every comparison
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

// The table's numeric columns, after the run's name: first what the loop
// did on the grid (what one compares rules by), then the regulator, its
// other figures, the margins, and last what the fitted model predicted.
// The window's table, its saved CSV and the cells' reasons all follow
// kResultColumnTable; a column is added there (and to this list) only.
enum class ResultColumn : std::size_t {
    Overshoot, SettlingTime, Iae,
    Kc, Ti, Td, Weight,
    RiseTime, Ise, Itae, PeakU, TimeAtLimit, SteadyError,
    ModelGainMargin, ModelPhaseMargin, ModelDelayMargin, ModelMs,
    PlantGainMargin, PlantPhaseMargin, PlantDelayMargin, PlantMs,
    PredictedOvershoot, PredictedSettlingTime, PredictedIae, ModelError,
    Count
};
// Where a column's figure comes from: the plant's margins come later than
// the rest (on the plant's worker), and say so while on their way.
enum class ResultSource { Grid, Regulator, Model, Plant, Prediction };

struct ResultColumnEntry {
    ResultColumn column;
    std::string_view caption;
    ResultSource source;
    // None where the value is undefined.
    std::optional<double> (*value)(const RegulatorRun&);
};

inline constexpr std::size_t kResultColumns = std::size_t(ResultColumn::Count);
// In the order of ResultColumn (checked where it is defined).
extern const std::array<ResultColumnEntry, kResultColumns> kResultColumnTable;
inline constexpr std::size_t kWeightColumn = std::size_t(ResultColumn::Weight);                // b
inline constexpr std::size_t kPlantMarginColumn = std::size_t(ResultColumn::PlantGainMargin);  // the first of the plant's four

inline const ResultColumnEntry& ResultColumnOf(ResultColumn c) { return kResultColumnTable[std::size_t(c)]; }

// In the order of kResultColumnTable; none where a value is undefined.
std::array<std::optional<double>, kResultColumns> ResultValues(const RegulatorRun& run);

// Why a cell shows "—" (or "∞"), in the window's words, in the order of
// kResultColumnTable; empty where the value is there. The plant's margins are
// left to the window, which knows whether they are still on their way.
// E.g. a P loop whose static error leaves it outside the ±2 % band has no
// settling time: "П-регулятор: контур устанавливается со статической
// ошибкой 9,1 % уставки, вне полосы ±2 %".
std::array<std::string, kResultColumns> ResultReasons(const RegulatorRun& run, std::string_view separator);

// A table cell: 5 significant digits with `separator` (from 1e5 on the
// whole number), "∞" for an infinite value, "—" for none.
std::string ResultText(const std::optional<double>& value, std::string_view separator);

// A cell's text with the whole part's thousands grouped: "118335" with
// "\u00A0" is "118 335", "-1234,5" is "-1 234,5"; "1e+300", "∞", "—" stay.
std::string GroupThousands(std::string text, std::string_view group);

}  // namespace thermoreg
