#include "workspace-service/agents/StreamedText.h"

namespace quillmere::agents {

void StreamedText::append(std::string_view delta)
{
    m_held.append(delta);
    if (m_held.size() > m_max + m_max / 4) {
        // The cut may fall inside a character: text() steps past it.
        m_held.erase(0, m_held.size() - m_max);
        m_cut = true;
    }
}

void StreamedText::assign(std::string_view text)
{
    m_cut = text.size() > m_max;
    m_held.assign(m_cut ? text.substr(text.size() - m_max) : text);
}

void StreamedText::clear()
{
    m_held.clear();
    m_cut = false;
}

} // namespace quillmere::agents
