#pragma once

#include "ui/theme/Palette.h"

#include <QWidget>

namespace quillmere::theme {

// A title with its icon after it, 4 pixels apart and centred on one line;
// the icon is drawn at the small scale, smaller than the text. The label
// draws in its font and in its foreground colour, inside its contents
// margins.
class TrailingIconLabel : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kSpacing = 4;
    // The small scale: the icon is set at this share of the font's size.
    static constexpr qreal kIconScale = 0.8;

    TrailingIconLabel(const QString &title, const QString &symbol, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString symbol() const { return m_symbol; }
    // Where the title and the icon land inside `bounds`, left to right.
    QRectF titleRect(const QRectF &bounds) const;
    QRectF iconRect(const QRectF &bounds) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal iconFontSize() const;

    QString m_title;
    QString m_symbol;
};

} // namespace quillmere::theme
