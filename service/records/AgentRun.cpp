#include "service/records/AgentRun.h"

#include "service/records/RecordEncoding.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quillmere {

namespace {

bool isAsciiWordSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isWordSeparator(UChar32 c)
{
    return c < 0x80 ? isAsciiWordSeparator(static_cast<char>(c)) : u_isUWhiteSpace(c);
}

// Full Unicode mappings, root locale: the label must not change with the
// user's language (a Turkish locale would dot the "I" of "Input").
std::string capitalizedWordsUnicode(std::string_view text)
{
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    const icu::Locale &root = icu::Locale::getRoot();
    icu::UnicodeString out;
    int32_t i = 0;
    while (i < source.length()) {
        const UChar32 c = source.char32At(i);
        if (isWordSeparator(c)) {
            out.append(c);
            i += U16_LENGTH(c);
            continue;
        }
        int32_t end = i + U16_LENGTH(c);
        while (end < source.length() && !isWordSeparator(source.char32At(end)))
            end += U16_LENGTH(source.char32At(end));
        icu::UnicodeString head(c);
        head.toTitle(nullptr, root, U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT);
        icu::UnicodeString tail(source, i + U16_LENGTH(c), end - i - U16_LENGTH(c));
        tail.toLower(root);
        out.append(head).append(tail);
        i = end;
    }
    std::string result;
    out.toUTF8String(result);
    return result;
}

// Each word's first character upper case, its other characters lower case;
// "-" reads as a space.
std::string capitalizedState(std::string_view state)
{
    std::string text(state);
    bool ascii = true;
    for (char &c : text) {
        if (c == '-')
            c = ' ';
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    if (!ascii)
        return capitalizedWordsUnicode(text);
    bool wordStart = true;
    for (char &c : text) {
        if (isAsciiWordSeparator(c)) {
            wordStart = true;
            continue;
        }
        if (c >= 'a' && c <= 'z' && wordStart)
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z' && !wordStart)
            c = static_cast<char>(c - 'A' + 'a');
        wordStart = false;
    }
    return text;
}

} // namespace

std::string AgentRun::statusLabel() const
{
    // Byte equality is canonical equivalence here: no other sequence of code
    // points is canonically equivalent to these lower-case ASCII states.
    const bool active = state == "queued" || state == "starting" || state == "working" || state == "needs-input";
    if (active && stopRequestedAt)
        return "Stopping…";
    if (state == "canceled" && resumableStop.value_or(false))
        return "Stopped";
    if (state == "working" && awaitingProvider.value_or(false))
        return "Waiting for agent";
    if (state == "waiting-input")
        return "Waiting for input";
    return capitalizedState(state);
}

bool AgentRun::Approval::hasRequestDigest() const
{
    if (!requestDigest || requestDigest->size() != 64)
        return false;
    for (const char c : *requestDigest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

AgentRun::Approval::Question::Choice decode(const json::Value &v, const json::Path &p,
                                            json::Tag<AgentRun::Approval::Question::Choice>)
{
    const json::Object o(v, p);
    return {
        .id = o.required<std::string>("id"),
        .title = o.required<std::string>("title"),
        .details = o.required<std::string>("details"),
    };
}

json::Value encode(const AgentRun::Approval::Question::Choice &choice)
{
    return json::Value::object({{"id", choice.id}, {"title", choice.title}, {"details", choice.details}});
}

AgentRun::Approval::Question decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun::Approval::Question>)
{
    const json::Object o(v, p);
    return {
        .id = o.required<std::string>("id"),
        .text = o.required<std::string>("text"),
        .multiple = o.required<bool>("multiple"),
        .options = o.required<std::vector<AgentRun::Approval::Question::Choice>>("options"),
    };
}

json::Value encode(const AgentRun::Approval::Question &question)
{
    using records::put;
    json::Value o = json::Value::object();
    put(o, "id", question.id);
    put(o, "text", question.text);
    put(o, "multiple", question.multiple);
    put(o, "options", records::toJson(question.options));
    return o;
}

AgentRun::Approval decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun::Approval>)
{
    const json::Object o(v, p);
    return {
        .id = o.required<std::string>("id"),
        .title = o.required<std::string>("title"),
        .details = o.required<std::string>("details"),
        .canApprove = o.required<bool>("canApprove"),
        .questions = o.optional<std::vector<AgentRun::Approval::Question>>("questions"),
        .requestDigest = o.optional<std::string>("requestDigest"),
        .canReviewRemotely = o.optional<bool>("canReviewRemotely"),
    };
}

json::Value encode(const AgentRun::Approval &approval)
{
    using records::put;
    json::Value o = json::Value::object();
    put(o, "id", approval.id);
    put(o, "title", approval.title);
    put(o, "details", approval.details);
    put(o, "canApprove", approval.canApprove);
    put(o, "questions", approval.questions);
    put(o, "requestDigest", approval.requestDigest);
    put(o, "canReviewRemotely", approval.canReviewRemotely);
    return o;
}

AgentRun::Usage decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun::Usage>)
{
    const json::Object o(v, p);
    return {
        .scope = o.required<AgentRun::Usage::Scope>("scope"),
        .inputTokens = o.optional<std::int64_t>("inputTokens"),
        .outputTokens = o.optional<std::int64_t>("outputTokens"),
        .contextLimit = o.optional<std::int64_t>("contextLimit"),
        .contextUsed = o.optional<std::int64_t>("contextUsed"),
        .costEstimateUSD = o.optional<double>("costEstimateUSD"),
    };
}

