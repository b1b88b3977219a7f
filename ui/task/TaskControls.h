#pragma once

// The small pieces every shared task view draws with beside the theme's
// type scale and role label: the capsule buttons, cards and symbols.

#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace quillmere::task {

// A symbol drawn from the bundled icons in a colour role.
class SymbolView : public QWidget
{
    Q_OBJECT

public:
    SymbolView(const QString &symbol, theme::RoleLabel::Role role, qreal size, QWidget *parent = nullptr);

    const QString &symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    theme::RoleLabel::Role m_role;
    qreal m_size;
};

// A symbol beside a text, as one row.
QWidget *symbolRow(const QString &symbol, const QString &text, theme::TextStyle style, theme::RoleLabel::Role role,
                   QWidget *parent = nullptr);

// Work of unknown length: a busy bar titled by the text beside it.
QWidget *progressRow(const QString &title, theme::TextStyle style, QWidget *parent = nullptr);

// The capsule button of the task views: callout semibold label, `card` fill
// (dimmed while pressed), a `line` outline. The plan editor's also fades as a
// whole when disabled.
class CapsuleButton : public QPushButton
{
    Q_OBJECT

public:
    struct Look
    {
        int horizontalPadding = 16;
        int verticalPadding = 10;
        bool fadesWhenDisabled = false;
    };
    static constexpr Look kPill{16, 10, false};
    static constexpr Look kPlan{14, 8, true};

    CapsuleButton(const QString &text, Look look, QWidget *parent = nullptr, const QString &symbol = {});

    void setSymbol(const QString &symbol);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    QString m_symbol;
};

// A rounded card filled with `card` behind its children.
class CardFrame : public QWidget
{
    Q_OBJECT

public:
    explicit CardFrame(qreal radius = 18, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
};

// The accessible name doubles as the identifier the tests find controls by.
void setIdentifier(QWidget *widget, const QString &identifier);

} // namespace quillmere::task
