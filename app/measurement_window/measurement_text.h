// The measurement window's texts: a fit's figures as the window shows them
// and as its CSV holds them, the model kinds' captions, and the settings of
// a record written from a run.
//
// A parameter is shown to the digit its 95 % interval leaves meaningful:
// the half-width with one significant digit, the value to the same place,
// in the user's decimal separator: K = 0.62034, half-width 0.00413, gives
// "K = 0,620 ± 0,004".
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "identification/identification.h"
#include "record/step_test_log.h"

namespace thermoreg {

// "первого порядка с запаздыванием", "второго порядка с запаздыванием",
// "интегрирующая с запаздыванием".
QString ModelKindCaption(ModelKind kind);

// `value` with `decimals` digits after the separator (0 to 15).
QString FixedText(double value, int decimals, std::string_view separator);
// "NAME = VALUE ± HALF UNIT" as above; without a half-width the value in
// four significant digits and no "±"; a half-width of 0 (u0 of fopdt, the
// record's first input) "NAME = VALUE (точно)".
QString ParameterLine(const QString& name, double value, const std::optional<double>& half, const QString& unit,
                      std::string_view separator);

// One parameter of a model as the window lists it.
struct ModelParameter {
    QString name;   // "K", "τ", "τ1", "τ2", "θ", "u0", "y0"
    QString unit;   // "с" for times, else empty
    std::string key;  // the runner's name: gain, time_constant, ...
    double value;
    std::optional<double> half;
};
std::vector<ModelParameter> ModelParameters(const IdentifiedModel& identified);

// The figures of `model` over the fitted part [from, to] (all samples
// where neither is given), as Identify reports them: rmse, fit, samples,
// the residuals' correlation at lag 1 and whether it is white. For a model
// whose parameters were edited by hand.
FitFigures FiguresOf(const ZohModel<double>& model, const MeasuredRecord& record, const FitWindow& window);

// The window's summary: each parameter, RMSE, fit %, samples, the residual
// test, AIC; the chosen kind first.
QString FitSummary(const Identification& fit, bool chosenByAic, std::string_view separator);

// The CSV the window saves: "name,value,half_width_95", one parameter or
// figure a line, in the runner's names and shortest round-trip numbers
// with "."; `file`, `from` and `to` describe the part fitted.
std::string FitCsv(const Identification& fit, const std::string& file, const FitWindow& window);

// "Сохранить как измерения…": the sample period (a whole number of 0.01 s
// in 0.01-10 s), the noise's standard deviation and the quantum (both 0 or
// more), as typed. Throws FieldError naming the field.
StepTestSettings ReadStepTestSettings(std::string_view sample, std::string_view noise, std::string_view quantum,
                                      std::string_view separator);

// A time of the part as the fields show it: to a thousandth of the
// record's `span`, at most (123.4567 in a 500 s record: "123,5").
QString PartTimeText(double t, double span, std::string_view separator);

}  // namespace thermoreg
