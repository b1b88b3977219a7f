#include "ui/conversation/logic/ConversationTexts.h"

#include "ui/conversation/logic/ConversationRules.h"

#include <cctype>

namespace quillmere::conversation::texts {

namespace {

std::string steeringText(const WorkComment &comment, const AgentRun *run)
{
    if (*comment.steering == "sending") {
        if (isActive(run) && run->codexTurnId) {
            if (!comment.steerTurnId)
                return "Delivery unconfirmed";
            return *comment.steerTurnId == *run->codexTurnId ? "Sending to this turn…" : "Delivery unconfirmed";
        }
        return comment.steerTurnId ? "Delivery unconfirmed" : "Sending to this turn…";
    }
    if (*comment.steering == "accepted")
        return "Added to this turn";
    if (*comment.steering == "rejected")
        return "Turn unavailable";
    if (*comment.steering == "unconfirmed")
        return "Delivery unconfirmed";
    return {};
}

} // namespace

std::string delivery(const WorkComment &comment, const AgentRun *latestRun)
{
    if (comment.actedOnAt)
        return "Acted on";
    if (comment.steering)
        if (std::string text = steeringText(comment, latestRun); !text.empty())
            return text;
    const std::string &d = comment.delivery;
    if (d == "pending")
        return "Queued for next turn";
    if (d == "queued")
        return "Waiting for pickup";
    if (d == "delivered")
        return "Delivered";
    if (d == "needs-review")
        return comment.pickedUpAt ? "Delivered · Needs review" : "Review before sending";
    if (d == "withdrawn")
        return "Withdrawn";
    return "Saved";
}

std::string capitalizedWords(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool wordStart = true;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool letter = std::isalnum(u) || u >= 0x80;
        out.push_back(letter ? char(wordStart ? std::toupper(u) : std::tolower(u)) : c);
        wordStart = !letter;
    }
    return out;
}

std::string childStatus(const TaskChildAgent &child)
{
    if (child.state == "unconfirmed")
        return "Status unavailable";
    if (child.lastKnown == true)
        return "Last seen " + child.state;
    return capitalizedWords(child.state);
}

std::string effortLabel(std::string_view effort)
{
    if (effort == "xhigh")
        return "Extra high";
    std::string spaced(effort);
    for (char &c : spaced)
        if (c == '-')
            c = ' ';
    return capitalizedWords(spaced);
}

std::string childMeta(const TaskChildAgent &child)
{
    std::string out;
    const auto add = [&](const std::string &part) {
        if (!out.empty())
            out += " · ";
        out += part;
    };
    if (child.parent)
        add(*child.parent);
    if (child.model)
        add(*child.model);
    if (child.effort)
        add(effortLabel(*child.effort));
    return out;
}

std::string rosterLabel(std::size_t childCount)
{
    return childCount == 0 ? "1 agent" : std::to_string(childCount + 1) + " agents";
}

std::string placeholder(bool canReopen, bool runActive)
{
    if (canReopen)
        return "Continue this conversation";
    return runActive ? "Write a follow-up" : "Message the agent";
}

std::string sendTitle(bool canReopen, bool runActive)
{
    if (canReopen)
        return "Reopen…";
    return runActive ? "Queue for next turn" : "Send";
}

std::string runStatus(const AgentRun &run, bool waiting)
{
    return waiting ? "Needs you" : run.statusLabel();
}

std::string spokenStatus(const AgentRun &run)
{
    if (run.stopRequestedAt)
        return run.statusLabel();
    if (run.approval || run.stateIs(RunState::needsInput) || run.stateIs(RunState::waitingInput))
        return "Needs you";
    return run.statusLabel();
}

std::string cannotHandOff(const AgentRun *run)
{
    const std::string name = run ? std::string(displayTitle(run->agent)) : std::string("The agent");
    return name + " stopped, but its conversation can’t be handed off. Send a new message instead.";
}

} // namespace quillmere::conversation::texts
