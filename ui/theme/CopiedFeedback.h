#pragma once

#include <QString>

#include <chrono>
#include <optional>

class QAbstractButton;

namespace quillmere::theme {

// What a Copy button says once its text is on the clipboard: "Copied" with a
// check mark, then its own label and symbol again. The text is the button's
// accessible name meanwhile, so a screen reader on the button hears it.
struct CopiedFeedback
{
    static constexpr std::chrono::milliseconds kShownFor{1500};

    QString text = QStringLiteral("Copied");
    // None: it stays (a sheet that goes away after the copy).
    std::optional<std::chrono::milliseconds> shownFor = kShownFor;
};

// A second copy while it shows starts the moment afresh.
void showCopied(QAbstractButton *button, const CopiedFeedback &feedback = {});

} // namespace quillmere::theme
