#pragma once

#include "service/records/Agent.h"
#include "ui/conversation/ComposerDevices.h"

#include <QFrame>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

namespace quillmere::theme {
class IconButton;
template <class T> class BoardDropdown;
} // namespace quillmere::theme

class QLabel;
class QPushButton;
class QToolButton;

namespace quillmere::conversation {

class TaskConversationController;

// The composer's text field: two to five lines tall, Enter adds a line
// (nothing is sent from the keyboard), and its text is the thread's draft.
class ComposerTextField : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ComposerTextField(QWidget *parent = nullptr);

    // Shows the draft without counting as an edit.
    void showDraft(const QString &text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void edited(const QString &text);

private:
    int heightForLines(int lines) const;
    bool m_showing = false;
};

// Everything under the transcript: the error row, the run's status with its
// stop confirmation, the reopen confirmation, the tool row, the text field
// and the agent pickers with the send control, held to the transcript's
// column; below them, across the whole width, the footer's actions.
class ConversationComposer : public QWidget
{
    Q_OBJECT

public:
    // Opens the folder in the user's code editor, or shows it in Files.
    using OpenFolder = std::function<void(const QString &folder)>;
    using EditorName = std::function<QString()>;

    // No switches: the build's own.
    ConversationComposer(TaskConversationController &thread, std::function<ComposerToolSwitches()> toolSwitches,
                         QWidget *parent = nullptr);
    ~ConversationComposer() override;

    void setEditor(OpenFolder open, EditorName name);
    // Everything but the footer: the activity pane takes its place.
    void setShowsComposer(bool shows);
    // Brings every control to the thread's state.
    void showThreadState();
    // Escape closes an open confirmation first; true when it did.
    bool escape();

    ComposerTextField *textField() const { return m_text; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *queueButton() const { return m_queue; }
    QToolButton *sendOptionsButton() const { return m_options; }
    QFrame *roster() const { return m_rosterPopup; }
    QFrame *sendOptions() const { return m_optionsPopup; }
    QPushButton *sharedFolderButton() const { return m_sharedFolder; }
    QPushButton *councilButton() const { return m_council; }
    QPushButton *taskFilesButton() const { return m_taskFiles; }
    theme::IconButton *dictationButton() const { return m_dictate; }
    theme::IconButton *windowCaptureButton() const { return m_captureWindow; }
    theme::IconButton *draftTextButton() const { return m_draftText; }
    QPushButton *codexGoalButton() const { return m_codexGoal; }
    theme::IconButton *agentActionsButton() const { return m_agentActions; }
    // The agent, model and effort pickers of the bottom row; a model or an
    // effort of "" stands for the agent's default.
    theme::BoardDropdown<quillmere::Agent> *agentPicker() const { return m_agent; }
    theme::BoardDropdown<std::string> *modelPicker() const { return m_model; }
    theme::BoardDropdown<std::string> *effortPicker() const { return m_effort; }
    QWidget *suggestedPromptRow() const { return m_prompt; }
    QPushButton *insertPromptButton() const { return m_insertPrompt; }

signals:
    void openTaskFiles();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildPromptRow();
    QWidget *buildStatusRow();
    QWidget *buildConfirmations();
    QWidget *buildToolRow();
    QWidget *buildSendRow();
    QWidget *buildFooter();
    void buildSendOptions();
    void applySymbols();
    void updateStatus();
    void updatePickers();
    void updateSend();
    void updateFooter();
    void updateRoster();
    void updateTools();
    void updatePrompt();
    // A labelled task tool's words, shown while the row has room for them.
    static void setToolLabel(QPushButton *button, const QString &label);
    // The width the rows have inside the composer's column.
    int rowWidth() const;
    void fitRows();
    void fitToolRow();
    void fitSendRow();

    TaskConversationController &m_thread;
    std::function<ComposerToolSwitches()> m_toolSwitches;
    OpenFolder m_openFolder;
    EditorName m_editorName;

    QWidget *m_frame;
    QLabel *m_error;
    QPushButton *m_retry;
    QWidget *m_statusRow;
    QLabel *m_status;
    QLabel *m_summary;
    QPushButton *m_stop;
    QLabel *m_connect;
    QPushButton *m_settings;
    QWidget *m_stopConfirm;
    QWidget *m_reopenConfirm;
    QLabel *m_reopenText;
    QPushButton *m_reopenSend;
    QWidget *m_handoffConfirm;
    QLabel *m_handoffText;
    QWidget *m_toolRow;
    QPushButton *m_roster;
    QPushButton *m_isolate;
    QPushButton *m_sharedFolder;
    QPushButton *m_council;
    QPushButton *m_taskFiles;
    theme::IconButton *m_dictate;
    theme::IconButton *m_captureWindow;
    theme::IconButton *m_draftText;
    QPushButton *m_codexGoal;
    theme::IconButton *m_agentActions;
    QWidget *m_prompt;
    QLabel *m_promptText;
    QPushButton *m_insertPrompt;
    ComposerTextField *m_text;
    QWidget *m_firstLine;
    QWidget *m_secondLine; // the effort picker and the send control, when one line is too narrow
    QLabel *m_noAgent;
    QLabel *m_threadAgent;
    theme::BoardDropdown<quillmere::Agent> *m_agent;
    theme::BoardDropdown<std::string> *m_model;
    theme::BoardDropdown<std::string> *m_effort;
    // The titles the model picker shows for its ids, from the agent options.
    std::map<std::string, QString> m_modelTitles;
    QPushButton *m_send;
    QWidget *m_split;
    QPushButton *m_queue;
    QToolButton *m_options;
    QPointer<QFrame> m_optionsPopup;
    QPointer<QFrame> m_rosterPopup;
    QPushButton *m_steer = nullptr;
    QPushButton *m_openEditor;
    QPushButton *m_handoff;
    QPushButton *m_markDone;
    bool m_updatingPickers = false;
};

} // namespace quillmere::conversation
