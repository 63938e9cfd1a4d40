/*
 * Turns a record and its fitted model into the plant a regulator is designed on, or into a reason
 * for refusing. PlantOfRecord tries the record's own step first and then the model: a first-order
 * model gives its response through FopdtPlant, a second-order one is simulated by ModelStep. The
 * result carries either a plant or a refusal, so a caller can decide by testing the pointer.
 */
#include "measurement_window/measured_plant.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "measured/record_response.h"
#include "plant/step_response_plant.h"
#include "text/text_to_int.h"

namespace thermoreg {

namespace {

QString KindText(ModelKind kind) {
    switch (kind) {
        case ModelKind::Fopdt: return QStringLiteral("модель первого порядка");
        case ModelKind::Sopdt: return QStringLiteral("модель второго порядка");
        case ModelKind::Ipdt: return QStringLiteral("интегрирующая модель");
    }
    return {};
}

// Empty for the other two kinds, so StepResponsePlant then gets no first-order model to go with
// the response.
std::optional<FopdtModel> FirstOrder(const ZohModel<double>& m) {
    if (m.kind != ModelKind::Fopdt) return std::nullopt;
    return FopdtModel{m.gain, m.delay, m.tau1};
}

// The model's response to a unit step at 0.01 s, s_1..s_J, until it has
// settled (40 time constants past the delay).
std::vector<double> ModelStep(const ZohModel<double>& m) {
    // Only the offsets are cleared; gain, time constants and delay stay, so the curve starts at 0
    // and heads for the gain.
    ZohModel<double> unit = m;
    unit.u0 = 0, unit.y0 = 0;
    const double settle = m.delay + 40 * (m.tau1 + (m.kind == ModelKind::Sopdt ? m.tau2 : 0));
    // With delay 1 and tau1 0.5, settle is 21 s and j is 2101; after the pop_back below 2100
    // values remain, the last at 21.00 s. kMaxResponseSteps bounds the length for slow models.
    const long long j = std::min<long long>(kMaxResponseSteps, std::llround(std::ceil(settle * 100)) + 1);
    // t = -0.01, 0, 0.01, ...: the input is 0 before t = theta and 1 from it.
    std::vector<double> t(std::size_t(j) + 1), u(std::size_t(j) + 1, 1.0);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = (double(i) - 1) / 100;
    u[0] = 0;
    std::vector<double> step(static_cast<std::size_t>(j));
    SimulateZoh(unit, t, u, t.size(), [&](std::size_t i, double y) {
        if (i >= 2) step[i - 2] = y;  // t = 0.01 (i - 1)
    });
    step.pop_back();  // the last slot is past the simulated samples
    return step;
}

}  // namespace

MeasuredPlant PlantOfRecord(const MeasuredRecord& record, const ZohModel<double>& model, const QString& fileName) {
    const QString name = fileName + QStringLiteral(", ") + KindText(model.kind);
    MeasuredPlant out;
    try {
        if (const auto response = SingleStepResponse(record)) {
            out.plant = std::make_shared<const StepResponsePlant>(response->step, name.toStdString(), FirstOrder(model));
        } else if (model.kind == ModelKind::Ipdt) {
            out.refusal = QStringLiteral("В записи нет одного скачка от покоя до установившегося значения, а "
                                         "интегрирующая модель не устанавливается: синтезировать регулятор не на чем");
        } else {
            const QString described = name + QStringLiteral(" (объект — сама модель)");
            if (const auto first = FirstOrder(model))
                out.plant = std::make_shared<const StepResponsePlant>(FopdtPlant(*first).Response(),
                                                                      described.toStdString(), first);
            else
                out.plant = std::make_shared<const StepResponsePlant>(ModelStep(model), described.toStdString());
        }
    } catch (const EInputError& e) {
        // An input error thrown while the plant is being built becomes a refusal with its message,
        // and no half-made plant is returned beside it.
        out.plant.reset();
        out.refusal = QString::fromStdString(e.Message());
    }
    return out;
}

}  // namespace thermoreg
