#pragma once

#include "service/records/WorkItem.h"

#include <QAbstractListModel>
#include <QListView>

#include <vector>

namespace quillmere::window {

// The task lists of the Recent Tasks, Archive and Trash pages: one card per
// task, painted by a delegate so a workspace of thousands of tasks costs no
// widgets. The row's buttons are hit-tested by the delegate, reached from the
// keyboard (Up and Down between rows, Tab, Left and Right between a row's
// controls, Return or Space to press) and offered to assistive technology as
// named buttons.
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
    ~TaskRowList() override;

    void setRows(std::vector<Row> rows);
    const std::vector<Row> &rows() const;
    Kind kind() const { return m_kind; }

    // Where a part of row `index` lies, in viewport coordinates; empty when
    // the row has no such part.
    QRect partRect(int index, Part part) const;
    // The parts of every row that a press reaches, in keyboard order.
    std::vector<Part> pressableParts() const;
    // The name assistive technology gives a part of a row.
    QString partName(int index, Part part) const;
    // Presses a part of a row, as a click or a key would.
    void press(int index, Part part);

    // The part that has the keyboard within the current row.
    Part focusedPart() const { return m_focusedPart; }
    int currentRow() const;
    void focusPart(int index, Part part);

signals:
    void activated(const quillmere::WorkItem &task, TaskRowList::Part part, QPoint globalPosition);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    bool stepPart(int direction);
    void announceFocus();
    void forgetAccessibleRows();

    Kind m_kind;
    class Model;
    Model *m_model;
    Part m_focusedPart = Part::none;
};

// Installs the accessibility of every TaskRowList: its rows and controls.
void installTaskRowAccessibility();

} // namespace quillmere::window
