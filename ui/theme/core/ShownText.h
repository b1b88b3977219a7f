#pragma once

#include <QString>

#include <string>

namespace quillmere::theme {

// Text from outside the app (an agent, a model, a repository, a file name,
// the service's stored agent data, the phone) as it may be shown: never
// interpreted. Control characters but tab and line feed show as their
// visible pictures (ESC as ␛, a lone CR as ␍; CR LF is a line break), C1
// controls as �, and bidirectional embeddings, overrides and isolates
// (U+202A–U+202E, U+2066–U+2069), which would reorder what the user reads,
// are left out. Labels showing it are plain text (`Qt::PlainText`).
QString shownText(const QString &text);
QString shownText(const std::string &utf8);

// The same for a button or menu entry, whose "&" would otherwise mark a
// keyboard shortcut and vanish.
QString shownButtonText(const QString &text);
QString shownButtonText(const std::string &utf8);

// The same for a tool tip, which Qt renders as rich text whenever the text
// looks like markup: such a text is escaped.
QString shownToolTip(const QString &text);

} // namespace quillmere::theme
