#pragma once

#include "service/records/WorkItem.h"

#include <QAbstractListModel>
#include <QListView>

#include <vector>

// The task lists of the Recent Tasks, Archive and Trash pages: one card per
// task, painted by a delegate so a workspace of thousands of tasks costs no
// widgets. The row's buttons are hit-tested by the delegate.
class TaskRowList : public QListView
{
    Q_OBJECT

public:
    enum class Kind { recent, archive, trash };
    // A part of a row that a click reaches.
    enum class Part { none, row, reopen, more, restore, purge };

    struct Row
    {
        quillmere::WorkItem task;
        QString project;
        QString time; // the formatted creation time, recent rows only
    };

    explicit TaskRowList(Kind kind, QWidget *parent = nullptr);

    void setRows(std::vector<Row> rows);
    const std::vector<Row> &rows() const;
    Kind kind() const { return m_kind; }

    // Where a part of row `index` lies, in viewport coordinates; empty when
    // the row has no such part.
    QRect partRect(int index, Part part) const;

signals:
    void activated(const quillmere::WorkItem &task, TaskRowList::Part part, QPoint globalPosition);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Kind m_kind;
    class Model;
    Model *m_model;
};
