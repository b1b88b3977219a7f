#include "ui/conversation/TaskConversationView.h"

#include "model/WorkspaceModel.h"
#include "pairwell/theme/QuillmereTaskLink.h"
#include "platform/screenreader/ScreenReader.h"
#include "service/BuildInfo.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/ThreadHeader.h"
#include "ui/conversation/ThreadSheets.h"
#include "ui/conversation/TranscriptView.h"
#include "ui/conversation/logic/ConversationTexts.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/council/TaskAgentCouncilSheet.h"
#include "ui/sheets/SheetOverlay.h"
#include "ui/task/details/AgentRunStatus.h"
#include "ui/task/details/DesktopTaskFiles.h"
#include "ui/task/details/PanelSheet.h"
#include "ui/task/details/TaskActivitySection.h"
#include "ui/task/details/TaskComments.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Palette.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace quillmere::conversation {

using namespace theme;

namespace {

QString statusText(WorkStatus status)
{
    const auto text = json::textOf(status);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// QA builds copy links in the preview form.
bool previewLinks()
{
    return BuildInfo::application().isQaBuild();
}

} // namespace

TaskConversationView::TaskConversationView(std::unique_ptr<TaskConversationController> thread,
                                           ComposerDevices devices, QWidget *parent)
    : QWidget(parent), m_thread(std::move(thread)), m_sheets(std::make_unique<ThreadSheets>(*m_thread, devices))
{
    setObjectName(QStringLiteral("taskConversationThread"));
    if (devices.screenReader)
        m_screenReader = devices.screenReader(this);
    if (devices.revealer)
        m_revealer = &devices.revealer();
    m_thread->setScreenReader(m_screenReader.get());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new Divider(Qt::Horizontal, this));
    m_body = new QStackedWidget(this);
    m_transcript = new TranscriptView(*m_thread, *m_sheets, m_body);
    m_activity = buildActivity();
    m_body->addWidget(m_transcript);
    m_body->addWidget(m_activity);
    column->addWidget(m_body, 1);
    m_composer = new ConversationComposer(*m_thread, std::move(devices.toolSwitches), this);
    connect(m_composer, &ConversationComposer::openTaskFiles, this, &TaskConversationView::openTaskFiles);
    // The composer takes the height it asks for, a field of up to five
    // lines included; the transcript above gives way.
    m_composer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(m_composer);
    connect(m_transcript, &TranscriptView::requestLeftFocus, this,
            [this] { m_composer->textField()->setFocus(Qt::OtherFocusReason); });
    connect(m_thread.get(), &TaskConversationController::changed, this, &TaskConversationView::redraw);
    m_thread->start();
    redraw();
}

// The widgets that read the thread go before it.
TaskConversationView::~TaskConversationView()
{
    for (task::PanelSheet *sheet : {m_handoffSheet.data(), m_filesSheet.data(), m_dictationSheet.data(),
                              m_windowCaptureSheet.data(), m_draftTextSheet.data(), m_agentActionsSheet.data(),
                              m_codexGoalSheet.data()})
        if (sheet) {
            sheet->disconnect(this);
            sheet->putAway();
        }
    if (QWidget *council = m_councilSheet) {
        m_councilSheet.clear();
        if (auto *overlay = sheets::SheetOverlay::of(council))
            overlay->dismiss(council);
    }
    if (m_doneAlert) {
        m_doneAlert->disconnect(this);
        m_doneAlert->close();
    }
    delete m_composer;
    delete m_body;
    m_thread->setScreenReader(nullptr);
}

ThreadHeader *TaskConversationView::buildHeader()
{
    m_header = new ThreadHeader(this);
    connect(m_header, &ThreadHeader::backRequested, this, &TaskConversationView::leave);
    connect(m_header, &ThreadHeader::runStatusPressed, this, [this] { m_thread->raiseRequestJump(); });
    connect(m_header, &ThreadHeader::tabChosen, this, [this](bool activity) { m_thread->setShowingActivity(activity); });
    connect(m_header, &ThreadHeader::searchRequested, this, &TaskConversationView::openSearch);
    connect(m_header, &ThreadHeader::copyLinkRequested, this, &TaskConversationView::copyTaskLink);
    connect(m_header, &ThreadHeader::paneToggleRequested, this, [this] {
        if (m_showsInspector && m_thread->model().window().draftDirty()) {
            m_thread->model().window().setBanner(WindowState::kUnsavedChanges);
            return;
        }
        emit toggleInspector();
    });
    return m_header;
}

