// Texts an agent drafts for a task: the checks of "native_task_text", its
// prompt per kind, "native_cancel_task_text", and the quick capture's
// drafts ("native_draft_task").
#include "pairwell/json/Uuid.h"
#include "service/records/OperationNames.h"
#include "workspace-service/Agents.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/TaskDraftAnswer.h"
#include "workspace-service/TaskTexts.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/WorkspaceService.h"

namespace quillmere::workspace {

namespace {

constexpr std::size_t kMaxContext = 20'000;
// The quick capture's limit on an idea.
constexpr std::size_t kMaxIdea = 2'000;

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
        key = keyOf(task.id, requestId);
        program = command->string();
        // No folder: the job works in an empty one of its own. The prompt
        // holds all the agent reads, and in the project folder each agent
        // would load that repository's own settings, whose hooks and servers
        // start programs. Nor a tool: the agent answers from the prompt.
        oneShot = {.agent = agent,
                   .executable = program,
                   .cwd = {},
                   .prompt = promptFor(kind, task, context),
                   .noTools = true,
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

WorkspaceService::Outcome WorkspaceService::draftTask(const Value &rawInput)
{
    Outcome out;
    std::string program;
    agents::OneShotSpec oneShot;
    std::set<std::string> boardIds;
    std::filesystem::path folder;
    try {
        const Input in(rawInput);
        const std::string idea = trimmed(in.text("idea"));
        if (idea.empty())
            invalid("“idea” must hold the idea to draft.");
        requireLength("idea", idea, kMaxIdea, "An idea");
        const bool autoProject = in.boolean("autoProject");
        const bool autoPriority = in.boolean("autoPriority");
        if (const auto board = in.optText("boardId"))
            requireLength("boardId", *board, 200, "A project id");
        Ctx ctx = context(operation::draftTask, std::nullopt);
        const auto agent = pairwell::json::valueOf<Agent>(defaultAgent(*m_db));
        const auto command = agent ? agentCommand(m_state, *agent) : std::nullopt;
        if (!m_drafts || !agentConnectionReady(ctx) || !command) {
            out.data = nullptr;
            return out;
        }
        Value projects = Value::array();
        auto &boards = m_db->query("SELECT id, name FROM boards ORDER BY position, id");
        boards.bind();
        while (boards.step()) {
            boardIds.insert(boards.text(0));
            projects.push_back(Value{{"id", boards.text(0)}, {"name", boards.text(1)}});
        }
        // An empty folder of its own: the agent has nothing to read or change.
        folder = m_state.profile / "runs" / ("draft-" + pairwell::newUuidText());
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        program = command->string();
        oneShot = {.agent = *agent,
                   .executable = program,
                   .cwd = folder.string(),
                   .prompt = taskDraftPrompt(idea, autoPriority,
                                             autoProject ? std::optional(std::move(projects)) : std::nullopt),
                   // The idea is outside text: the agent answers from it alone.
                   .noTools = true,
                   .model = std::nullopt,
                   .effort = std::nullopt};
    } catch (const OperationError &e) {
        out.error = e.toJson();
        return out;
    } catch (const pairwell::json::DecodeError &e) {
        out.error = OperationError(error_code::invalidArgument, e.description()).toJson();
        return out;
    } catch (const std::filesystem::filesystem_error &) {
        // No place to draft in: the idea is saved as it is.
        out.data = nullptr;
        return out;
    }
    out.later = [this, program, oneShot, boardIds, folder](std::function<void(Outcome)> deliver) {
        m_drafts->start(pairwell::newUuidText(), program, oneShot,
                        [deliver, boardIds, folder](TaskTexts::Answer answer) {
                            std::error_code ec;
                            std::filesystem::remove_all(folder, ec);
                            Outcome done;
                            done.data = Value(nullptr);
                            if (answer.text)
                                if (const auto draft = readTaskDraftAnswer(*answer.text, boardIds))
                                    done.data = encode(*draft);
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
