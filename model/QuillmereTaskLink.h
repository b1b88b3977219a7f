#pragma once

#include <optional>
#include <string>

namespace quillmere {

// A link naming a task to open, with a prompt to offer and a message to show.
struct QuillmereTaskLink
{
    std::string taskID;
    std::optional<std::string> suggestedPrompt;
    std::optional<std::string> messageID;

    friend bool operator==(const QuillmereTaskLink &, const QuillmereTaskLink &) = default;
};

} // namespace quillmere
