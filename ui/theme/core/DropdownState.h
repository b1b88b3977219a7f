#pragma once

#include <optional>
#include <vector>

namespace quillmere::theme {

// What the board dropdown's list knows about its rows, kept apart from the
// widgets so the keyboard and pointer rules can be checked without a window.
// Rows are indices; several rows may equal the selection.
class DropdownState
{
public:
    enum class RowFill { clear, hover, selected };

    // selected[i]: row i equals the current selection.
    void setRows(std::vector<bool> selected);
    int count() const { return static_cast<int>(m_selected.size()); }
    bool isSelected(int row) const;

    bool isOpen() const { return m_open; }
    std::optional<int> highlighted() const { return m_highlighted; }
    std::optional<int> hovered() const { return m_hovered; }

    // A click on the trigger: highlight the selection's first row, then toggle.
    void toggleFromTrigger();
    // Any way of closing (a choice, Escape, a click elsewhere).
    void close();

    // Arrow keys: false (ignored) when there are no rows.
    bool moveHighlight(int delta);
    // Return: the row to choose, or none (ignored) when nothing is highlighted.
    std::optional<int> returnRow() const;
    // A row click or Return: true when the index names a row (and the list closes).
    bool choose(int row);

    void hoverEnter(int row);
    void hoverLeave(int row);

    RowFill rowFill(int row) const;

    // Fixed list height for n rows: rows of 34 with spacing 3, inset 7.
    static int listHeight(int rows);

private:
    std::vector<bool> m_selected;
    bool m_open = false;
    std::optional<int> m_highlighted;
    std::optional<int> m_hovered;
};

} // namespace quillmere::theme
