#pragma once

// The name of every event the workspace service writes on its own (a line
// with "event" and no "id"), shared by the service's writers and the app's
// reader: a name misspelt on either side does not compile.

#include "pairwell/WireWord.h"

namespace quillmere::event {

using Name = pairwell::WireWord<struct EventKind>;

// The workspace is open; sent once, before any reply.
inline constexpr Name ready{"ready"};
// The snapshot changed.
inline constexpr Name changed{"changed"};
// {"task": id}: the task's run or conversation changed.
inline constexpr Name taskRun{"task-run"};
inline constexpr Name backupChanged{"backup-changed"};
// A restore replaced the conversations.
inline constexpr Name conversationReset{"conversation-reset"};
// {"name", "title"}: the agent chat is at work.
inline constexpr Name agentChatActivity{"agent-chat-activity"};
// {"error"}: the service can serve no longer and exits.
inline constexpr Name failed{"failed"};
// {"error"}: a line that names no request was refused.
inline constexpr Name requestFailed{"request-failed"};

} // namespace quillmere::event
