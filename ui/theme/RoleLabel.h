#pragma once

#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"

#include <QLabel>

namespace quillmere::theme {

// A text in one of the palette's colour roles and a text style of the type
// scale, kept in step with the theme. It wraps onto as many lines as it needs;
// one-line uses turn that off (or use ElidedLabel). Its text is plain: a
// label showing markup of our own opts in with setTextFormat. Text from
// outside goes through shownText (ui/theme/core/ShownText.h) first.
class RoleLabel : public QLabel
{
    Q_OBJECT

public:
    enum class Role { text, muted, danger, accent };

    RoleLabel(const QString &text, TextStyle style, Role role, QWidget *parent = nullptr,
              QFont::Weight weight = QFont::Normal);

    Role role() const { return m_role; }
    void setRole(Role role);
    // The role's colour in a palette.
    static QColor colorOf(Role role, const Palette &palette);

protected:
    void changeEvent(QEvent *event) override;

private:
    RoleLabel(const QString &text, Role role, const QFont &font, QWidget *parent);
    void applyColor();
    Role m_role;
};

} // namespace quillmere::theme
