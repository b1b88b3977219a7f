#pragma once

#include "service/records/Comments.h"
#include "service/records/Conversation.h"

#include <cstddef>
#include <map>
#include <optional>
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

// One entry of the time line as it was and as it is: none before where it is
// new, none after where it is gone (a message that became blank is gone; one
// blank before and after is an event that changed off the time line).
struct EntryChange
{
    std::optional<ConversationEntry> before;
    std::optional<ConversationEntry> after;
};

// Merges a page by id: a page's event replaces the held one unless it has a
// lower seq (a missing one counts as seq 0, so a negative seq never lands).
// Returns what changed, in the page's order.
std::vector<EntryChange> mergePage(std::map<std::string, ConversationEvent> &events,
                                   const std::vector<ConversationEvent> &page);

// What changed between two readings of the comments, matched by id.
std::vector<EntryChange> commentChanges(const std::vector<WorkComment> &before, const std::vector<WorkComment> &after);

// Where a time line changed in place: the entries replaced where they stood
// (ascending) and where the ones added at its end start.
struct TimelineEdit
{
    std::vector<std::size_t> replaced;
    std::size_t appendedFrom = 0;
};

// Brings a time line up to `changes` without sorting it again, where each
// change keeps its entry's place (the same id and time) or adds entries after
// the last one. Anything else (an entry gone, moved, or new before the end)
// returns nothing, and the time line, perhaps partly changed, is to be built
// again with timeline().
std::optional<TimelineEdit> editTimeline(std::vector<ConversationEntry> &entries,
                                         const std::vector<EntryChange> &changes);

} // namespace quillmere::conversation
