#pragma once

#include "pairwell/taskviews/IssueType.h"
#include "service/records/WorkItem.h"

#include <QWidget>

#include <functional>
#include <string>

class DueDateControl;
class IconButton;
class QLabel;
class TitleField;
class QPlainTextEdit;
class RoleLabel;
template <class T> class BoardDropdown;

namespace quillmere {
class WorkspaceModel;
namespace details {
class TaskEditor;
struct TaskDraft;
} // namespace details
} // namespace quillmere

// The details panel's form: the six draft fields, which only change the
// editor's draft, and the immediate ones (status, project, order), which
// move the task at once and wait while anything is unsaved.
class TaskEditFields : public QWidget
{
    Q_OBJECT

public:
    TaskEditFields(quillmere::WorkspaceModel &model, quillmere::details::TaskEditor &editor, QWidget *parent = nullptr);

    TitleField *titleField() const { return m_title; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QPlainTextEdit *criteriaField() const { return m_criteria; }
    BoardDropdown<quillmere::WorkStatus> *statusMenu() const { return m_status; }
    BoardDropdown<std::string> *projectMenu() const { return m_project; }
    BoardDropdown<pairwell::IssueType> *issueTypeMenu() const { return m_issueType; }
    BoardDropdown<quillmere::Priority> *priorityMenu() const { return m_priority; }
    DueDateControl *dueDate() const { return m_due; }
    IconButton *clearDue() const { return m_clearDue; }
    IconButton *moveUp() const { return m_up; }
    IconButton *moveDown() const { return m_down; }

    // Shows the editor's draft and the task's place as they are now.
    void refresh();

private:
    void editDraft(const std::function<void(quillmere::details::TaskDraft &)> &change);
    QWidget *labelled(const QString &label, QWidget *editor, int height);

    quillmere::WorkspaceModel &m_model;
    quillmere::details::TaskEditor &m_editor;
    TitleField *m_title;
    QLabel *m_taskId;
    BoardDropdown<quillmere::WorkStatus> *m_status;
    BoardDropdown<std::string> *m_project;
    BoardDropdown<pairwell::IssueType> *m_issueType;
    BoardDropdown<quillmere::Priority> *m_priority;
    DueDateControl *m_due;
    IconButton *m_clearDue;
    RoleLabel *m_automaticOrder;
    IconButton *m_up;
    IconButton *m_down;
    QPlainTextEdit *m_notes;
    QPlainTextEdit *m_criteria;
};
