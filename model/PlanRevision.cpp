#include "model/PlanRevision.h"

#include "pairwell/markdown/TaskPlan.h"

namespace quillmere {

namespace json = pairwell::json;
namespace TaskPlan = pairwell::TaskPlan;

namespace {

// Lets a cancellation abort the session's request while it runs.
class Watch
{
public:
    Watch(ondevice::Cancellation &cancellation, ondevice::OnDeviceSession &session) : m_cancellation(cancellation)
    {
        m_cancellation.watch([&session] { session.cancel(); });
    }
    ~Watch() { m_cancellation.release(); }
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;

private:
    ondevice::Cancellation &m_cancellation;
};

QCoro::Task<json::Value> ask(ondevice::OnDeviceModel &model, std::string instructions, std::string prompt,
                             ondevice::GenerationSchema schema, std::shared_ptr<ondevice::Cancellation> cancellation)
{
    std::unique_ptr<ondevice::OnDeviceSession> session = model.makeSession(std::move(instructions));
    json::Value answer;
    {
        const Watch watch(*cancellation, *session);
        answer = co_await session->respond(std::move(prompt), std::move(schema));
    }
    cancellation->check();
    co_return answer;
}

QCoro::Task<std::string> proofread(ondevice::OnDeviceModel &model, std::string plan,
                                   std::shared_ptr<ondevice::Cancellation> cancellation)
{
    const TaskPlan::Proofreading proofreading = TaskPlan::Proofreading::prepare(plan);
    if (proofreading.entries.empty())
        co_return plan;
    const json::Value answer = co_await ask(model, std::string(TaskPlan::kProofreadingInstructions),
                                            proofreading.prompt(), proofreadLinesSchema(), cancellation);
    const auto lines = json::Object(answer, json::Path()).required<std::vector<std::string>>("lines");
    co_return proofreading.apply(lines);
}

} // namespace

ondevice::GenerationSchema revisedPlanSchema()
{
    return {.name = "RevisedPlan",
            .schema = json::Value{{"type", "object"},
                                  {"properties",
                                   {{"markdown", {{"type", "string"}, {"description", TaskPlan::kRevisedPlanGuide}}}}},
                                  {"required", {"markdown"}}}};
}

ondevice::GenerationSchema proofreadLinesSchema()
{
    return {.name = "ProofreadLines",
            .schema = json::Value{
                {"type", "object"},
                {"properties",
                 {{"lines",
                   {{"type", "array"}, {"items", {{"type", "string"}}}, {"description", TaskPlan::kProofreadLinesGuide}}}}},
                {"required", {"lines"}}}};
}

QCoro::Task<std::string> revisePlan(ondevice::OnDeviceModel &model, std::string plan, std::string instruction,
                                    std::string context, std::shared_ptr<ondevice::Cancellation> cancellation)
{
    TaskPlan::checkRevision(plan, instruction, ondevice::unavailableReason(model.availability()));
    if (TaskPlan::asksForProofreading(instruction))
        co_return co_await proofread(model, std::move(plan), std::move(cancellation));
    std::string prompt = TaskPlan::revisionPrompt(plan, instruction, context);
    const json::Value answer = co_await ask(model, std::string(TaskPlan::kRevisionInstructions), std::move(prompt),
                                            revisedPlanSchema(), cancellation);
    co_return TaskPlan::acceptedRevision(json::Object(answer, json::Path()).required<std::string>("markdown"));
}

} // namespace quillmere
