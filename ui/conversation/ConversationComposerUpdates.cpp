#include "model/WorkspaceModel.h"
#include "model/WorkspaceSheet.h"
#include "pairwell/markdown/InlineMarkdown.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/logic/ConversationTexts.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::conversation {

using namespace theme;

namespace {

// The composer redraws from the thread's state: only what a change touched
// is set, since the setters below check for equality.

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

QString agentName(Agent agent)
{
    const auto title = displayTitle(agent);
    return QString::fromUtf8(title.data(), qsizetype(title.size()));
}

void setText(QLabel *label, const QString &text)
{
    if (const QString shown = shownText(text); label->text() != shown)
        label->setText(shown);
}

} // namespace

void ConversationComposer::showThreadState()
{
    const ThreadFacts f = m_thread.facts();
    const ThreadState &s = m_thread.state();
    const AgentRun *run = rules::latestRun(f);
    const bool active = isActive(run);

    m_stopConfirm->setVisible(active && s.stopTarget == run->id);
    m_reopenConfirm->setVisible(s.reviewingReopen && rules::canReopen(f) && run);
    if (run)
        setText(m_reopenText, QStringLiteral("Reopen this task and send your message to ") + agentName(run->agent)
                                  + QStringLiteral("?"));
    m_reopenSend->setEnabled(rules::canSend(f));
    m_handoffConfirm->setVisible(s.confirmingHandoffStop && active);
    if (run)
        setText(m_handoffText, QStringLiteral("Stop ") + agentName(run->agent) + QStringLiteral(" and hand off?"));

    updateStatus();
    const auto children = rules::childEvents(f);
    const QString roster = qs(texts::rosterLabel(children.size()));
    setToolLabel(m_roster, roster);
    m_roster->setAccessibleName(roster);
    m_roster->setVisible(run && (active || !children.empty()));
    m_isolate->setVisible(rules::supportsIsolation(f));
    m_isolate->setChecked(s.isolatesFiles);
    const QString isolateSymbol =
        s.isolatesFiles ? QStringLiteral("checkmark.circle") : QStringLiteral("square.on.square");
    if (m_isolate->property("symbol").toString() != isolateSymbol) {
        m_isolate->setProperty("symbol", isolateSymbol);
        setButtonSymbol(m_isolate, isolateSymbol);
    }
    m_isolate->setAccessibleDescription(s.isolatesFiles ? QStringLiteral("On") : QStringLiteral("Off"));
    updateTools();
    updatePrompt();

    // The text field takes no typing until the stored draft has loaded: the
    // load would replace it.
    const bool writable = rules::openForWork(f.task);
    m_text->setEnabled(s.hasLoadedDraft && writable);
    m_text->showDraft(qs(s.draft));
    const QString placeholder = qs(texts::placeholder(rules::canReopen(f), active));
    if (m_text->placeholderText() != placeholder) {
        m_text->setPlaceholderText(placeholder);
        m_text->setAccessibleName(placeholder);
    }
    updatePickers();
    updateSend();

    const auto line = m_thread.errorLine();
    m_error->setVisible(line.has_value());
    setText(m_error, line ? qs(*line) : QString());
    const auto *pending = m_thread.pendingRequest();
    m_retry->setVisible(pending && pending->retryError);
    updateFooter();
    updateRoster();
    fitRows();
}

void ConversationComposer::updateStatus()
{
    const ThreadFacts f = m_thread.facts();
    const AgentRun *run = rules::latestRun(f);
    const bool ready = rules::agentConnectionReady(f.workspace);
    m_connect->setVisible(!run && !ready);
    m_settings->setVisible(!run && !ready);
    m_status->setVisible(run);
    m_summary->setVisible(run && !run->summary.empty() && !run->stateIs(RunState::working));
    m_stop->setVisible(isActive(run) && !f.state.stopTarget && !run->stopRequestedAt);
    if (!run) {
        m_statusRow->setVisible(!ready);
        return;
    }
    m_statusRow->setVisible(true);
    setText(m_status, qs(texts::runStatus(*run, rules::waiting(f))));
    // One line: the agent's Markdown would show as its marks.
    setText(m_summary, theme::shownText(pairwell::inlinePlainText(run->summary)));
}