json::Value encode(const AgentRun::Usage &usage)
{
    using records::put;
    json::Value o = json::Value::object();
    put(o, "scope", json::encode(usage.scope));
    put(o, "inputTokens", usage.inputTokens);
    put(o, "outputTokens", usage.outputTokens);
    put(o, "contextLimit", usage.contextLimit);
    put(o, "contextUsed", usage.contextUsed);
    put(o, "costEstimateUSD", usage.costEstimateUSD);
    return o;
}

AgentRun::TaskWorkspace decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun::TaskWorkspace>)
{
    return {.worktree = json::Object(v, p).required<std::string>("worktree")};
}

json::Value encode(const AgentRun::TaskWorkspace &workspace)
{
    return json::Value::object({{"worktree", workspace.worktree}});
}

AgentRun::Handoff decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun::Handoff>)
{
    return {.previousAgent = json::Object(v, p).optional<std::string>("previousAgent")};
}

json::Value encode(const AgentRun::Handoff &handoff)
{
    json::Value o = json::Value::object();
    records::put(o, "previousAgent", handoff.previousAgent);
    return o;
}

AgentRun decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun>)
{
    const json::Object o(v, p);
    return AgentRun{
        .id = o.required<std::string>("id"),
        .taskId = o.required<std::string>("taskId"),
        .agent = o.required<Agent>("agent"),
        .workingFolder = o.required<std::string>("workingFolder"),
        .state = o.required<std::string>("state"),
        .threadId = o.optional<std::string>("threadId"),
        .pickedUpAt = o.optional<std::string>("pickedUpAt"),
        .updatedAt = o.optional<std::string>("updatedAt"),
        .summary = o.required<std::string>("summary"),
        .approval = o.optional<AgentRun::Approval>("approval"),
        .resumableStop = o.optional<bool>("resumableStop"),
        .awaitingProvider = o.optional<bool>("awaitingProvider"),
        .codexTurnId = o.optional<std::string>("codexTurnId"),
        .stopRequestedAt = o.optional<std::string>("stopRequestedAt"),
        .model = o.optional<std::string>("model"),
        .effort = o.optional<std::string>("effort"),
        .usage = o.optional<AgentRun::Usage>("usage"),
        .taskWorkspace = o.optional<AgentRun::TaskWorkspace>("taskWorkspace"),
        .startCommit = o.optional<std::string>("startCommit"),
        .previewUrl = o.optional<std::string>("previewUrl"),
        .logPath = o.optional<std::string>("logPath"),
        .changes = o.optional<TaskChangesSummary>("changes"),
        .handoff = o.optional<AgentRun::Handoff>("handoff"),
    };
}

json::Value encode(const AgentRun &run)
{
    using records::put;
    json::Value o = json::Value::object();
    put(o, "id", run.id);
    put(o, "taskId", run.taskId);
    put(o, "agent", json::encode(run.agent));
    put(o, "workingFolder", run.workingFolder);
    put(o, "state", run.state);
    put(o, "threadId", run.threadId);
    put(o, "pickedUpAt", run.pickedUpAt);
    put(o, "updatedAt", run.updatedAt);
    put(o, "summary", run.summary);
    put(o, "approval", run.approval);
    put(o, "resumableStop", run.resumableStop);
    put(o, "awaitingProvider", run.awaitingProvider);
    put(o, "codexTurnId", run.codexTurnId);
    put(o, "stopRequestedAt", run.stopRequestedAt);
    put(o, "model", run.model);
    put(o, "effort", run.effort);
    put(o, "usage", run.usage);
    put(o, "taskWorkspace", run.taskWorkspace);
    put(o, "startCommit", run.startCommit);
    put(o, "previewUrl", run.previewUrl);
    put(o, "logPath", run.logPath);
    put(o, "changes", run.changes);
    put(o, "handoff", run.handoff);
    return o;
}

TaskAgentRecovery::Availability decode(const json::Value &v, const json::Path &p,
                                       json::Tag<TaskAgentRecovery::Availability>)
{
    const json::Object o(v, p);
    return {
        .actions = o.required<std::vector<std::string>>("actions"),
        .requiresReopen = o.optional<bool>("requiresReopen"),
    };
}

json::Value encode(const TaskAgentRecovery::Availability &availability)
{
    json::Value o = json::Value::object();
    records::put(o, "actions", records::toJson(availability.actions));
    records::put(o, "requiresReopen", availability.requiresReopen);
    return o;
}

TaskAgentRecovery decode(const json::Value &v, const json::Path &p, json::Tag<TaskAgentRecovery>)
{
    const json::Object o(v, p);
    return TaskAgentRecovery{
        .run = o.optional<AgentRun>("run"),
        .recovery = o.required<TaskAgentRecovery::Availability>("recovery"),
    };
}

json::Value encode(const TaskAgentRecovery &recovery)
{
    json::Value o = json::Value::object();
    records::put(o, "run", recovery.run);
    records::put(o, "recovery", encode(recovery.recovery));
    return o;
}

} // namespace quillmere
