#pragma once

#include "workspace-service/agents/JsonLine.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::agents {

// A row's text as the agent streams it in deltas. A delta is appended in
// place, so a flood of them costs what it carries, not the row's length each
// time. Past the cap the oldest text goes: the newest output, where errors
// show, is what the row keeps, with "…" first marking the cut.
class StreamedText
{
public:
    explicit StreamedText(std::size_t max = kMaxRowText) : m_max(max) {}

    void append(std::string_view delta);
    // The whole text at once (an item the agent completed).
    void assign(std::string_view text);
    void clear();
    bool empty() const { return m_held.empty(); }
    // At most `max` bytes: the text, or "…" and its newest part.
    std::string text() const { return cappedTail(m_held, m_max, m_cut); }

private:
    std::size_t m_max;
    // Up to a quarter over the cap, trimmed back to it when it passes that:
    // each byte is moved a few times at most, however small the deltas.
    std::string m_held;
    bool m_cut = false;
};

} // namespace quillmere::agents
