#pragma once

#include "ui/task/pane/logic/WorkPaneRules.h"

#include <QWidget>

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::task {

// The centred notice of a work pane tab with nothing to show, a failed first
// load or a wait: a muted symbol, a heading and a sentence.
class TaskPaneEmptyState : public QWidget
{
    Q_OBJECT

public:
    TaskPaneEmptyState(const QString &symbol, const QString &title, const QString &message, QWidget *parent = nullptr);
    explicit TaskPaneEmptyState(const PaneNotice &notice, QWidget *parent = nullptr)
        : TaskPaneEmptyState(notice.symbol, notice.title, notice.message, parent)
    {
    }

    QString symbol() const { return m_symbol; }
    QString title() const;
    QString message() const;

private:
    QString m_symbol;
    theme::RoleLabel *m_title;
    theme::RoleLabel *m_message;
};

// The small busy indicator a tab shows, centred, until its first reply.
QWidget *paneProgress(QWidget *parent);

} // namespace quillmere::task
