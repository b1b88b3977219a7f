// Handing a task over to another agent: a new run of the chosen agent,
// seeded with the user's message and verbatim excerpts of earlier replies,
// while the earlier run's conversation stays on the task.
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Runs.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/ConversationStore.h"
#include "workspace-service/runner/RunStore.h"

namespace quillmere::workspace {

namespace {

constexpr std::size_t kMaxMessage = 6000;
constexpr std::size_t kMaxExcerpts = 4;
constexpr std::size_t kMaxExcerpt = 900;

struct Excerpt
{
    std::string author;
    std::string text;
};

// Each excerpt must be part of that agent reply of this task, word for word.
std::vector<Excerpt> checkedExcerpts(Ctx &ctx, const TaskRow &task, const Value &list)
{
    if (list.size() > kMaxExcerpts)
        invalid("A hand-off carries up to 4 excerpts.");
    std::vector<Excerpt> out;
    for (const Value &item : list) {
        if (!item.is_object() || !item.contains("id") || !item["id"].is_string() || !item.contains("text")
            || !item["text"].is_string())
            invalid("“excerpts” must be a list of {id, text}.");
        const std::string text = item["text"].get<std::string>();
        if (trimmed(text).empty() || utf16Length(text) > kMaxExcerpt)
            invalid("An excerpt must hold up to 900 characters of its reply.");
        auto reply = taskEvent(ctx.db, item["id"].get<std::string>(), task.id, "message");
        if (!reply)
            notFound("A reply to hand over is no longer in the task.");
        if (reply->text.find(text) == std::string::npos)
            invalid("An excerpt isn’t part of its reply.");
        out.push_back(Excerpt{.author = std::move(reply->title), .text = text});
    }
    return out;
}

std::string seededMessage(const std::string &message, const std::vector<Excerpt> &excerpts)
{
    std::string out = message;
    for (const Excerpt &e : excerpts) {
        if (!out.empty())
            out += "\n\n";
        out += "From " + e.author + "’s earlier reply:\n";
        std::size_t from = 0;
        for (;;) {
            const std::size_t end = e.text.find('\n', from);
            out += "> " + e.text.substr(from, end == std::string::npos ? std::string::npos : end - from);
            if (end == std::string::npos)
                break;
            out += '\n';
            from = end + 1;
        }
    }
    return out;
}

} // namespace

namespace ops {

Value startProviderHandoff(Ctx &ctx, const Input &in)
{
    TaskRow task = requireTask(ctx.db, in.text("id"));
    if (task.deleted)
        notFound("This task is in Trash.");
    expectRevision(task, in.integer("expectedRevision"));
    const auto latest = latestRunOf(ctx.db, task.id);
    if (!latest || latest->run.id != in.text("expectedRunId"))
        conflict("The task’s run changed. Review the hand-off again.");
    if (latest->run.workingFolder != in.text("expectedFolder"))
        conflict("The task’s working folder changed. Review the hand-off again.");
    if (latest->run.isActive())
        conflict("Stop the current agent before handing the task over.");
    const std::string message = trimmed(in.text("message"));
    if (utf16Length(message) > kMaxMessage)
        invalid("Shorten the message to 6,000 characters.");
    const auto excerpts = checkedExcerpts(ctx, task, in.array("excerpts"));
    if (message.empty() && excerpts.empty())
        invalid("Write a message or choose a reply to hand over.");

    Value start{{"agent", in.text("agent")}, {"dispatchComment", seededMessage(message, excerpts)}};
    if (const auto model = in.optText("model"))
        start["model"] = *model;
    startRun(ctx, Input(start), task);
    auto handed = latestRunOf(ctx.db, task.id);
    handed->run.handoff = AgentRun::Handoff{.previousAgent = std::string(pairwell::json::textOf(latest->run.agent))};
    saveRun(ctx.db, *handed);
    return Value{{"runId", handed->run.id}};
}

} // namespace ops

} // namespace quillmere::workspace
