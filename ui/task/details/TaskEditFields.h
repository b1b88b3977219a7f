#pragma once

#include "pairwell/taskviews/IssueType.h"
#include "service/records/WorkItem.h"

#include <QWidget>

#include <functional>
#include <string>

namespace quillmere::task {
class DueDateControl;
} // namespace quillmere::task

namespace quillmere::theme {
class IconButton;
} // namespace quillmere::theme

class QLabel;

namespace quillmere::task {
class TitleField;
} // namespace quillmere::task

class QPlainTextEdit;

namespace quillmere::theme {

class RoleLabel;
template <class T> class BoardDropdown;

} // namespace quillmere::theme

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task::details {
class TaskEditSession;
struct TaskDraft;
} // namespace quillmere::task::details

namespace quillmere::task {

// The details panel's form: the six draft fields, which only change the
// editor's draft, and the immediate ones (status, project, order), which
// move the task at once and wait while anything is unsaved.
class TaskEditFields : public QWidget
{
    Q_OBJECT

public:
    TaskEditFields(quillmere::WorkspaceModel &model, details::TaskEditSession &editor, QWidget *parent = nullptr);

    TitleField *titleField() const { return m_title; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QPlainTextEdit *criteriaField() const { return m_criteria; }
    theme::BoardDropdown<quillmere::WorkStatus> *statusMenu() const { return m_status; }
    theme::BoardDropdown<std::string> *projectMenu() const { return m_project; }
    theme::BoardDropdown<pairwell::IssueType> *issueTypeMenu() const { return m_issueType; }
    theme::BoardDropdown<quillmere::Priority> *priorityMenu() const { return m_priority; }
    DueDateControl *dueDate() const { return m_due; }
    theme::IconButton *clearDue() const { return m_clearDue; }
    theme::IconButton *moveUp() const { return m_up; }
    theme::IconButton *moveDown() const { return m_down; }

    // Shows the editor's draft and the task's place as they are now.
    void refresh();

private:
    void editDraft(const std::function<void(details::TaskDraft &)> &change);
    QWidget *labelled(const QString &label, QWidget *editor, int height);

    quillmere::WorkspaceModel &m_model;
    details::TaskEditSession &m_editor;
    TitleField *m_title;
    QLabel *m_taskId;
    theme::BoardDropdown<quillmere::WorkStatus> *m_status;
    theme::BoardDropdown<std::string> *m_project;
    theme::BoardDropdown<pairwell::IssueType> *m_issueType;
    theme::BoardDropdown<quillmere::Priority> *m_priority;
    DueDateControl *m_due;
    theme::IconButton *m_clearDue;
    theme::RoleLabel *m_automaticOrder;
    theme::IconButton *m_up;
    theme::IconButton *m_down;
    QPlainTextEdit *m_notes;
    QPlainTextEdit *m_criteria;
};

} // namespace quillmere::task
