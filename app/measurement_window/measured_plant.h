// The plant the regulator window opens on from "Данные измерений": the
// record's own step response where it holds one (measured/record_response.h),
// so that the figures "(объект)" are the record's; else the identified
// model itself as the plant, which the description says, so that
// "(объект)" is read as the model's. The formula rules tune on the fitted
// model: the shown first-order one, or a first-order fit of the response.
//
//   oven.csv, a single step, model sopdt  ->  "oven.csv, модель второго порядка"
//   no single step, model fopdt           ->  "oven.csv, модель первого порядка (объект — сама модель)"
//   no single step, model ipdt            ->  refused: an integrating model has no settled response
#pragma once

#include <QString>
#include <memory>

#include "identification/zoh_response.h"
#include "plant/plant.h"
#include "record/record_reader.h"

namespace thermoreg {

struct MeasuredPlant {
    std::shared_ptr<const Plant> plant;  // null where refused
    QString refusal;                     // why, in Russian
};

MeasuredPlant PlantOfRecord(const MeasuredRecord& record, const ZohModel<double>& model, const QString& fileName);

}  // namespace thermoreg