void ConversationComposer::updatePickers()
{
    const ThreadFacts f = m_thread.facts();
    const ThreadState &s = m_thread.state();
    const AgentRun *run = rules::latestRun(f);
    const auto choice = rules::providerChoice(f);
    const bool threadAgent = run && run->threadId;
    m_noAgent->setVisible(!choice);
    m_threadAgent->setVisible(choice && threadAgent);
    if (threadAgent)
        setText(m_threadAgent, agentName(run->agent));
    const bool pickers = choice && !threadAgent;
    m_agent->setVisible(pickers);
    if (!pickers) {
        m_model->setVisible(false);
        m_effort->setVisible(false);
        return;
    }
    m_updatingPickers = true;
    std::vector<Agent> agents;
    if (s.options)
        agents = s.options->availableAgents;
    m_agent->setChoices(std::move(agents));
    m_agent->setSelection(*choice);

    std::vector<std::string> models{std::string()};
    m_modelTitles.clear();
    if (s.options)
        for (const auto &m : s.options->agentModels)
            if (m.agent == phoneAgent(*choice)) {
                models.push_back(m.id);
                m_modelTitles.emplace(m.id, shownText(m.title));
            }
    m_model->setVisible(models.size() > 1);
    m_model->setChoices(std::move(models));
    m_model->setSelection(s.selectedModel.value_or(std::string()));

    std::vector<std::string> efforts{std::string()};
    for (const auto &e : rules::efforts(f))
        efforts.push_back(e);
    m_effort->setVisible(efforts.size() > 1);
    m_effort->setChoices(std::move(efforts));
    m_effort->setSelection(s.selectedEffort.value_or(std::string()));
    m_updatingPickers = false;
}

void ConversationComposer::updateSend()
{
    const ThreadFacts f = m_thread.facts();
    const AgentRun *turn = rules::steeringTurn(f);
    const bool canSend = rules::canSend(f);
    const bool sendable = canSend && !f.state.reviewingReopen;
    // A send control that goes out of reach with the keyboard in it hands
    // it to the field: the toolkit would pass it on to the footer, where a
    // second Space opens the editor.
    const bool sendLeaves = m_send->hasFocus() && (turn || !sendable);
    const bool splitLeaves = (m_queue->hasFocus() || m_options->hasFocus()) && (!turn || !canSend);
    if ((sendLeaves || splitLeaves) && m_text->isEnabled())
        m_text->setFocus(Qt::OtherFocusReason);
    m_send->setVisible(!turn);
    m_split->setVisible(turn);
    const QString title = qs(texts::sendTitle(rules::canReopen(f), isActive(rules::latestRun(f))));
    if (m_send->text() != title) {
        m_send->setText(title);
        m_send->setAccessibleName(title);
    }
    m_send->setEnabled(sendable);
    // The split control fades as a whole while nothing can be sent.
    m_queue->setEnabled(canSend);
    m_options->setEnabled(canSend);
    if (m_steer)
        m_steer->setEnabled(turn && canSend);
    if (!m_optionsPopup)
        return;
    const bool shows = f.state.showsSendOptions && turn;
    if (shows && !m_optionsPopup->isVisible()) {
        const QPoint anchor = m_split->mapToGlobal(QPoint(m_split->width() - 77 - m_optionsPopup->width() / 2, 0));
        m_optionsPopup->adjustSize();
        m_optionsPopup->move(anchor.x(), anchor.y() - m_optionsPopup->height());
        m_optionsPopup->show();
    } else if (!shows && m_optionsPopup->isVisible()) {
        m_optionsPopup->hide();
    }
}

void ConversationComposer::updateFooter()
{
    const ThreadFacts f = m_thread.facts();
    const ThreadState &s = m_thread.state();
    const auto folder = rules::editorFolder(f);
    m_openEditor->setVisible(folder.has_value());
    if (folder) {
        const QString last = QFileInfo(QDir::cleanPath(qs(*folder))).fileName();
        const QString editor = m_editorName ? m_editorName() : QString();
        m_openEditor->setToolTip(shownToolTip(editor.isEmpty()
                                                  ? QStringLiteral("Show ") + last + QStringLiteral(" in Files")
                                                  : QStringLiteral("Open ") + last + QStringLiteral(" in ") + editor));
    }
    m_handoff->setVisible(rules::canStartHandoff(f) || s.handoffAfterStop);
    m_handoff->setEnabled(!s.handoffAfterStop);
    m_handoff->setText(s.handoffAfterStop ? QStringLiteral("Stopping…") : QStringLiteral("Hand off…"));
    m_markDone->setVisible(f.task.status != WorkStatus::done && rules::openForWork(f.task));
}

