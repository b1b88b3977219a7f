#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pairwell {

// A link to a task in the app's URL scheme: "quillmere://task/<uuid>", or
// "quillmere-preview://…" from QA builds, with at most one query item,
// "prompt" or "message". Both schemes read to the same value.
struct QuillmereTaskLink
{
    std::string taskId; // canonical lower-case UUID text
    std::optional<std::string> suggestedPrompt;
    std::optional<std::string> messageId;

    friend bool operator==(const QuillmereTaskLink &, const QuillmereTaskLink &) = default;

    static constexpr std::size_t kMaxLinkBytes = 33'000;
    static constexpr std::size_t kMaxPromptUnits = 10'000; // UTF-16 code units
    static constexpr std::size_t kMaxMessageIdUnits = 240;

    // The link to a task; none when taskId is not a UUID.
    static std::optional<std::string> url(std::string_view taskId, bool preview);
    // The link to one message of a task's conversation; none when either id
    // is unusable (never a link without the message).
    static std::optional<std::string> url(std::string_view taskId, std::string_view messageId, bool preview);
    // Reads a link given as its absolute string; none when it is not a valid
    // task link.
    static std::optional<QuillmereTaskLink> parse(std::string_view url);
};

} // namespace pairwell

template <> struct std::hash<pairwell::QuillmereTaskLink>
{
    std::size_t operator()(const pairwell::QuillmereTaskLink &link) const noexcept;
};
