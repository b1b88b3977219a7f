#include "ui/task/details/logic/TaskEditSession.h"

#include "model/WindowState.h"
#include "service/ServiceFailure.h"
#include "ui/task/logic/DraftTimer.h"

namespace quillmere::task::details {

TaskEditSession::TaskEditSession(WorkItem item, Hooks hooks, WindowState &window, task::DraftTimer *timer,
                                 QObject *parent)
    : QObject(parent), m_item(std::move(item)), m_hooks(std::move(hooks)), m_window(window), m_timer(timer),
      m_draft(TaskDraft::of(m_item)), m_saved(m_draft), m_revision(m_item.revision)
{
    m_timer->setParent(this);
    connect(m_timer, &task::DraftTimer::timeout, this, &TaskEditSession::beginSave);
}

TaskEditSession::~TaskEditSession()
{
    // Nothing may hear a half-destroyed editor.
    blockSignals(true);
    leave();
}

TaskEditSession::SaveState TaskEditSession::state() const
{
    if (m_conflict)
        return SaveState::conflict;
    if (m_saving)
        return SaveState::saving;
    return dirty() ? SaveState::unsaved : SaveState::clean;
}

void TaskEditSession::edit(TaskDraft draft)
{
    if (m_left || draft == m_draft)
        return;
    m_draft = std::move(draft);
    syncDirty();
    scheduleSave();
    emit changed();
}

void TaskEditSession::setItem(WorkItem item)
{
    const bool moved = item.revision != m_item.revision;
    m_item = std::move(item);
    if (moved && !m_left)
        reconcile();
    emit changed();
}

void TaskEditSession::setCommentDirty(bool dirty)
{
    if (dirty == m_commentDirty)
        return;
    m_commentDirty = dirty;
    syncDirty();
    emit changed();
}

void TaskEditSession::saveNow()
{
    beginSave();
}

void TaskEditSession::useSavedText()
{
    load(m_conflict ? *m_conflict : m_item);
    emit changed();
}

void TaskEditSession::keepMyEdits()
{
    if (!m_conflict)
        return;
    m_revision = m_conflict->revision;
    m_saved = TaskDraft::of(*m_conflict);
    m_conflict.reset();
    m_error.reset();
    syncDirty();
    beginSave();
    emit changed();
}

void TaskEditSession::leave()
{
    if (m_left)
        return;
    m_timer->stop();
    if (saveable() && !m_saving)
        beginSave();
    m_left = true;
    if (m_window.draftDirty())
        m_window.setDraftDirty(false);
}

bool TaskEditSession::saveable() const
{
    return dirty() && m_draft.valid() && !m_saving && !m_conflict;
}

void TaskEditSession::scheduleSave()
{
    m_timer->stop();
    if (!saveable() || m_error)
        return;
    m_timer->start(kAutosaveDelay);
}

void TaskEditSession::beginSave()
{
    m_timer->stop();
    if (m_left || !saveable())
        return;
    ops::TaskChanges changes = m_draft.changes(m_saved);
    m_saving = true;
    m_error.reset();
    syncDirty();
    emit changed();
    runSave(QPointer<TaskEditSession>(this), m_hooks, m_item.id, m_revision, std::move(changes));
}

QCoro::Task<> TaskEditSession::runSave(QPointer<TaskEditSession> self, Hooks hooks, std::string id,
                                       std::int64_t revision, ops::TaskChanges changes)
{
    std::optional<WorkItem> stored;
    std::exception_ptr error;
    try {
        stored = co_await hooks.save(std::move(id), revision, std::move(changes));
    } catch (...) {
        error = std::current_exception();
    }
    // The panel went away meanwhile: its edits were handed to this save,
    // so a failure must still reach the user.
    if (!self || self->m_left) {
        if (error && hooks.lostSave)
            hooks.lostSave(error);
        co_return;
    }
    self->finishSave(std::move(stored), error);
}

void TaskEditSession::finishSave(std::optional<WorkItem> stored, std::exception_ptr error)
{
    if (stored) {
        load(*stored);
    } else {
        try {
            std::rethrow_exception(error);
        } catch (const ServiceFailure &failure) {
            m_conflict = failure.current;
            m_error = failure.message;
        } catch (const std::exception &other) {
            m_error = describeFailure(other);
        } catch (...) {
            m_error = describeFailure(std::current_exception());
        }
    }
    m_saving = false;
    syncDirty();
    emit changed();
}

void TaskEditSession::load(const WorkItem &item)
{
    m_timer->stop();
    m_draft = TaskDraft::of(item);
    m_saved = m_draft;
    m_revision = item.revision;
    m_conflict.reset();
    m_error.reset();
    syncDirty();
}

void TaskEditSession::reconcile()
{
    if (m_saving || m_revision == m_item.revision)
        return;
    const TaskDraft incoming = TaskDraft::of(m_item);
    if (!dirty() || incoming == m_draft) {
        load(m_item);
    } else if (incoming == m_saved) {
        // The change touched none of the edited fields (a move, a plan).
        m_revision = m_item.revision;
    } else {
        m_timer->stop();
        m_conflict = m_item;
        m_error = kChangedUnderneath;
    }
}

void TaskEditSession::syncDirty()
{
    if (m_left)
        return;
    const bool value = unsavedWork();
    if (m_window.draftDirty() != value)
        m_window.setDraftDirty(value);
    if (!value && m_window.banner() == WindowState::kUnsavedChanges)
        m_window.setBanner(std::nullopt);
}

} // namespace quillmere::task::details

#include "moc_TaskEditSession.cpp"
