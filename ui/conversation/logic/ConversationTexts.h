#pragma once

#include "service/records/AgentRun.h"
#include "service/records/Comments.h"
#include "service/records/Conversation.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::conversation::texts {

// The texts of the conversation that depend on state, kept apart from the
// widgets so a table of cases reaches them.

// A comment's delivery state as its row shows it; `latestRun` may be null.
std::string delivery(const WorkComment &comment, const AgentRun *latestRun);
// "Status unavailable", "Last seen working", or the state capitalised.
std::string childStatus(const TaskChildAgent &child);
// "Extra high" for "xhigh"; otherwise hyphens become spaces, words capitalised.
std::string effortLabel(std::string_view effort);
// The child's parent, model and effort joined by " · "; empty when none.
std::string childMeta(const TaskChildAgent &child);
// "1 agent" without children, otherwise the count with the run, " agents".
std::string rosterLabel(std::size_t childCount);
// The composer's placeholder and Send title.
std::string placeholder(bool canReopen, bool runActive);
std::string sendTitle(bool canReopen, bool runActive);
// What the composer's status row and the spoken status say of a run.
std::string runStatus(const AgentRun &run, bool waiting);
// The run's status worth announcing: the label while a stop is requested,
// "Needs you" while it waits for the user, else its label.
std::string spokenStatus(const AgentRun &run);
// The error after a stop that cannot be handed off.
std::string cannotHandOff(const AgentRun *run);
// Each word's first letter upper case, the rest lower case.
std::string capitalizedWords(std::string_view text);

} // namespace quillmere::conversation::texts
