#pragma once

#include "pairwell/taskviews/IssueType.h"

#include <QColor>
#include <QWidget>

namespace taskviews {

// A task's issue type as a small tinted capsule: its symbol and its name.
class IssueTypeBadge : public QWidget
{
    Q_OBJECT

public:
    IssueTypeBadge(pairwell::IssueType type, const QColor &tint, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    pairwell::IssueType m_type;
    QColor m_tint;
};

} // namespace taskviews
