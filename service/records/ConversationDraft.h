#pragma once

#include "pairwell/json/Json.h"

#include <string>

namespace quillmere {

// Reply of "native_task_draft": the composer text the service keeps for a task.
struct ConversationDraft
{
    std::string text;

    friend bool operator==(const ConversationDraft &, const ConversationDraft &) = default;
};

ConversationDraft decode(const pairwell::json::Value &v, const pairwell::json::Path &p,
                         pairwell::json::Tag<ConversationDraft>);
pairwell::json::Value encode(const ConversationDraft &draft);

} // namespace quillmere
