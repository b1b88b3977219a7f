#pragma once

#include "ui/theme/QuillmereStyle.h"

#include <QApplication>

namespace quillmere::test {

// The app's style, as the app sets it before its first window; a style
// already set stays, so the views a suite made before keep theirs.
inline void useAppStyle()
{
    if (!qobject_cast<theme::QuillmereStyle *>(QApplication::style()))
        QApplication::setStyle(new theme::QuillmereStyle);
}

} // namespace quillmere::test
