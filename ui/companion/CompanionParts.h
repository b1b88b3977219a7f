#pragma once

#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"

#include <QWidget>

namespace quillmere::companion {

// One symbol in a palette colour, centred in a fixed square; hidden from
// assistive technologies (the text beside it says what it means).
class SymbolView : public QWidget
{
    Q_OBJECT

public:
    using Color = QColor (theme::Palette::*)() const;

    SymbolView(const QString &symbol, qreal fontSize, Color color, int side, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_fontSize;
    Color m_color;
};

// A text with its symbol before it, in one colour role.
class SymbolLine : public QWidget
{
    Q_OBJECT

public:
    SymbolLine(const QString &symbol, const QString &text, theme::TextStyle style, theme::RoleLabel::Role role,
               QWidget *parent = nullptr, QFont::Weight weight = QFont::Normal);

    theme::RoleLabel *label() const { return m_label; }
    void setText(const QString &text);

private:
    theme::RoleLabel *m_label;
};

} // namespace quillmere::companion
