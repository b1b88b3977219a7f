#pragma once

#include "pairwell/json/Json.h"
#include "service/records/SkillCatalog.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quillmere::workspace {

// The draft of a quick-capture task an agent answered with: one JSON object,
// bare, in a code fence or inside a sentence, with "title", "notes" and
// "definitionOfDone" (required texts, the title not blank, each within a
// task's limits) and optionally "projectName", "newProjectName" and
// "projectId" (texts; a mistyped one refuses the answer). A "projectId" that
// is not one of `boardIds`, a "priority" that is not a priority's wire text
// and a blank "newProjectName" are dropped. None when the answer is not such
// an object.
std::optional<AgentDraft> readTaskDraftAnswer(std::string_view answer, const std::set<std::string> &boardIds);

// The prompt that asks for it.
std::string taskDraftPrompt(std::string_view idea, bool autoPriority,
                            const std::optional<pairwell::json::Value> &projects);

} // namespace quillmere::workspace
