#pragma once

#include <QFont>

namespace quillmere::theme {

// The type scale: every text the look sizes, named for its role. Sizes are
// logical pixels.
enum class TextStyle {
    caption2,       // 10: badges, chips, a card's footer, the line under a name
    footnote,       // 11
    caption,        // 11
    callout,        // 12
    body,           // 13
    headline,       // 13, semibold
    message,        // 14: a conversation's text, as written and as answered
    title3,         // 15
    lead,           // 16: an introduction's paragraph
    title2,         // 17
    emptyTitle,     // 20: what an empty pane invites to do
    title1,         // 22
    largeTitle,     // 26
    masthead,       // 48: the application's name in About
};

qreal textSize(TextStyle style);
// The system font in a text style; a headline reads semibold unless given a weight.
QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);
// The fixed-pitch system font in a text style: code, commands, identifiers, output.
QFont codeFont(TextStyle style, QFont::Weight weight = QFont::Normal);

} // namespace quillmere::theme
