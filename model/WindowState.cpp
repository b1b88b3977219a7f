#include "model/WindowState.h"

#include <QSettings>

namespace quillmere {

namespace {
const QString kWelcomeCompletedKey = QStringLiteral("Quillmere.welcomeCompleted");
const QString kConnectionIntroductionKey = QStringLiteral("HasSeenConnectionIntroduction");
} // namespace

WindowState::WindowState(QSettings *defaults, QObject *parent) : QObject(parent), m_defaults(defaults) {}

void WindowState::setPage(WorkspacePage page)
{
    assign(m_page, std::move(page), &WindowState::pageChanged);
}

void WindowState::setShowsSidebar(bool shows)
{
    assign(m_showsSidebar, shows, &WindowState::showsSidebarChanged);
}

void WindowState::setSheet(std::optional<WorkspaceSheet> sheet)
{
    m_sheet = std::move(sheet);
    emit sheetChanged();
}

void WindowState::setClosingQuits(bool quits)
{
    assign(m_closingQuits, quits, &WindowState::closingQuitsChanged);
}

void WindowState::setSelection(std::optional<std::string> id)
{
    assign(m_selection, std::move(id), &WindowState::selectionChanged);
}

void WindowState::setSearch(std::string text)
{
    assign(m_search, std::move(text), &WindowState::searchChanged);
}

void WindowState::setWorkspaceSearchQuery(std::string query)
{
    assign(m_workspaceSearchQuery, std::move(query), &WindowState::workspaceSearchQueryChanged);
}

void WindowState::setNotice(std::optional<Notice> notice)
{
    m_notice = std::move(notice);
    emit noticeChanged();
}

void WindowState::setBanner(std::optional<std::string> banner)
{
    assign(m_banner, std::move(banner), &WindowState::bannerChanged);
}

void WindowState::setCreatedTask(std::optional<WorkItem> task)
{
    assign(m_createdTask, std::move(task), &WindowState::createdTaskChanged);
}

void WindowState::setIsQuickAdding(bool adding)
{
    assign(m_isQuickAdding, adding, &WindowState::isQuickAddingChanged);
}

void WindowState::setIsWorkspaceWindowActive(bool active)
{
    assign(m_isWorkspaceWindowActive, active, &WindowState::isWorkspaceWindowActiveChanged);
}

void WindowState::setDraftDirty(bool dirty)
{
    assign(m_draftDirty, dirty, &WindowState::draftDirtyChanged);
}

void WindowState::setPendingSend(std::optional<PendingSend> send)
{
    m_pendingSend = std::move(send);
    emit pendingSendChanged();
}

void WindowState::setUndoTrash(std::optional<WorkItem> task)
{
    assign(m_undoTrash, std::move(task), &WindowState::undoTrashChanged);
}

void WindowState::setLinkedPrompt(std::optional<pairwell::QuillmereTaskLink> link)
{
    assign(m_linkedPrompt, std::move(link), &WindowState::linkedPromptChanged);
}

std::optional<pairwell::QuillmereTaskLink> WindowState::takePendingTaskLink()
{
    return std::exchange(m_pendingTaskLink, std::nullopt);
}

bool WindowState::refuseWhileDirty()
{
    if (!m_draftDirty)
        return false;
    setBanner(kUnsavedChanges);
    return true;
}

bool WindowState::refuseLeavingWhileDirty(const std::string &taskId)
{
    return m_selection != taskId && refuseWhileDirty();
}

void WindowState::setOnboardingActive(bool active)
{
    if (m_onboardingActive == active)
        return;
    m_onboardingActive = active;
    emit onboardingActiveChanged(active);
}

void WindowState::offerOnboarding()
{
    if (!m_defaults || m_defaults->value(kWelcomeCompletedKey, false).toBool()
        || m_defaults->value(kConnectionIntroductionKey, false).toBool())
        return;
    setOnboardingActive(true);
}

void WindowState::finishOnboarding()
{
    if (m_defaults)
        m_defaults->setValue(kWelcomeCompletedKey, true);
    setOnboardingActive(false);
}

void WindowState::replayOnboarding()
{
    if (!m_sheet) {
        setOnboardingActive(true);
        return;
    }
    m_replayAfterSettings = true;
    setSheet(std::nullopt);
}

void WindowState::sheetDismissed()
{
    if (!m_replayAfterSettings)
        return;
    m_replayAfterSettings = false;
    setOnboardingActive(true);
}

} // namespace quillmere

#include "moc_WindowState.cpp"
