#pragma once

#include <QFont>

namespace quillmere::theme {

// The type scale: every text the look sizes, named for its role. Sizes are
// logical pixels.
enum class TextStyle {
    caption2,     // 10: badges, chips, a card's footer, the line under a name
    footnote,     // 11
    caption,      // 11
    callout,      // 12
    body,         // 13
    headline,     // 13, semibold
    message,      // 14: a conversation's text, as written and as answered; a card's title
    title3,       // 15
    lead,         // 16: an introduction's paragraph; a settings section's heading
    title2,       // 17
    emptyTitle,   // 20: what an empty pane invites to do; an install's title
    title1,       // 22
    sectionTitle, // 25: a section of the dashboard
    largeTitle,   // 26
    sheetTitle,   // 27: a sheet's title
    cardFigure,   // 27: the count a dashboard card shows
    introTitle,   // 30: what a setup's introduction offers
    catalogTitle, // 34: the skills catalogue's title
    pageTitle,    // 35: a page's title (a project's board, a list, a workspace)
    greeting,     // 40: the dashboard's greeting
    masthead,     // 48: the application's name in About and in the first welcome
    heroFigure,   // 54: the dashboard's count of open tasks
};

qreal textSize(TextStyle style);
// The system font in a text style; a headline reads semibold unless given a weight.
QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);
// The fixed-pitch system font in a text style: code, commands, identifiers, output.
QFont codeFont(TextStyle style, QFont::Weight weight = QFont::Normal);
// The serif face in a text style: the masthead, an invitation's title, and
// every title in the paper theme (Palette::display).
QFont serifFont(TextStyle style, QFont::Weight weight = QFont::Normal);

} // namespace quillmere::theme
