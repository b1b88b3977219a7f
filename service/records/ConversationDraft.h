#pragma once

#include "pairwell/json/Fields.h"

#include <string>

namespace quillmere {

// Reply of "native_task_draft": the composer text the service keeps for a task.
struct ConversationDraft
{
    std::string text;

    friend bool operator==(const ConversationDraft &, const ConversationDraft &) = default;
};

constexpr auto fieldsOf(pairwell::json::Tag<ConversationDraft>)
{
    using pairwell::json::field;
    using T = ConversationDraft;
    return std::tuple{field("text", &T::text)};
}
pairwell::json::Value encode(const ConversationDraft &draft);

} // namespace quillmere
