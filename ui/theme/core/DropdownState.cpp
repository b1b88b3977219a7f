#include "ui/theme/core/DropdownState.h"

#include <algorithm>
#include <utility>

namespace quillmere::theme {

void DropdownState::setRows(std::vector<bool> selected)
{
    m_selected = std::move(selected);
    if (m_highlighted && *m_highlighted >= count())
        m_highlighted.reset();
    if (m_hovered && *m_hovered >= count())
        m_hovered.reset();
}

bool DropdownState::isSelected(int row) const
{
    return row >= 0 && row < count() && m_selected[static_cast<std::size_t>(row)];
}

void DropdownState::toggleFromTrigger()
{
    const auto first = std::find(m_selected.begin(), m_selected.end(), true);
    m_highlighted = first == m_selected.end() ? std::nullopt : std::optional<int>(int(first - m_selected.begin()));
    if (m_open)
        close();
    else
        m_open = true;
}

void DropdownState::close()
{
    m_open = false;
    m_hovered.reset();
}

bool DropdownState::moveHighlight(int delta)
{
    if (m_selected.empty())
        return false;
    const int current = m_highlighted.value_or(0);
    m_hovered.reset();
    m_highlighted = std::clamp(current + delta, 0, count() - 1);
    return true;
}

std::optional<int> DropdownState::returnRow() const
{
    return m_highlighted;
}

bool DropdownState::choose(int row)
{
    if (row < 0 || row >= count())
        return false;
    close();
    return true;
}

void DropdownState::hoverEnter(int row)
{
    m_hovered = row;
}

void DropdownState::hoverLeave(int row)
{
    if (m_hovered == row)
        m_hovered.reset();
}

DropdownState::RowFill DropdownState::rowFill(int row) const
{
    const std::optional<int> lit = m_hovered ? m_hovered : m_highlighted;
    if (lit == row)
        return RowFill::hover;
    return isSelected(row) ? RowFill::selected : RowFill::clear;
}

int DropdownState::listHeight(int rows)
{
    return std::min(37 * rows + 11, 310);
}

} // namespace quillmere::theme
