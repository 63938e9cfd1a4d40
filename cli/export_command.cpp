/*
 * Turns tuning options into regulator source code: the regulator is chosen as for a closed loop,
 * its origin is gathered, and the exporter produces the text. ExportChosen takes an already chosen
 * regulator, so it also serves a plant with an operating point.
 */
#include "export_command.h"

#include "export/regulator_export.h"
#include "loop_commands.h"

namespace thermoreg {

void RunExportCommand(const LoopOptions& o, const RunInputs& inputs, const std::string& separator, LineWriter& out,
                      std::FILE* progressTerminal) {
    // The language was checked with the usage.
    const ExportLanguage language = *ExportLanguageNamed(*o.exportLanguage);
    const auto chosen = ChooseLoopRegulator(o, inputs, separator, progressTerminal);
    // Nothing has been put to `out` yet, so an interrupted command leaves no partial source.
    if (!chosen) return;
    out.Put(ExportChosen(*chosen, o, language));
}

std::string ExportChosen(const ChosenRegulator& chosen, const LoopOptions& o, ExportLanguage language,
                         const std::optional<RegulatorOrigin::OperatingPoint>& operatingPoint) {
    RegulatorOrigin origin;
    origin.plant = chosen.plant;
    // Typed gains have no rule, and the origin's rule then stays unset.
    if (o.rule) origin.rule = *o.rule + ", " + ControllerName(chosen.settings.gains.Type());
    origin.model = chosen.model;
    origin.plantMargins = chosen.plantMargins;
    origin.msLimit = chosen.msLimit;
    origin.operatingPoint = operatingPoint;
    return ExportRegulator(chosen.settings, origin, language);
}

}  // namespace thermoreg