void TaskConversationView::copyTaskLink()
{
    const auto link = pairwell::QuillmereTaskLink::url(m_thread->task().id, previewLinks());
    if (!link)
        return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(*link));
    const bool copied = QGuiApplication::clipboard()->text() == QString::fromStdString(*link);
    if (!copied || m_thread->state().taskLinkCopied)
        return; // a second copy does not restart the wait
    m_thread->setTaskLinkCopied(true);
    QPointer<TaskConversationController> thread(m_thread.get());
    QTimer::singleShot(2000, m_thread.get(), [thread] {
        if (thread)
            thread->setTaskLinkCopied(false);
    });
}

void TaskConversationView::setShowsInspector(bool shows)
{
    m_showsInspector = shows;
    m_header->setShowsInspector(shows);
}

bool TaskConversationView::escape()
{
    return m_composer->escape();
}

void TaskConversationView::redraw()
{
    const WorkItem &task = m_thread->task();
    const ThreadState &s = m_thread->state();
    m_header->setTask(task.taskKey, shownText(task.title), statusText(task.status));
    updateRunStatus();
    m_header->setShowingActivity(s.showingActivity);
    m_header->setLink(pairwell::QuillmereTaskLink::url(task.id, false).has_value(), s.taskLinkCopied);
    if (s.showingActivity && !m_activityContent) {
        // Built when first shown: it reads the task's comments from the service.
        m_activityContent = new QWidget;
        auto *outer = new QHBoxLayout(m_activityContent);
        outer->setContentsMargins(22, 22, 22, 22);
        auto *host = new QWidget(m_activityContent);
        host->setMaximumWidth(760);
        auto *column = new QVBoxLayout(host);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(18);
        column->addWidget(new task::TaskActivitySection(m_thread->model(), task.id, host));
        m_comments = new task::TaskComments(m_thread->model(), task, host);
        column->addWidget(m_comments);
        column->addStretch(1);
        outer->addStretch(1);
        outer->addWidget(host, 100);
        outer->addStretch(1);
        static_cast<QScrollArea *>(m_activity)->setWidget(m_activityContent);
    }
    if (m_comments)
        m_comments->setItem(task);
    m_body->setCurrentWidget(s.showingActivity ? m_activity : static_cast<QWidget *>(m_transcript));
    m_composer->setShowsComposer(!s.showingActivity);
    m_transcript->showThreadState();
    m_composer->showThreadState();
    updateHandoffSheet();
    updateDoneAlert();
    updateComposerSheets();
    updateCouncilSheet();
    takeComposerFocus();
}

void TaskConversationView::focusComposerWhenWritable()
{
    m_focusComposerWhenWritable = true;
    takeComposerFocus();
}

void TaskConversationView::takeComposerFocus()
{
    ComposerTextField *field = m_composer->textField();
    if (!m_focusComposerWhenWritable || !field->isEnabled() || !field->isVisibleTo(window()))
        return;
    m_focusComposerWhenWritable = false;
    field->setFocus(Qt::OtherFocusReason);
}

QWidget *TaskConversationView::buildActivity()
{
    auto *scroll = new ThemedScrollView(Qt::Vertical, m_body);
    scroll->setObjectName(QStringLiteral("taskActivityPane"));
    scroll->setAccessibleName(QStringLiteral("Activity"));
    return scroll;
}

void TaskConversationView::updateRunStatus()
{
    const AgentRun *run = m_thread->latestRun();
    const bool reviewable = run && !run->stopRequestedAt && run->approval;
    QPushButton *button = m_header->runButton();
    QWidget *slot = m_header->runSlot();
    button->setVisible(reviewable);
    if (run)
        button->setText(QString::fromStdString(run->statusLabel()));
    slot->setVisible(run && !reviewable);
    if (!run)
        return;
    if (!m_runStatusView) {
        m_runStatusView = new task::AgentRunStatus(m_thread->model(), *run, 11, slot);
        m_runStatusView->setObjectName(QStringLiteral("taskRunStatus"));
        slot->layout()->addWidget(m_runStatusView);
    } else if (!(m_runStatusView->run() == *run)) {
        m_runStatusView->setRun(*run);
    }
}

// The hand-off review shows while the thread holds one; closing the sheet
// by its own means ends the review.
void TaskConversationView::updateHandoffSheet()
{
    const auto &review = m_thread->handoffReview();
    const QPointer<TaskConversationController> thread(m_thread.get());
    presentSheet(
        m_handoffSheet, review.has_value(), "providerHandoffSheet",
        [&](std::function<void()> close, QWidget *parent) {
            return m_sheets->handoff(
                *review,
                [thread] {
                    if (thread)
                        thread->requestRefresh();
                },
                std::move(close), parent);
        },
        [thread] {
            if (thread)
                thread->closeHandoffReview();
        });
}

