#pragma once

#include "platform/ondevice/OnDeviceModel.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <string>

namespace quillmere {

// A plan revised by the on-device model as the instruction asks: the whole
// new plan, or, when the instruction mentions proofreading, the plan with
// each prose line corrected and everything else kept. Throws
// pairwell::TaskPlan::PlanError, the model's own errors, or
// ondevice::CancelledError once `cancellation` was cancelled, even when the
// model answered.
QCoro::Task<std::string> revisePlan(ondevice::OnDeviceModel &model, std::string plan, std::string instruction,
                                    std::string context, std::shared_ptr<ondevice::Cancellation> cancellation);

// The schemas of the two structured answers.
ondevice::GenerationSchema revisedPlanSchema();
ondevice::GenerationSchema proofreadLinesSchema();

} // namespace quillmere
