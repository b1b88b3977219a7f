#pragma once

#include "ui/task/sheets/logic/CapturedTaskWindow.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quillmere::sheets {

// An application's accessibility tree as the walk reads it. Roles are the
// portable names below, mapped from the platform's roles by the backend
// ("button", "check box", "radio button", "combo box", "page tab list",
// "slider"; "text", "entry", "password text" and "terminal" are the
// text roles that are never read).
class AccessibleTree
{
public:
    using Element = std::uintptr_t;
    enum class Role { other, button, checkBox, radioButton, popUpButton, tabGroup, slider, text };

    virtual ~AccessibleTree() = default;
    // The application's top-level windows, at most `limit`.
    virtual std::vector<Element> windows(std::size_t limit) = 0;
    virtual Role role(Element element) = 0;
    virtual std::optional<QString> title(Element element) = 0;
    virtual std::optional<QPointF> position(Element element) = 0;
    virtual std::optional<QSizeF> size(Element element) = 0;
    virtual std::vector<Element> children(Element element, std::size_t limit) = 0;
};

// The labels of a captured window's controls ("Button — Save"), one per line:
// the one window whose title, position and size match the capture (within 2
// units), walked depth first within the Part's limits. Empty when no single
// window matches or nothing has a label. Text fields are never read.
QString readWindowControls(AccessibleTree &tree, const CapturedTaskWindow::Source &source,
                           std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now);

} // namespace quillmere::sheets
