#pragma once

#include "ui/task/details/logic/TaskDraft.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace quillmere {
class WindowState;
} // namespace quillmere

namespace quillmere::task {

class DraftTimer;

namespace details {

// The details panel's edits of one task and everything that carries them to
// the workspace service: the debounced autosave, the immediate save, the
// revision the save is based on, what happens when a newer copy of the task
// arrives, the conflict choices, and the unsaved-work flag of the window.
// No widget: the panel shows `state()` and forwards the user's choices.
class TaskEditSession : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kAutosaveDelay{350};
    static constexpr const char *kChangedUnderneath = "This task changed while you were editing it.";

    // Sends "update_task" and returns the task as stored (the model's write,
    // which also refreshes the snapshot).
    using Save = std::function<QCoro::Task<WorkItem>(std::string id, std::int64_t expectedRevision,
                                                    ops::TaskChanges changes)>;
    struct Hooks
    {
        Save save;
        // A save that was still out when the panel went away failed: nobody
        // is left to show it, so the window's notice does.
        std::function<void(std::exception_ptr)> lostSave;
    };

    enum class SaveState { conflict, saving, clean, unsaved };

    // `timer` is the autosave's; the editor takes it over.
    TaskEditSession(WorkItem item, Hooks hooks, WindowState &window, task::DraftTimer *timer,
                    QObject *parent = nullptr);
    // Leaving with unsaved edits saves them first (see `leave`).
    ~TaskEditSession() override;

    const WorkItem &item() const { return m_item; }
    const TaskDraft &draft() const { return m_draft; }
    const TaskDraft &saved() const { return m_saved; }
    std::int64_t revision() const { return m_revision; }
    bool saving() const { return m_saving; }
    bool commentDirty() const { return m_commentDirty; }
    const std::optional<std::string> &error() const { return m_error; }
    const std::optional<WorkItem> &conflict() const { return m_conflict; }
    SaveState state() const;
    bool dirty() const { return !(m_draft == m_saved); }
    bool unsavedWork() const { return dirty() || m_saving || m_commentDirty; }
    bool canSaveNow() const { return state() == SaveState::unsaved && m_draft.valid(); }

    // An edit control changed the draft.
    void edit(TaskDraft draft);
    // The host hands a newer copy of the task.
    void setItem(WorkItem item);
    void setCommentDirty(bool dirty);
    void saveNow();
    void useSavedText();
    void keepMyEdits();
    // The panel goes away. A valid, unsaved draft with no conflict and no
    // error is saved at once rather than dropped (the save outlives the
    // panel); a draft that cannot be saved is dropped. The window's flag is
    // cleared either way, since nothing is left to guard.
    void leave();

signals:
    void changed();

private:
    void scheduleSave();
    void beginSave();
    void load(const WorkItem &item);
    void reconcile();
    void syncDirty();
    bool saveable() const;
    static QCoro::Task<> runSave(QPointer<TaskEditSession> self, Hooks hooks, std::string id, std::int64_t revision,
                                 ops::TaskChanges changes);
    void finishSave(std::optional<WorkItem> stored, std::exception_ptr error);

    WorkItem m_item;
    Hooks m_hooks;
    WindowState &m_window;
    task::DraftTimer *m_timer;
    TaskDraft m_draft;
    TaskDraft m_saved;
    std::int64_t m_revision;
    bool m_saving = false;
    bool m_commentDirty = false;
    bool m_left = false;
    std::optional<std::string> m_error;
    std::optional<WorkItem> m_conflict;
};

} // namespace details

} // namespace quillmere::task
