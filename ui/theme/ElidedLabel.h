#pragma once

#include "ui/theme/RoleLabel.h"

namespace quillmere::theme {

// One line of text shortened with "…" where it does not fit, instead of
// widening what holds it. The whole text is its hover help and its
// accessible name. It often shows names from outside (titles, projects,
// files): the text is shown as shownText makes it.
class ElidedLabel : public RoleLabel
{
    Q_OBJECT
    // For checks of what is cut: the text the label would show given room.
    Q_PROPERTY(QString fullText READ fullText)

public:
    ElidedLabel(Role role, TextStyle style, Qt::TextElideMode mode, QWidget *parent = nullptr, bool monospaced = false);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString m_fullText;
    Qt::TextElideMode m_mode;
};

} // namespace quillmere::theme
