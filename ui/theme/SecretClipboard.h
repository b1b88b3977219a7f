#pragma once

#include <QString>

namespace quillmere::theme {

// Puts a secret on the clipboard as plain text, marked so that KDE's and
// other clipboard managers that honour the mark keep no history of it.
// Whether the clipboard holds it afterwards.
bool copySecret(const QString &text);

// Clears the clipboard only while it still holds exactly `text`: whatever the
// user copied since stays.
void clearSecret(const QString &text);

} // namespace quillmere::theme
