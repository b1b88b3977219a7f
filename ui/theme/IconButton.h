#pragma once

#include <QAbstractButton>

namespace quillmere::theme {

// A borderless 28 × 28 button showing one symbol, with a hover highlight.
// The label is its tooltip and accessible name; the symbol takes the
// widget's foreground colour (its palette's button text).
class IconButton : public QAbstractButton
{
    Q_OBJECT

public:
    IconButton(const QString &symbol, const QString &label, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    void setLabel(const QString &label);
    bool isHovered() const { return m_hovered; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_symbol;
    bool m_hovered = false;
};

} // namespace quillmere::theme
