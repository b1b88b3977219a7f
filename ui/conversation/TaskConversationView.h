#pragma once

#include "ui/conversation/ComposerDevices.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class QMenu;
class QMessageBox;
class QPushButton;
class QStackedWidget;

namespace quillmere::task {
class AgentRunStatus;
class PanelSheet;
class TaskComments;
} // namespace quillmere::task

namespace quillmere::conversation {
class ConversationComposer;
class TaskConversationController;
class ThreadHeader;
class ThreadSheets;
class TranscriptView;
} // namespace quillmere::conversation

namespace quillmere::platform {
class ScreenReader;
} // namespace quillmere::platform

namespace quillmere::conversation {

// One task's thread: the header, the transcript or the activity pane, and the
// composer with its footer. It draws from its controller's coalesced change
// signal; another task's thread, or one after a reset, is a new view.
class TaskConversationView : public QWidget
{
    Q_OBJECT

public:
    TaskConversationView(std::unique_ptr<TaskConversationController> thread, ComposerDevices devices,
                         QWidget *parent = nullptr);
    ~TaskConversationView() override;

    TaskConversationController &thread() const { return *m_thread; }
    TranscriptView *transcript() const { return m_transcript; }
    ConversationComposer *composer() const { return m_composer; }
    // The work pane's state, owned by the task screen.
    void setShowsInspector(bool shows);
    bool escape();
    // The task's attached files, over the window ("Task files" of the composer).
    void openTaskFiles();
    QWidget *activityPane() const { return m_activity; }
    task::AgentRunStatus *runStatus() const { return m_runStatusView; }
    QAbstractButton *searchButton() const;
    QWidget *header() const;
    // The header's menu of the actions that did not fit; none while all fit.
    QMenu *headerOverflow() const;
    // The composer's sheets, while open.
    task::PanelSheet *dictationSheet() const;
    task::PanelSheet *windowCaptureSheet() const;
    task::PanelSheet *draftTextSheet() const;
    // The Agent Council sheet, while presented.
    QWidget *councilSheet() const;
    task::PanelSheet *agentActionsSheet() const;
    task::PanelSheet *codexGoalSheet() const;
    // The search popover, when open.
    QWidget *searchPopover() const;
    void openSearch();
    // The composer's field takes the keyboard as soon as it may be typed
    // in (the stored draft has loaded).
    void focusComposerWhenWritable();

signals:
    void toggleInspector();
    void leave();

private:
    ThreadHeader *buildHeader();
    void copyTaskLink();
    QWidget *buildActivity();
    void redraw();
    void updateRunStatus();
    void updateHandoffSheet();
    void updateDoneAlert();
    void updateComposerSheets();
    void updateCouncilSheet();
    void closeCouncilSheet();
    void takeComposerFocus();
    // Shows a sheet while `shows` holds, as wide as its content when that
    // has a set width; closing it by its own means runs `closed`, which
    // clears what showed it.
    void presentSheet(QPointer<task::PanelSheet> &slot, bool shows, const char *id,
                              const std::function<QWidget *(std::function<void()> close, QWidget *parent)> &build,
                              std::function<void()> closed);

    std::unique_ptr<TaskConversationController> m_thread;
    std::unique_ptr<ThreadSheets> m_sheets;
    std::unique_ptr<platform::ScreenReader> m_screenReader;
    // Where a task file's preview shows it in Files; none: nowhere.
    platform::FileRevealer *m_revealer = nullptr;
    ThreadHeader *m_header = nullptr;
    task::AgentRunStatus *m_runStatusView = nullptr;
    QPointer<QWidget> m_searchPopover;
    QStackedWidget *m_body;
    TranscriptView *m_transcript;
    QWidget *m_activity;
    QWidget *m_activityContent = nullptr;
    task::TaskComments *m_comments = nullptr;
    QPointer<task::PanelSheet> m_handoffSheet;
    QPointer<task::PanelSheet> m_filesSheet;
    QPointer<task::PanelSheet> m_dictationSheet;
    QPointer<task::PanelSheet> m_windowCaptureSheet;
    QPointer<task::PanelSheet> m_draftTextSheet;
    QPointer<QWidget> m_councilSheet;
    std::string m_councilId; // of the presentation the sheet shows
    QPointer<task::PanelSheet> m_agentActionsSheet;
    QPointer<task::PanelSheet> m_codexGoalSheet;
    QPointer<QMessageBox> m_doneAlert;
    ConversationComposer *m_composer;
    bool m_showsInspector = false;
    // A sheet put text into the draft: the text field takes the focus once
    // the sheet is gone (the window takes none while a sheet is up).
    bool m_focusComposerAfterSheet = false;
    bool m_focusComposerWhenWritable = false;
};

} // namespace quillmere::conversation
