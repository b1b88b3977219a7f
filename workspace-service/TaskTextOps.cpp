// Texts an agent drafts for a task: the checks of "native_task_text", its
// prompt per kind, and "native_cancel_task_text".
#include "workspace-service/Agents.h"
#include "workspace-service/Operations.h"
#include "workspace-service/TaskTexts.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/WorkspaceService.h"

namespace quillmere::workspace {

namespace {

constexpr std::size_t kMaxContext = 20'000;

std::string promptFor(const std::string &kind, const TaskRow &task, const std::string &context)
{
    std::string ask;
    if (kind == "title")
        ask = "Write a title for this task: one line of at most 150 characters, without quotes or a final period. "
              "Answer with the title only.";
    else if (kind == "summary")
        ask = "Write a summary of the following for a message to a coding agent, in at most 4,000 characters. "
              "Answer with the summary only.";
    else
        ask = "Write a git commit message for this work: a subject line of at most 72 characters, a blank line and "
              "a short body. Answer with the commit message only.";
    return ask + "\n\nTask: " + task.title + "\n\n" + context;
}

std::string keyOf(const std::string &taskId, const std::string &requestId)
{
    return taskId + '\n' + requestId;
}

} // namespace

WorkspaceService::Outcome WorkspaceService::taskText(const Value &rawInput)
{
    Outcome out;
    std::string key, program;
    agents::OneShotSpec oneShot;
    try {
        const Input in(rawInput);
        const TaskRow task = requireTask(*m_db, in.text("taskId"));
        expectRevision(task, in.integer("expectedRevision"));
        const std::string requestId = in.text("requestId");
        if (requestId.empty() || requestId.size() > 200)
            invalid("“requestId” must name this request.");
        const Agent agent = in.choice<Agent>("agent");
        const std::string kind = in.text("kind");
        if (kind != "title" && kind != "summary" && kind != "commit")
            invalid("“kind” must be “title”, “summary” or “commit”.");
        const std::string context = in.text("context");
        requireLength("context", context, kMaxContext, "The context");
        if (!m_texts)
            throw OperationError(error_code::notSupported, "Drafting with an agent isn’t available here.");
        const auto command = agentCommand(m_state, agent);
        if (!command)
            throw OperationError(error_code::agentNotInstalled,
                                 "Install " + std::string(displayTitle(agent)) + " on this computer, then try again.");
        std::string folder = effectiveFolder(*m_db, task.boardId);
        std::error_code ec;
        if (folder.empty() || !std::filesystem::is_directory(folder, ec))
            folder = m_state.profile.string();
        key = keyOf(task.id, requestId);
        program = command->string();
        oneShot = {.agent = agent,
                .executable = program,
                .cwd = folder,
                .prompt = promptFor(kind, task, context),
                .model = in.optText("model"),
                .effort = in.optText("effort")};
    } catch (const OperationError &e) {
        out.error = e.toJson();
        return out;
    } catch (const pairwell::json::DecodeError &e) {
        out.error = OperationError(error_code::invalidArgument, e.description()).toJson();
        return out;
    }
    out.later = [this, key, program, oneShot](std::function<void(Outcome)> deliver) {
        m_texts->start(key, program, oneShot, [deliver](TaskTexts::Answer answer) {
            Outcome done;
            if (answer.text)
                done.data = Value{{"text", *answer.text}};
            else
                done.error = std::move(answer.error);
            deliver(std::move(done));
        });
    };
    return out;
}

namespace ops {

Value cancelTaskText(Ctx &ctx, const Input &in)
{
    const std::string taskId = in.text("taskId");
    const std::string requestId = in.text("requestId");
    if (ctx.state.texts)
        ctx.state.texts->cancel(keyOf(taskId, requestId));
    return Value::object();
}

} // namespace ops

} // namespace quillmere::workspace
