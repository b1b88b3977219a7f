#pragma once

#include <QFont>

namespace quillmere::theme {

// The type scale: the sizes the look names, in logical pixels.
enum class TextStyle { body, headline, callout, footnote, caption, title2, title3 };

qreal textSize(TextStyle style);
// The system font in a text style; a headline reads semibold unless given a weight.
QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);

} // namespace quillmere::theme