// "Mark Done" on a task an agent holds asks first; the alert shows while
// the thread is confirming, and any way of closing it answers.
void TaskConversationView::updateDoneAlert()
{
    const bool confirming = m_thread->state().confirmingDone;
    if (confirming && !m_doneAlert) {
        auto *alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Mark this task done?"),
                                      QStringLiteral("Mark this task done?"), QMessageBox::NoButton, window());
        alert->setInformativeText(QStringLiteral("The agent hasn’t reported proof that the definition of done is "
                                                 "met. Marking it done stops any active run."));
        alert->setObjectName(QStringLiteral("taskForceDoneAlert"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton *done = alert->addButton(QStringLiteral("Mark Done"), QMessageBox::AcceptRole);
        connect(alert, &QMessageBox::finished, this, [this, alert, done] {
            m_doneAlert.clear();
            if (alert->clickedButton() == done)
                m_thread->confirmDone();
            else
                m_thread->cancelDone();
        });
        m_doneAlert = alert;
        alert->open();
    } else if (!confirming && m_doneAlert) {
        QMessageBox *alert = m_doneAlert;
        m_doneAlert.clear();
        alert->disconnect(this);
        alert->close();
    }
}

void TaskConversationView::updateComposerSheets()
{
    const ThreadState &s = m_thread->state();
    // Sheets may answer after this view has gone (a drafted text arrives
    // while the sheet is being put away).
    const QPointer<TaskConversationView> self(this);
    const auto append = [self](const std::string &text, const std::string &separator) {
        if (!self || !self->m_thread->appendDraft(text, separator))
            return false;
        self->m_focusComposerAfterSheet = true;
        return true;
    };
    presentSheet(
        m_dictationSheet, s.showsDictation, "taskDictationSheet",
        [&](std::function<void()> close, QWidget *parent) {
            // The separator is the one for the draft as the sheet opens.
            const DraftJoin join = dictationJoin(s.draft);
            return m_sheets->dictation(
                join.availableLength,
                [append, separator = join.separator](const std::string &text) { append(text, separator); },
                std::move(close), parent);
        },
        [self] {
            if (self)
                self->m_thread->setShowsDictation(false);
        });
    presentSheet(
        m_windowCaptureSheet, s.showsWindowCapture, "taskWindowCaptureSheet",
        [&](std::function<void()> close, QWidget *parent) {
            const DraftJoin join = paragraphJoin(s.draft);
            return m_sheets->windowCapture(
                join.availableLength,
                [append, separator = join.separator](const std::string &text) { return append(text, separator); },
                std::move(close), parent);
        },
        [self] {
            if (self)
                self->m_thread->setShowsWindowCapture(false);
        });
    presentSheet(
        m_draftTextSheet, s.textProvider.has_value(), "taskDraftTextSheet",
        [&](std::function<void()> close, QWidget *parent) {
            return m_sheets->draftText(
                rules::taskTextChoice(m_thread->facts(), *s.textProvider),
                [self, append](const std::string &text) {
                    return self && append(text, paragraphJoin(self->m_thread->state().draft).separator);
                },
                std::move(close), parent);
        },
        [self] {
            if (self)
                self->m_thread->setTextProvider(std::nullopt);
        });
    presentSheet(
        m_agentActionsSheet, s.actionProvider.has_value(), "taskAgentActionsSheet",
        [&](std::function<void()> close, QWidget *parent) {
            return m_sheets->agentActions(
                *s.actionProvider,
                [self](const std::string &invocation) {
                    if (!self || !self->m_thread->insertInvocation(invocation))
                        return false;
                    self->m_focusComposerAfterSheet = true;
                    return true;
                },
                std::move(close), parent);
        },
        [self] {
            if (self)
                self->m_thread->setActionProvider(std::nullopt);
        });
    presentSheet(
        m_codexGoalSheet, s.showsGoal, "taskCodexGoalSheet",
        [&](std::function<void()> close, QWidget *parent) { return m_sheets->codexGoal(std::move(close), parent); },
        [self] {
            if (self)
                self->m_thread->setShowsGoal(false);
        });
}

// The council sheet has its own header and footer and scrolls between
// them, so it goes over the window as it is, not inside a panel sheet.
void TaskConversationView::updateCouncilSheet()
{
    const auto &presented = m_thread->state().presentedCouncil;
    // Another presentation is another sheet.
    if (presented && m_councilSheet && presented->id() != m_councilId) {
        QWidget *shown = m_councilSheet;
        m_councilSheet.clear();
        if (auto *overlay = sheets::SheetOverlay::of(shown))
            overlay->dismiss(shown);
    }
    if (presented && !m_councilSheet) {
        const QPointer<TaskConversationView> self(this);
        // A start may succeed after the sheet, or this thread, has gone.
        QPointer<TaskConversationController> thread(m_thread.get());
        QWidget *sheet = m_sheets->council(
            *presented, m_thread->state().draft,
            [thread](const std::string &question) {
                if (thread)
                    thread->councilSubmitted(question);
            },
            [self] {
                if (self)
                    self->closeCouncilSheet();
            },
            nullptr);
        m_councilSheet = sheet;
        m_councilId = presented->id();
        task::windowOverlay(this)->push(sheet);
    } else if (!presented && m_councilSheet) {
        closeCouncilSheet();
    }
    if (auto *sheet = qobject_cast<council::TaskAgentCouncilSheet *>(m_councilSheet.data()))
        sheet->setTask(m_thread->task());
}

void TaskConversationView::closeCouncilSheet()
{
    if (QWidget *sheet = m_councilSheet) {
        m_councilSheet.clear();
        if (auto *overlay = sheets::SheetOverlay::of(sheet))
            overlay->dismiss(sheet);
    }
    if (m_thread->state().presentedCouncil)
        m_thread->setPresentedCouncil(std::nullopt);
}

QWidget *TaskConversationView::councilSheet() const
{
    return m_councilSheet;
}

void TaskConversationView::presentSheet(
    QPointer<task::PanelSheet> &slot, bool shows, const char *id,
    const std::function<QWidget *(std::function<void()> close, QWidget *parent)> &build, std::function<void()> closed)
{
    if (shows && !slot) {
        auto *sheet = new task::PanelSheet(m_thread->model(), 520, 0, 0);
        sheet->setObjectName(QString::fromLatin1(id));
        QWidget *content = build([sheet] { sheet->putAway(); }, sheet);
        // Nothing left to show (the reviewed run went meanwhile): the state
        // that asked for the sheet clears as if it had closed.
        if (!content) {
            delete sheet;
            closed();
            return;
        }
        // A sheet of a set width gets a frame of that width.
        if (content->minimumWidth() > 0 && content->minimumWidth() == content->maximumWidth())
            sheet->setFixedWidth(content->minimumWidth());
        sheet->content()->addWidget(content);
        connect(sheet, &task::PanelSheet::closed, this, [this, &slot, closed = std::move(closed)] {
            slot.clear();
            closed();
            if (std::exchange(m_focusComposerAfterSheet, false))
                m_composer->textField()->setFocus(Qt::OtherFocusReason);
        });
        slot = sheet;
        sheet->present(this);
    } else if (!shows && slot) {
        task::PanelSheet *sheet = slot;
        slot.clear();
        sheet->disconnect(this);
        sheet->putAway();
    }
}

task::PanelSheet *TaskConversationView::agentActionsSheet() const
{
    return m_agentActionsSheet;
}

task::PanelSheet *TaskConversationView::codexGoalSheet() const
{
    return m_codexGoalSheet;
}

task::PanelSheet *TaskConversationView::dictationSheet() const
{
    return m_dictationSheet;
}

task::PanelSheet *TaskConversationView::windowCaptureSheet() const
{
    return m_windowCaptureSheet;
}

task::PanelSheet *TaskConversationView::draftTextSheet() const
{
    return m_draftTextSheet;
}

QAbstractButton *TaskConversationView::searchButton() const
{
    return m_header->searchButton();
}

QWidget *TaskConversationView::header() const
{
    return m_header;
}

QMenu *TaskConversationView::headerOverflow() const
{
    return m_header->overflow();
}

QWidget *TaskConversationView::searchPopover() const
{
    return m_searchPopover;
}

void TaskConversationView::openSearch()
{
    if (m_searchPopover) {
        m_searchPopover->close();
        return;
    }
    auto *popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("taskSearchPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *content = m_sheets->search(popover);
    layout->addWidget(content);
    popover->adjustSize();
    const QWidget *anchor = m_header->searchAnchor();
    popover->move(anchor->mapToGlobal(QPoint(anchor->width() - popover->width(), anchor->height())));
    m_searchPopover = popover;
    popover->show();
    content->setFocus();
}

void TaskConversationView::openTaskFiles()
{
    if (m_filesSheet)
        return;
    auto *sheet = new task::PanelSheet(m_thread->model(), 380, 16, 12);
    sheet->setObjectName(QStringLiteral("taskFilesSheet"));
    auto *files = new task::DesktopTaskFiles(m_thread->model(), m_thread->task().id, true, sheet);
    files->setPreviewDesktop({.revealer = m_revealer, .open = {}});
    sheet->content()->addWidget(files);
    connect(files, &task::DesktopTaskFiles::closeRequested, sheet, &task::PanelSheet::putAway);
    m_filesSheet = sheet;
    sheet->present(this);
}

} // namespace quillmere::conversation

#include "moc_TaskConversationView.cpp"
