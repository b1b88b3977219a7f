#pragma once

#include "platform/accessibility/WindowControls.h"
#include "ui/task/sheets/logic/CapturedTaskWindow.h"

#include <QString>

#include <optional>

namespace quillmere::task {

using platform::AccessibleTree;

// The labels of a captured window's controls, one per line ("Button — Save"):
// the walk of `platform::readWindowControls` over the capture's source.
QString readWindowControls(AccessibleTree &tree, const CapturedTaskWindow::Source &source,
                           std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now);

// The window the reader looks for, as the capture described it.
platform::AccessibleWindow accessibleWindow(const CapturedTaskWindow::Source &source);

// What attaching adds to the message draft: "Captured window controls", a
// line feed and the labels without surrounding white space; nothing when
// the labels are blank.
QString draftContext(const QString &labels);

// The capture sheet's one message line: the attach error, else the picker's,
// else the control-label read's, else the warning that the labels do not fit
// the room left in the draft (UTF-16 code units), else nothing.
std::optional<QString> captureSheetMessage(const std::optional<QString> &attachError,
                                           const std::optional<QString> &pickerError,
                                           const std::optional<QString> &contextError, const QString &draftContext,
                                           qsizetype availableLength);

// Linux asks no per-application permission: the desktop's assistive
// technologies switch (the accessibility bus) is what lets labels be read.
inline constexpr char16_t kControlsNotAllowed[] = u"Turn on assistive technologies in system settings, then try again.";
inline constexpr char16_t kNoControls[] = u"No labeled controls were available from the selected window.";
inline constexpr char16_t kControlsTooLong[] = u"Shorten the control labels to fit the message draft.";

} // namespace quillmere::task
