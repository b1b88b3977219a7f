#include "pairwell/companion/phone/PhoneTask.h"

#include "pairwell/taskviews/Coding.h"
#include "pairwell/text/Unicode.h"

namespace pairwell {

namespace {

// Unicode upper-casing, as far as it can yield the ASCII letters a key is made
// of: a few lower-case letters and ligatures map to ASCII capitals ("ß" to
// "SS", "ﬁ" to "FI"); every other non-ASCII character stays non-ASCII and so
// can never be part of a key. None when the text cannot be a key.
std::optional<std::string> upperCasedAscii(std::string_view text)
{
    const auto codePoints = unicode::decodeUtf8(text);
    if (!codePoints)
        return std::nullopt;
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : *codePoints) {
        if (c < 0x80) {
            out += static_cast<char>(c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c);
            continue;
        }
        switch (c) {
        case 0x00DF:
            out += "SS";
            break;
        case 0x0131:
            out += "I";
            break;
        case 0x017F:
            out += "S";
            break;
        case 0xFB00:
            out += "FF";
            break;
        case 0xFB01:
            out += "FI";
            break;
        case 0xFB02:
            out += "FL";
            break;
        case 0xFB03:
            out += "FFI";
            break;
        case 0xFB04:
            out += "FFL";
            break;
        case 0xFB05:
        case 0xFB06:
            out += "ST";
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool PhoneTask::isManualOpen() const
{
    return !assigned && (status == Status::todo || status == Status::working);
}

std::string PhoneTask::labeledTitle() const
{
    if (const auto key = displayTaskID())
        return *key + " \u00B7 " + title;
    return title;
}

std::optional<std::string> PhoneTask::canonicalTaskID(const std::optional<std::string> &key)
{
    if (!key)
        return std::nullopt;
    const auto upper = upperCasedAscii(*key);
    if (!upper || upper->size() < 5 || upper->size() > 20 || (*upper)[3] != '-')
        return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i)
        if ((*upper)[i] < 'A' || (*upper)[i] > 'Z')
            return std::nullopt;
    const std::string_view digits = std::string_view(*upper).substr(4);
    for (const char c : digits)
        if (!isDigit(c))
            return std::nullopt;
    std::string out = upper->substr(0, 4);
    if (digits.size() < 3)
        out.append(3 - digits.size(), '0');
    out += digits;
    return out;
}

PhoneTask decode(const json::Value &v, const json::Path &p, json::Tag<PhoneTask>)
{
    const json::Object o(v, p);
    return PhoneTask{.id = o.required<std::string>("id"),
                     .projectID = o.required<std::string>("projectID"),
                     .title = o.required<std::string>("title"),
                     .notes = o.required<std::string>("notes"),
                     .planMarkdown = o.optional<std::string>("planMarkdown"),
                     .issueType = o.optional<IssueType>("issueType"),
                     .definitionOfDone = o.required<std::string>("definitionOfDone"),
                     .status = o.required<PhoneTaskStatus>("status"),
                     .priority = o.required<PhoneTaskPriority>("priority"),
                     .dueDate = o.optional<std::string>("dueDate"),
                     .revision = o.required<std::int64_t>("revision"),
                     .assigned = o.required<bool>("assigned"),
                     .taskKey = o.optional<std::string>("taskKey"),
                     .createdAt = o.optional<Timestamp>("createdAt"),
                     .updatedAt = o.optional<Timestamp>("updatedAt"),
                     .completedAt = o.optional<Timestamp>("completedAt"),
                     .archivedAt = o.optional<Timestamp>("archivedAt"),
                     .agentPickup = o.optional<PhoneAgentPickup>("agentPickup"),
                     .agentDispatchError = o.optional<std::string>("agentDispatchError"),
                     .runSummary = o.optional<PhoneRunSummary>("runSummary"),
                     .position = o.optional<std::int64_t>("position")};
}

json::Value encode(const PhoneTask &task)
{
    json::Value out{{"id", task.id},
                    {"projectID", task.projectID},
                    {"title", task.title},
                    {"notes", task.notes},
                    {"definitionOfDone", task.definitionOfDone},
                    {"status", json::encode(task.status)},
                    {"priority", json::encode(task.priority)},
                    {"revision", task.revision},
                    {"assigned", task.assigned}};
    coding::putOptional(out, "planMarkdown", task.planMarkdown);
    coding::putOptional(out, "issueType", task.issueType);
    coding::putOptional(out, "dueDate", task.dueDate);
    coding::putOptional(out, "taskKey", task.taskKey);
    coding::putOptional(out, "createdAt", task.createdAt);
    coding::putOptional(out, "updatedAt", task.updatedAt);
    coding::putOptional(out, "completedAt", task.completedAt);
    coding::putOptional(out, "archivedAt", task.archivedAt);
    coding::putOptional(out, "agentPickup", task.agentPickup);
    coding::putOptional(out, "agentDispatchError", task.agentDispatchError);
    coding::putOptional(out, "runSummary", task.runSummary);
    coding::putOptional(out, "position", task.position);
    return out;
}

} // namespace pairwell
