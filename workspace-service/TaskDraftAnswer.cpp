#include "workspace-service/TaskDraftAnswer.h"

#include "pairwell/json/Write.h"
#include "service/records/WorkItem.h"
#include "workspace-service/Input.h"

namespace quillmere::workspace {

namespace {

using pairwell::json::Value;

constexpr std::size_t kMaxTitle = 500;
constexpr std::size_t kMaxNotes = 100'000;
constexpr std::size_t kMaxDefinition = 20'000;
constexpr std::size_t kMaxName = 200;

// The object's text: the whole answer, a fenced block, or from the first
// brace to the last.
std::string_view objectText(std::string_view answer)
{
    const auto first = answer.find('{');
    const auto last = answer.rfind('}');
    if (first == std::string_view::npos || last == std::string_view::npos || last < first)
        return {};
    return answer.substr(first, last - first + 1);
}

// A text of at most `max` UTF-16 units; none when absent or null. A value of
// another type fails the whole answer.
bool optionalText(const Value &object, const char *key, std::size_t max, std::optional<std::string> &out)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    std::string text = it->get<std::string>();
    if (utf16Length(text) > max)
        return false;
    out = std::move(text);
    return true;
}

} // namespace

std::optional<AgentDraft> readTaskDraftAnswer(std::string_view answer, const std::set<std::string> &boardIds)
{
    const std::string_view text = objectText(answer);
    if (text.empty())
        return std::nullopt;
    const auto parsed = pairwell::json::tryParse(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Value &object = *parsed;
    std::optional<std::string> title, notes, definition, projectName, newProjectName, projectId;
    if (!optionalText(object, "title", kMaxTitle, title) || !optionalText(object, "notes", kMaxNotes, notes)
        || !optionalText(object, "definitionOfDone", kMaxDefinition, definition)
        || !optionalText(object, "projectName", kMaxName, projectName)
        || !optionalText(object, "newProjectName", kMaxName, newProjectName)
        || !optionalText(object, "projectId", kMaxName, projectId))
        return std::nullopt;
    if (!title || !notes || !definition || trimmed(*title).empty())
        return std::nullopt;
    AgentDraft draft{.title = trimmed(*title),
                     .notes = std::move(*notes),
                     .definitionOfDone = std::move(*definition),
                     .projectName = std::move(projectName),
                     .projectId = std::nullopt,
                     .newProjectName = std::nullopt,
                     .priority = std::nullopt};
    if (newProjectName && !trimmed(*newProjectName).empty())
        draft.newProjectName = trimmed(*newProjectName);
    if (projectId && boardIds.count(*projectId))
        draft.projectId = std::move(projectId);
    // Anything but a priority's own text is dropped, not guessed at.
    if (const auto it = object.find("priority"); it != object.end() && it->is_string())
        draft.priority = pairwell::json::valueOf<Priority>(it->get<std::string>());
    return draft;
}

std::string taskDraftPrompt(std::string_view idea, bool autoPriority, const std::optional<Value> &projects)
{
    std::string prompt =
        "Turn the idea below into one task for a task board. Answer with one JSON object only, no other text, "
        "with these keys:\n"
        "- \"title\": a short title that starts with a verb, at most 100 characters;\n"
        "- \"notes\": what the task is about, in a few sentences (may be empty);\n"
        "- \"definitionOfDone\": how to tell that the task is done, one or a few checkable points;\n";
    if (autoPriority)
        prompt += "- \"priority\": one of \"Urgent\", \"High\", \"Medium\", \"Low\", \"None\";\n";
    if (projects) {
        prompt += "- \"projectId\": the id of the project below that the task belongs to, or leave it out;\n"
                  "- \"newProjectName\": only when no project fits, a short name for a new one.\n\n"
                  "Projects (JSON):\n";
        prompt += pairwell::json::write(*projects, {.escapeSlashes = false});
        prompt += '\n';
    }
    prompt += "\nDo not run commands or read files; answer from the idea alone.\n\nIdea:\n";
    prompt += idea;
    prompt += '\n';
    return prompt;
}

} // namespace quillmere::workspace
