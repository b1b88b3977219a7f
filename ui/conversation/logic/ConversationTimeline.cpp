#include "ui/conversation/logic/ConversationTimeline.h"

#include "pairwell/markdown/MarkdownText.h"

#include <QString>

#include <algorithm>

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
    std::size_t index; // into the kept events, then the comments
};

bool blankMessage(const ConversationEvent &event)
{
    return event.kind == "message" && pairwell::mdtext::trimWhitespaceAndNewlines(event.text).empty();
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
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.time != b.time)
            return a.time < b.time;
        return a.id < b.id;
    });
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

bool mergeEvents(std::map<std::string, ConversationEvent> &events, const std::vector<ConversationEvent> &page)
{
    bool changed = false;
    for (const auto &event : page) {
        const auto held = events.find(event.id);
        const std::int64_t heldSeq = held == events.end() ? 0 : held->second.seq;
        if (event.seq < heldSeq)
            continue;
        if (held == events.end()) {
            events.emplace(event.id, event);
            changed = true;
        } else if (!(held->second == event)) {
            held->second = event;
            changed = true;
        }
    }
    return changed;
}

} // namespace quillmere::conversation
