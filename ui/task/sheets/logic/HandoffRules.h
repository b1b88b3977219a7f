#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillmere::task {

inline constexpr qsizetype kMaxExcerptUnits = 900;
inline constexpr std::size_t kMaxHandoffReplies = 4;
inline constexpr qsizetype kMaxHandoffMessage = 6000;

// What a reply contributes to a hand-off: its text up to 900 UTF-16 units,
// cut before the character (grapheme cluster) that would pass them, then
// trimmed. Empty: the reply is not offered.
QString handoffExcerpt(const QString &text);

// The replies picked, at most four; a fifth pick does nothing.
class HandoffSelection
{
public:
    // Toggles a reply; false when a pick was refused for the limit.
    bool toggle(const std::string &id);
    bool contains(const std::string &id) const { return m_ids.count(id) != 0; }
    std::size_t size() const { return m_ids.size(); }
    // The picked ids in sending order: `newestFirst` filtered, then reversed.
    std::vector<std::string> oldestFirst(const std::vector<std::string> &newestFirst) const;

private:
    std::set<std::string> m_ids;
};

// One press of "Start": equal when every field is.
struct HandoffSubmission
{
    std::string agent;
    std::optional<std::string> model;
    std::string message; // trimmed
    std::vector<std::string> replyIds;

    friend bool operator==(const HandoffSubmission &, const HandoffSubmission &) = default;
};

// The request key of a submission: the last attempt's key when the
// submission is the same, so the service sees a retry; else a new one, and
// the attempt remembered is this one.
class HandoffAttempts
{
public:
    using NewKey = std::function<std::string()>;
    explicit HandoffAttempts(NewKey newKey = {});

    std::string keyFor(const HandoffSubmission &submission);

private:
    NewKey m_newKey;
    std::optional<std::pair<HandoffSubmission, std::string>> m_last;
};

} // namespace quillmere::task
