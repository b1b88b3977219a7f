// The Agent Council's options and review.
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Utf8.h"
#include "pairwell/json/Write.h"
#include "pairwell/text/HexDigit.h"
#include "workspace-service/Agents.h"
#include "workspace-service/Council.h"
#include "workspace-service/ModelCatalog.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/TaskFileRows.h"
#include "workspace-service/Tasks.h"

#include <algorithm>
#include <array>
#include <set>

namespace quillmere::workspace {

namespace {

using council::Review;
using council::Seat;
using council::SeatOptions;
using council::SharedContext;

constexpr std::array kCouncilAgents{Agent::claude, Agent::codex, Agent::gemini};
constexpr std::size_t kMaxModelBytes = 200;

std::vector<pairwell::AgentModelChoice> choicesOf(const std::vector<pairwell::AgentModelChoice> &all, Agent agent)
{
    std::vector<pairwell::AgentModelChoice> out;
    for (const auto &choice : all)
        if (pairwell::json::textOf(choice.agent) == pairwell::json::textOf(agent))
            out.push_back(choice);
    return out;
}

// Gemini CLI has no flag for a reasoning effort: its seat has none (empty),
// so nothing shows an effort that would not apply.
bool takesEffort(Agent agent)
{
    return agent != Agent::gemini;
}

// The first model the service offers, with "medium" where it is offered
// (the agents' own default), else the model's first effort.
SeatOptions seatOptions(Ctx &ctx, const std::vector<pairwell::AgentModelChoice> &all, Agent agent)
{
    SeatOptions seat{.agent = agent,
                     .installed = agentCommand(ctx.state, agent).has_value(),
                     .choices = choicesOf(all, agent),
                     .model = {},
                     .effort = takesEffort(agent) ? "medium" : ""};
    if (!seat.choices.empty())
        seat.model = seat.choices.front().id;
    if (!takesEffort(agent))
        return seat;
    for (const auto &model : ctx.state.catalog.efforts(agent).models)
        if (model.id == seat.model && !model.efforts.empty()
            && std::find(model.efforts.begin(), model.efforts.end(), "medium") == model.efforts.end())
            seat.effort = model.efforts.front();
    return seat;
}

// A file's text as shared: UTF-8 without NUL, cut on a character boundary
// with the cut said in the text. None for a file that is not text.
std::optional<std::string> sharedFileText(const std::string &data)
{
    if (data.find('\0') != std::string::npos || !pairwell::json::isValidUtf8(data))
        return std::nullopt;
    if (data.size() <= kCouncilFileTextLimit)
        return data;
    return data.substr(0, pairwell::json::utf8BoundaryBefore(data, kCouncilFileTextLimit))
           + "\n\n[The file continues; only its first 65,536 bytes are shared.]";
}

std::string fingerprintOf(const Review &review, std::int64_t revision)
{
    Value seats = Value::array();
    for (const auto &seat : review.seats)
        seats.push_back(encode(seat));
    Value context = Value::array();
    for (const auto &piece : review.context)
        context.push_back(encode(piece));
    // Keys in byte order: one text for one review.
    const std::string canonical = pairwell::json::write(Value{{"question", review.question},
                                                              {"context", std::move(context)},
                                                              {"seats", std::move(seats)},
                                                              {"synthesis", pairwell::json::textOf(review.synthesis)},
                                                              {"revision", revision}});
    const auto digest = pairwell::crypto::sha256(
        {reinterpret_cast<const std::uint8_t *>(canonical.data()), canonical.size()});
    return pairwell::lowerHex(digest);
}

} // namespace

council::Review buildCouncilReview(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireTask(ctx.db, in.text("taskId"));
    expectRevision(task, in.integer("expectedRevision"));
    const std::string question = in.text("question");
    if (trimmed(question).empty())
        invalid("“question” must not be blank.");
    requireLength("question", question, kCouncilQuestionLimit, "The question");
    const bool includeTitle = in.boolean("includeTitle");
    const bool includeNotes = in.boolean("includeNotes");
    const bool includePlan = in.boolean("includePlan");
    const std::vector<std::string> fileIds = in.textList("files");
    if (fileIds.size() > kCouncilFileLimit)
        invalid("“files” may name at most two files.");
    if (std::set<std::string>(fileIds.begin(), fileIds.end()).size() != fileIds.size())
        invalid("“files” names a file twice.");

    const Value *seatsValue = in.find("seats");
    if (!seatsValue || !seatsValue->is_object())
        invalid("“seats” must be an object with a member per agent.");
    const auto all = agentModels(ctx);
    Review review{.question = question, .context = {}, .seats = {}, .synthesis = Agent::claude, .fingerprint = {}};
    for (const Agent agent : kCouncilAgents) {
        const std::string key(pairwell::json::textOf(agent));
        const auto member = seatsValue->find(key);
        if (member == seatsValue->end() || !member->is_object())
            invalid("“seats” must hold “" + key + "” with its model and effort.");
        const Input seatIn(*member);
        const std::string model = seatIn.text("model");
        // An effort sent for an agent that takes none is dropped.
        const std::string effort = takesEffort(agent) ? seatIn.text("effort") : std::string();
        if (model.empty() || model.size() > kMaxModelBytes)
            invalid("“seats." + key + ".model” must name a model.");
        if (takesEffort(agent) && (effort.empty() || effort.size() > kMaxModelBytes))
            invalid("“seats." + key + ".effort” must name an effort.");
        std::string title = model;
        for (const auto &choice : choicesOf(all, agent))
            if (choice.id == model) {
                title = choice.title;
                break;
            }
        review.seats.push_back({.agent = agent,
                                .modelTitle = std::move(title),
                                .effectiveModel = model,
                                .effort = effort,
                                .installed = agentCommand(ctx.state, agent).has_value(),
                                .state = std::nullopt,
                                .attempts = std::nullopt,
                                .failure = std::nullopt,
                                .answer = std::nullopt,
                                .usage = std::nullopt});
    }
    if (seatsValue->size() != kCouncilAgents.size())
        invalid("“seats” must hold exactly “claude-code”, “codex” and “gemini”.");
    review.synthesis = in.choice<Agent>("synthesis");
    const auto synthesisSeat = std::find_if(review.seats.begin(), review.seats.end(),
                                            [&](const Seat &s) { return s.agent == review.synthesis; });
    if (synthesisSeat == review.seats.end() || !synthesisSeat->installed)
        invalid("“synthesis” must be an installed agent.");

    if (includeTitle && !task.title.empty())
        review.context.push_back({.name = "Task title", .text = task.title});
    if (includeNotes && !task.notes.empty())
        review.context.push_back({.name = "Notes", .text = task.notes});
    if (includePlan && task.planMarkdown && !task.planMarkdown->empty())
        review.context.push_back({.name = "Plan", .text = *task.planMarkdown});
    for (const std::string &id : fileIds) {
        const auto file = sql::loadById<TaskFileRow>(ctx.db, id);
        if (!file || file->taskId != task.id)
            invalid("“files” names a file that is not one of this task’s.");
        const auto text = sharedFileText(file->data);
        if (!text)
            invalid("“" + file->name + "” isn’t a text file, so it can’t be shared with the advisers.");
        review.context.push_back({.name = file->name, .text = *text});
    }
    review.fingerprint = fingerprintOf(review, task.revision);
    return review;
}

namespace ops {

Value councilOptions(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireTask(ctx.db, in.text("taskId"));
    const auto all = agentModels(ctx);
    council::Options options;
    for (const Agent agent : kCouncilAgents)
        options.seats.push_back(seatOptions(ctx, all, agent));
    for (TaskFileInfo &file : taskFiles(ctx.db, task.id))
        options.files.push_back(std::move(file));
    return encode(options);
}

Value councilPreview(Ctx &ctx, const Input &in)
{
    return encode(buildCouncilReview(ctx, in));
}

} // namespace ops

} // namespace quillmere::workspace
