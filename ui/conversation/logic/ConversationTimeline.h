#pragma once

#include "service/records/Comments.h"
#include "service/records/Conversation.h"

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace quillmere::conversation {

// One row of the transcript: an event of a run, or a comment of the user.
struct ConversationEntry
{
    std::variant<ConversationEvent, WorkComment> value;

    // "event:" + event id, or "user:" + comment id.
    std::string id() const;
    const std::string &createdAt() const;
    const ConversationEvent *event() const { return std::get_if<ConversationEvent>(&value); }
    const WorkComment *comment() const { return std::get_if<WorkComment>(&value); }

    friend bool operator==(const ConversationEntry &, const ConversationEntry &) = default;
};

// The transcript order: timestamps as text, then entry ids as text. Texts are
// compared after canonical (NFC) normalisation, by Unicode scalar value,
// never parsed as dates. Strict: equal keys compare false both ways.
bool comesBefore(const ConversationEntry &a, const ConversationEntry &b);

// The time line: every event but blank "message" ones, then every comment,
// stably sorted by comesBefore.
std::vector<ConversationEntry> timeline(const std::map<std::string, ConversationEvent> &events,
                                        const std::vector<WorkComment> &comments);

// What a hand-off review is offered: the non-blank replies, newest `seq`
// first, at most 16.
inline constexpr std::size_t kHandoffReplyLimit = 16;
std::vector<ConversationEvent> handoffReplies(const std::map<std::string, ConversationEvent> &events);

// Merges a page by id: a page's event replaces the held one unless it has a
// lower seq (a missing one counts as seq 0, so a negative seq never lands).
// Returns whether anything changed.
bool mergeEvents(std::map<std::string, ConversationEvent> &events, const std::vector<ConversationEvent> &page);

} // namespace quillmere::conversation
