#pragma once

#include "model/ModelRecords.h"
#include "model/WorkspacePage.h"
#include "model/WorkspaceSheet.h"
#include "pairwell/theme/QuillmereTaskLink.h"
#include "service/records/WorkItem.h"

#include <QObject>

#include <optional>
#include <string>

class QSettings;

namespace quillmere {

// The main window's state that outlives a view: the page, the sheet, the
// selection, the search texts, the notice and banner, what waits for the Send
// sheet, and the first-run onboarding. Values only: the workspace model
// decides what to store here. Each property announces a real change once;
// the sheet, the notice and the staged send announce every assignment (their
// records have no equality worth comparing).
class WindowState : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kUnsavedChanges = "Save or discard your task changes before leaving.";

    // `defaults` is not owned; none for every profile but the main one.
    explicit WindowState(QSettings *defaults, QObject *parent = nullptr);

    const WorkspacePage &page() const { return m_page; }
    void setPage(WorkspacePage page);
    bool showsSidebar() const { return m_showsSidebar; }
    void setShowsSidebar(bool shows);
    const std::optional<WorkspaceSheet> &sheet() const { return m_sheet; }
    void setSheet(std::optional<WorkspaceSheet> sheet);
    const std::optional<std::string> &selection() const { return m_selection; }
    void setSelection(std::optional<std::string> id);
    const std::string &search() const { return m_search; }
    void setSearch(std::string text);
    const std::string &workspaceSearchQuery() const { return m_workspaceSearchQuery; }
    void setWorkspaceSearchQuery(std::string query);
    const std::optional<Notice> &notice() const { return m_notice; }
    void setNotice(std::optional<Notice> notice);
    const std::optional<std::string> &banner() const { return m_banner; }
    void setBanner(std::optional<std::string> banner);
    const std::optional<WorkItem> &createdTask() const { return m_createdTask; }
    void setCreatedTask(std::optional<WorkItem> task);
    bool isQuickAdding() const { return m_isQuickAdding; }
    void setIsQuickAdding(bool adding);
    bool isWorkspaceWindowActive() const { return m_isWorkspaceWindowActive; }
    void setIsWorkspaceWindowActive(bool active);
    bool draftDirty() const { return m_draftDirty; }
    void setDraftDirty(bool dirty);
    // The desktop has no status area to keep the app in, so closing the
    // window quits it (the app controller asks the tray); texts that promise
    // otherwise say so.
    bool closingQuits() const { return m_closingQuits; }
    void setClosingQuits(bool quits);
    const std::optional<PendingSend> &pendingSend() const { return m_pendingSend; }
    void setPendingSend(std::optional<PendingSend> send);
    const std::optional<WorkItem> &undoTrash() const { return m_undoTrash; }
    void setUndoTrash(std::optional<WorkItem> task);
    const std::optional<pairwell::QuillmereTaskLink> &linkedPrompt() const { return m_linkedPrompt; }
    void setLinkedPrompt(std::optional<pairwell::QuillmereTaskLink> link);
    // A task link that came before the first snapshot; not announced.
    std::optional<pairwell::QuillmereTaskLink> takePendingTaskLink();
    void keepTaskLink(pairwell::QuillmereTaskLink link) { m_pendingTaskLink = std::move(link); }

    // While the open task has unsaved edits, leaving it only sets the
    // banner; true when it did.
    bool refuseWhileDirty();
    // Re-selecting the task being edited is always allowed.
    bool refuseLeavingWhileDirty(const std::string &taskId);

    // Onboarding: offered only when the user's settings have seen neither
    // the welcome nor the connection introduction.
    bool onboardingActive() const { return m_onboardingActive; }
    void setOnboardingActive(bool active);
    void offerOnboarding();
    void finishOnboarding();
    // With a sheet open, the onboarding waits until the sheet has gone.
    void replayOnboarding();
    void sheetDismissed();

signals:
    void pageChanged();
    void showsSidebarChanged();
    void sheetChanged();
    void selectionChanged();
    void searchChanged();
    void workspaceSearchQueryChanged();
    void noticeChanged();
    void bannerChanged();
    void createdTaskChanged();
    void isQuickAddingChanged();
    void isWorkspaceWindowActiveChanged();
    void draftDirtyChanged();
    void closingQuitsChanged();
    void pendingSendChanged();
    void undoTrashChanged();
    void linkedPromptChanged();
    void onboardingActiveChanged(bool active);

private:
    template <class T, class Signal> void assign(T &field, T value, Signal changed)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*changed)();
    }

    QSettings *m_defaults;
    bool m_closingQuits = false;
    WorkspacePage m_page;
    bool m_showsSidebar = true;
    std::optional<WorkspaceSheet> m_sheet;
    std::optional<std::string> m_selection;
    std::string m_search;
    std::string m_workspaceSearchQuery;
    std::optional<Notice> m_notice;
    std::optional<std::string> m_banner;
    std::optional<WorkItem> m_createdTask;
    bool m_isQuickAdding = false;
    bool m_isWorkspaceWindowActive = false;
    bool m_draftDirty = false;
    std::optional<PendingSend> m_pendingSend;
    std::optional<WorkItem> m_undoTrash;
    std::optional<pairwell::QuillmereTaskLink> m_linkedPrompt;
    std::optional<pairwell::QuillmereTaskLink> m_pendingTaskLink;
    bool m_onboardingActive = false;
    bool m_replayAfterSettings = false;
};

} // namespace quillmere
