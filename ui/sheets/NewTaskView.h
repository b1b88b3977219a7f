#pragma once

#include "pairwell/taskviews/IssueType.h"
#include "service/records/WorkItem.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/theme/BoardDropdown.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quillmere::theme {
class GlassToggle;
} // namespace quillmere::theme

class QAbstractButton;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace quillmere::sheets {

class TaskDrafting;

// Creates one task in a status column; a task for "Sent to agent" is staged
// for the Send sheet instead.
class NewTaskView : public SheetView
{
    Q_OBJECT

public:
    NewTaskView(quillmere::WorkspaceModel &model, quillmere::WorkStatus status, std::optional<std::string> board,
                quillmere::sheets::TaskDrafting &drafting, QWidget *parent = nullptr);
    ~NewTaskView() override;

    QString taskTitle() const;
    bool canSave() const;
    bool isDrafting() const { return m_drafting; }
    pairwell::IssueType displayedIssueType() const;

    QPlainTextEdit *descriptionField() const { return m_idea; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QPlainTextEdit *definitionOfDoneField() const { return m_definitionOfDone; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *draftButton() const { return m_draft; }
    theme::GlassToggle *planToggle() const { return m_includePlan; }
    QAbstractButton *detailsToggle() const { return m_detailsToggle; }
    theme::BoardDropdown<std::string> *projectDropdown() const { return m_project; }
    theme::BoardDropdown<quillmere::Priority> *priorityDropdown() const { return m_priority; }
    theme::BoardDropdown<pairwell::IssueType> *issueTypeDropdown() const { return m_issueType; }
    bool detailsExpanded() const;
    QString limitMessage() const;
    QString draftErrorText() const;

    void draftDetails();
    void save();

protected:
    void hideEvent(QHideEvent *event) override;
    void updateLook() override;

private:
    QWidget *detailField(const QString &title, QPlainTextEdit *editor, int height);
    QCoro::Task<> runDraft(std::uint64_t generation, std::string idea);
    QCoro::Task<> runSave();
    void cancelDraft();
    void setDrafting(bool drafting);
    void setDetailsExpanded(bool expanded);
    void setDraftError(const std::optional<std::string> &error);
    void refresh();
    void refreshProjects();

    quillmere::WorkStatus m_status;
    quillmere::sheets::TaskDrafting &m_draftingModel;
    std::optional<pairwell::IssueType> m_pickedIssueType;
    bool m_drafting = false;
    std::uint64_t m_draftGeneration = 0;
    bool m_syncingIssueType = false;

    QPlainTextEdit *m_idea;
    QPlainTextEdit *m_notes;
    QPlainTextEdit *m_definitionOfDone;
    theme::GlassToggle *m_includePlan;
    QAbstractButton *m_detailsToggle;
    QWidget *m_details;
    QProgressBar *m_draftProgress;
    QPushButton *m_draft;
    theme::RoleLabel *m_limit;
    theme::RoleLabel *m_draftError;
    theme::BoardDropdown<std::string> *m_project;
    theme::BoardDropdown<quillmere::Priority> *m_priority;
    theme::BoardDropdown<pairwell::IssueType> *m_issueType;
    QPushButton *m_create;
};

} // namespace quillmere::sheets