// The agent roster: the latest run and the children it started, rebuilt
// while open so it follows the run live.
void ConversationComposer::updateRoster()
{
    const ThreadFacts f = m_thread.facts();
    const AgentRun *run = rules::latestRun(f);
    if (!f.state.showsAgentRoster || !run) {
        if (m_rosterPopup)
            m_rosterPopup->deleteLater();
        return;
    }
    if (!m_rosterPopup) {
        m_rosterPopup = new QFrame(this, Qt::Popup);
        m_rosterPopup->setObjectName(QStringLiteral("taskAgentRoster"));
        m_rosterPopup->setFixedWidth(330);
        m_rosterPopup->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_rosterPopup, &QObject::destroyed, this, [this] {
            if (m_thread.state().showsAgentRoster)
                m_thread.setShowsAgentRoster(false);
        });
    }
    delete m_rosterPopup->layout();
    for (QWidget *child : m_rosterPopup->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    auto *column = new QVBoxLayout(m_rosterPopup);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    const bool waiting = rules::waiting(f);
    if (waiting && run->approval) {
        auto *reply = new QPushButton(run->approval->questions.has_value()
                                          ? QStringLiteral("Reply to agent")
                                          : QStringLiteral("Review request"),
                                      m_rosterPopup);
        connect(reply, &QPushButton::clicked, this, [this] {
            m_thread.setShowsAgentRoster(false);
            m_thread.raiseRequestJump();
        });
        column->addWidget(reply);
    }
    auto *head = new QLabel(agentName(run->agent) + QStringLiteral("  ·  ") + qs(texts::runStatus(*run, waiting)),
                            m_rosterPopup);
    head->setTextFormat(Qt::PlainText);
    head->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    column->addWidget(head);
    for (const auto &event : rules::childEvents(f)) {
        const auto child = TaskChildAgent::fromEvent(event);
        if (!child)
            continue;
        auto *card = new QLabel(shownText(child->name + " · " + texts::childStatus(*child) + "\n"
                                          + texts::childMeta(*child)),
                                m_rosterPopup);
        card->setTextFormat(Qt::PlainText);
        card->setWordWrap(true);
        card->setFont(textFont(TextStyle::caption));
        column->addWidget(card);
    }
    if (!m_rosterPopup->isVisible()) {
        m_rosterPopup->adjustSize();
        const QPoint at = m_roster->mapToGlobal(QPoint(0, 0));
        m_rosterPopup->move(at.x(), at.y() - m_rosterPopup->sizeHint().height());
        m_rosterPopup->show();
    }
}

void ConversationComposer::updateTools()
{
    const ThreadFacts f = m_thread.facts();
    const WorkItem &task = m_thread.task();
    const auto folder = rules::serializedProjectFolder(f);
    const bool boardShown = folder && f.workspace
                            && std::any_of(f.workspace->boards.begin(), f.workspace->boards.end(),
                                           [&](const Board &b) { return b.id == task.boardId; });
    m_sharedFolder->setVisible(boardShown);
    if (folder) {
        const QString path = qs(*folder);
        const QString name = shownText(QFileInfo(QDir::cleanPath(path)).fileName());
        setToolLabel(m_sharedFolder,
                     shownButtonText(m_sharedFolder->fontMetrics().elidedText(name, Qt::ElideMiddle, 92)));
        m_sharedFolder->setAccessibleName(QStringLiteral("Selected project folder ") + path);
        m_sharedFolder->setToolTip(
            shownToolTip(QStringLiteral("Tasks in the selected project folder run one at a time.\n") + path));
    }
    m_taskFiles->setVisible(m_thread.state().hasLoadedDraft && !task.deleted && !task.archivedAt);
    const ComposerToolSwitches build = m_toolSwitches();
    m_dictate->setVisible(rules::canUsePreviewTool(f, build.localAgentTools, build.qaBuild, build.dictationPreview));
    m_captureWindow->setVisible(
        rules::canUsePreviewTool(f, build.localAgentTools, build.qaBuild, build.windowCapturePreview));
    m_draftText->setVisible(rules::canDraftText(f));
    m_council->setVisible(rules::offersCouncil(f));
    m_council->setEnabled(m_thread.state().hasLoadedDraft);
    m_codexGoal->setVisible(rules::canOpenCodexGoal(f));
    m_agentActions->setVisible(rules::canListAgentActions(f));
    // An insert needs the draft it goes into.
    m_agentActions->setEnabled(m_thread.state().hasLoadedDraft);
    // The shared folder counts for the row as soon as there is one. Each
    // item is asked about the row, not the composer: while the row is hidden
    // its items would read as hidden too, and it would never show again.
    m_toolRow->setVisible(std::any_of(m_toolRow->children().begin(), m_toolRow->children().end(),
                                      [this](QObject *item) {
                                          auto *widget = qobject_cast<QWidget *>(item);
                                          return widget && widget->isVisibleTo(m_toolRow);
                                      })
                          || folder);
}

void ConversationComposer::updatePrompt()
{
    const auto &link = m_thread.model().window().linkedPrompt();
    const std::string &taskId = m_thread.task().id;
    const bool mine = link && link->suggestedPrompt
                      && QString::fromStdString(link->taskId).compare(qs(taskId), Qt::CaseInsensitive) == 0;
    m_prompt->setVisible(mine);
    if (!mine)
        return;
    const std::string &prompt = *link->suggestedPrompt;
    setText(m_promptText, qs(prompt));
    const ThreadState &s = m_thread.state();
    m_insertPrompt->setEnabled(s.hasLoadedDraft && utf16Length(s.draft) + utf16Length(prompt) + 2 <= kDraftLimit);
}

} // namespace quillmere::conversation
