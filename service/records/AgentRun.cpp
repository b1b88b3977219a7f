#include "service/records/AgentRun.h"

#include "service/records/RecordFields.h"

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

bool AgentRun::isActive() const
{
    const auto known = json::valueOf<RunState>(state);
    return known && quillmere::isActive(*known);
}

bool AgentRun::needsUser() const
{
    return !stopRequestedAt && (approval || stateIs(RunState::needsInput) || stateIs(RunState::waitingInput));
}

std::string AgentRun::statusLabel() const
{
    if (isActive() && stopRequestedAt)
        return "Stopping…";
    if (stateIs(RunState::canceled) && resumableStop.value_or(false))
        return "Stopped";
    if (stateIs(RunState::working) && awaitingProvider.value_or(false))
        return "Waiting for agent";
    if (stateIs(RunState::waitingInput))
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

AgentRun::Approval::Question::Choice decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun::Approval::Question::Choice>)
{
    return json::decodeFields<AgentRun::Approval::Question::Choice>(v, p);
}

json::Value encode(const AgentRun::Approval::Question::Choice &choice)
{
    return json::encodeFields(choice);
}

AgentRun::Approval::Question decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun::Approval::Question>)
{
    return json::decodeFields<AgentRun::Approval::Question>(v, p);
}

json::Value encode(const AgentRun::Approval::Question &question)
{
    return json::encodeFields(question);
}

AgentRun::Approval decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun::Approval>)
{
    return json::decodeFields<AgentRun::Approval>(v, p);
}

json::Value encode(const AgentRun::Approval &approval)
{
    return json::encodeFields(approval);
}

AgentRun::Usage decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun::Usage>)
{
    return json::decodeFields<AgentRun::Usage>(v, p);
}

json::Value encode(const AgentRun::Usage &usage)
{
    return json::encodeFields(usage);
}

AgentRun::TaskWorkspace decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun::TaskWorkspace>)
{
    return json::decodeFields<AgentRun::TaskWorkspace>(v, p);
}

json::Value encode(const AgentRun::TaskWorkspace &workspace)
{
    return json::encodeFields(workspace);
}

AgentRun::Handoff decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun::Handoff>)
{
    return json::decodeFields<AgentRun::Handoff>(v, p);
}

json::Value encode(const AgentRun::Handoff &handoff)
{
    return json::encodeFields(handoff);
}

AgentRun decode(const json::Value &v, const json::Path &p, json::Tag<AgentRun>)
{
    return json::decodeFields<AgentRun>(v, p);
}

json::Value encode(const AgentRun &run)
{
    return json::encodeFields(run);
}

TaskAgentRecovery::Availability decode(const json::Value &v, const json::Path &p,
                                       json::Tag<TaskAgentRecovery::Availability>)
{
    return json::decodeFields<TaskAgentRecovery::Availability>(v, p);
}

json::Value encode(const TaskAgentRecovery::Availability &availability)
{
    return json::encodeFields(availability);
}

TaskAgentRecovery decode(const json::Value &v, const json::Path &p, json::Tag<TaskAgentRecovery>)
{
    return json::decodeFields<TaskAgentRecovery>(v, p);
}

json::Value encode(const TaskAgentRecovery &recovery)
{
    return json::encodeFields(recovery);
}

} // namespace quillmere
