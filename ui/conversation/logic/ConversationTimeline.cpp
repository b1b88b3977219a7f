#include "ui/conversation/logic/ConversationTimeline.h"

#include "pairwell/markdown/MarkdownText.h"

#include <QString>

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace quillmere::conversation {

namespace {

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII text is its own normal form; anything else goes through NFC so that
// canonically equivalent texts sort as equal.
std::string orderKey(std::string_view text)
{
    if (isAscii(text))
        return std::string(text);
    const QString normal = QString::fromUtf8(text.data(), qsizetype(text.size())).normalized(QString::NormalizationForm_C);
    return normal.toStdString();
}

struct Keyed
{
    std::string time;
    std::string id;
    std::size_t index; // of the record it keys

    friend bool operator<(const Keyed &a, const Keyed &b)
    {
        if (a.time != b.time)
            return a.time < b.time;
        return a.id < b.id;
    }
};

bool blankMessage(const ConversationEvent &event)
{
    return event.kind == "message" && pairwell::mdtext::trimWhitespaceAndNewlines(event.text).empty();
}

// The entry an event makes on the time line; none for a blank message.
std::optional<ConversationEntry> entryOf(const ConversationEvent &event)
{
    if (blankMessage(event))
        return std::nullopt;
    return ConversationEntry{.value = event};
}

} // namespace

std::string ConversationEntry::id() const
{
    if (const auto *e = event())
        return "event:" + e->id;
    return "user:" + std::get<WorkComment>(value).id;
}

const std::string &ConversationEntry::createdAt() const
{
    if (const auto *e = event())
        return e->createdAt;
    return std::get<WorkComment>(value).createdAt;
}

bool comesBefore(const ConversationEntry &a, const ConversationEntry &b)
{
    const std::string ta = orderKey(a.createdAt()), tb = orderKey(b.createdAt());
    if (ta != tb)
        return ta < tb;
    return orderKey(a.id()) < orderKey(b.id());
}

std::vector<ConversationEntry> timeline(const std::map<std::string, ConversationEvent> &events,
                                        const std::vector<WorkComment> &comments)
{
    // Keys are normalised once per entry, not once per comparison, and the
    // sort moves only keys: each record is copied once, into its place.
    std::vector<const ConversationEvent *> kept;
    kept.reserve(events.size());
    for (const auto &[id, event] : events)
        if (!blankMessage(event))
            kept.push_back(&event);
    std::vector<Keyed> keyed;
    keyed.reserve(kept.size() + comments.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        keyed.push_back({.time = orderKey(kept[i]->createdAt), .id = orderKey("event:" + kept[i]->id), .index = i});
    for (std::size_t i = 0; i < comments.size(); ++i)
        keyed.push_back({.time = orderKey(comments[i].createdAt),
                         .id = orderKey("user:" + comments[i].id),
                         .index = kept.size() + i});
    std::stable_sort(keyed.begin(), keyed.end());
    std::vector<ConversationEntry> out;
    out.reserve(keyed.size());
    for (const Keyed &k : keyed) {
        if (k.index < kept.size())
            out.push_back(ConversationEntry{.value = *kept[k.index]});
        else
            out.push_back(ConversationEntry{.value = comments[k.index - kept.size()]});
    }
    return out;
}

std::vector<ConversationEvent> handoffReplies(const std::map<std::string, ConversationEvent> &events)
{
    std::vector<ConversationEvent> replies;
    for (const auto &[id, event] : events)
        if (event.kind == "message" && !blankMessage(event))
            replies.push_back(event);
    std::stable_sort(replies.begin(), replies.end(),
                     [](const ConversationEvent &a, const ConversationEvent &b) { return a.seq > b.seq; });
    if (replies.size() > kHandoffReplyLimit)
        replies.resize(kHandoffReplyLimit);
    return replies;
}

std::vector<EntryChange> mergePage(std::map<std::string, ConversationEvent> &events,
                                   const std::vector<ConversationEvent> &page)
{
    std::vector<EntryChange> changes;
    for (const auto &event : page) {
        const auto held = events.find(event.id);
        const std::int64_t heldSeq = held == events.end() ? 0 : held->second.seq;
        if (event.seq < heldSeq)
            continue;
        if (held == events.end()) {
            changes.push_back({.before = std::nullopt, .after = entryOf(event)});
            events.emplace(event.id, event);
        } else if (!(held->second == event)) {
            changes.push_back({.before = entryOf(held->second), .after = entryOf(event)});
            held->second = event;
        }
    }
    return changes;
}

std::vector<EntryChange> commentChanges(const std::vector<WorkComment> &before, const std::vector<WorkComment> &after)
{
    if (before == after)
        return {};
    std::unordered_map<std::string_view, const WorkComment *> held;
    held.reserve(before.size());
    for (const auto &comment : before)
        if (!held.emplace(comment.id, &comment).second) // one id twice: the time line is built again
            return {EntryChange{.before = ConversationEntry{.value = comment}, .after = std::nullopt}};
    std::vector<EntryChange> changes;
    for (const auto &comment : after) {
        const auto it = held.find(comment.id);
        if (it == held.end()) {
            changes.push_back({.before = std::nullopt, .after = ConversationEntry{.value = comment}});
            continue;
        }
        if (!(*it->second == comment))
            changes.push_back(
                {.before = ConversationEntry{.value = *it->second}, .after = ConversationEntry{.value = comment}});
        held.erase(it);
    }
    for (const auto &[id, comment] : held)
        changes.push_back({.before = ConversationEntry{.value = *comment}, .after = std::nullopt});
    return changes;
}

std::optional<TimelineEdit> editTimeline(std::vector<ConversationEntry> &entries,
                                         const std::vector<EntryChange> &changes)
{
    TimelineEdit edit{.replaced = {}, .appendedFrom = entries.size()};
    std::vector<ConversationEntry> added;
    for (const auto &change : changes) {
        if (!change.before) {
            if (change.after)
                added.push_back(*change.after);
            continue;
        }
        // Gone, or moved to another time: its place is no longer known.
        if (!change.after || change.after->createdAt() != change.before->createdAt())
            return std::nullopt;
        const auto at = std::lower_bound(entries.begin(), entries.end(), *change.before, comesBefore);
        if (at == entries.end() || !(*at == *change.before))
            return std::nullopt;
        *at = *change.after;
        edit.replaced.push_back(std::size_t(at - entries.begin()));
    }
    std::sort(edit.replaced.begin(), edit.replaced.end());
    edit.replaced.erase(std::unique(edit.replaced.begin(), edit.replaced.end()), edit.replaced.end());
    if (added.empty())
        return edit;
    // Keyed as timeline() keys them: a first page of thousands sorts as fast.
    std::vector<Keyed> keyed;
    keyed.reserve(added.size());
    for (std::size_t i = 0; i < added.size(); ++i)
        keyed.push_back({.time = orderKey(added[i].createdAt()), .id = orderKey(added[i].id()), .index = i});
    std::sort(keyed.begin(), keyed.end());
    // Each strictly after the one before it: no tie that the full sort might
    // order otherwise.
    for (std::size_t i = 1; i < keyed.size(); ++i)
        if (!(keyed[i - 1] < keyed[i]))
            return std::nullopt;
    if (!entries.empty() && !comesBefore(entries.back(), added[keyed.front().index]))
        return std::nullopt;
    for (const Keyed &k : keyed)
        entries.push_back(std::move(added[k.index]));
    return edit;
}

} // namespace quillmere::conversation
