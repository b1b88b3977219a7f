#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::agents {

// A change an agent proposes to the file `path`, as plain text: the path,
// then one hunk of unified diff from the first line that differs to the
// last, with three lines of context around it. Agents send whole files
// before and after, so a one-line edit of a long file shows as that line.
// At most `max` bytes and a "…" that marks a cut; nothing is allocated in
// proportion to the files besides the text shown.
std::string changeText(std::string_view path, std::string_view before, std::string_view after, std::size_t max);

} // namespace quillmere::agents
