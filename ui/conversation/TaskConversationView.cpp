#include "ui/conversation/TaskConversationView.h"

#include "model/WorkspaceModel.h"
#include "pairwell/theme/QuillmereTaskLink.h"
#include "platform/screenreader/AccessibleScreenReader.h"
#include "service/BuildInfo.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/ThreadSheets.h"
#include "ui/conversation/TranscriptView.h"
#include "ui/conversation/logic/ConversationTexts.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/task/details/AgentRunStatus.h"
#include "ui/task/details/DesktopTaskFiles.h"
#include "ui/task/details/PanelSheet.h"
#include "ui/task/details/TaskActivity.h"
#include "ui/task/details/TaskComments.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/core/ShownText.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

#include <utility>
#include <QVBoxLayout>

namespace quillmere {

namespace {

QPushButton *headerButton(const QString &text, const char *id, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(id));
    b->setAccessibleName(text);
    b->setFont(uiFont(12, QFont::DemiBold));
    setGlassAction(b, GlassAction{.prominent = false, .height = 28, .cornerRadius = {},
                                  .usesAccentOutline = false, .destructive = false});
    return b;
}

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

TaskConversationView::TaskConversationView(std::unique_ptr<TaskConversationController> thread, QWidget *parent)
    : QWidget(parent), m_thread(std::move(thread))
{
    setObjectName(QStringLiteral("taskConversationThread"));
    m_screenReader = std::make_unique<platform::AccessibleScreenReader>(this);
    m_thread->setScreenReader(m_screenReader.get());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new Divider(Qt::Horizontal, this));
    m_body = new QStackedWidget(this);
    m_transcript = new TranscriptView(*m_thread, m_body);
    m_activity = buildActivity();
    m_body->addWidget(m_transcript);
    m_body->addWidget(m_activity);
    column->addWidget(m_body, 1);
    m_composer = new ConversationComposer(*m_thread, this);
    connect(m_composer, &ConversationComposer::openTaskFiles, this, &TaskConversationView::openTaskFiles);
    column->addWidget(m_composer);
    connect(m_thread.get(), &TaskConversationController::changed, this, &TaskConversationView::redraw);
    m_thread->start();
    redraw();
}

// The widgets that read the thread go before it.
TaskConversationView::~TaskConversationView()
{
    for (PanelSheet *sheet : {m_handoffSheet.data(), m_filesSheet.data(), m_dictationSheet.data(),
                              m_windowCaptureSheet.data(), m_draftTextSheet.data()})
        if (sheet) {
            sheet->disconnect(this);
            sheet->putAway();
        }
    delete m_composer;
    delete m_body;
    m_thread->setScreenReader(nullptr);
}

QWidget *TaskConversationView::buildHeader()
{
    auto *header = new QWidget(this);
    header->setFixedHeight(52);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(12);
    auto *back = headerButton(QStringLiteral("‹ Board"), "taskWorkspaceBoard", header);
    back->setAccessibleName(QStringLiteral("Board"));
    back->setToolTip(QStringLiteral("Back to the board  Esc"));
    connect(back, &QPushButton::clicked, this, &TaskConversationView::leave);
    row->addWidget(back);

    auto *titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(3);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(7);
    m_key = new QLabel(header);
    m_key->setTextFormat(Qt::PlainText);
    m_key->setFont(uiFont(12, QFont::DemiBold));
    m_title = new QLabel(header);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(uiFont(13, QFont::DemiBold));
    m_runStatus = headerButton(QString(), "taskReviewAgentRequest", header);
    m_runStatus->setAccessibleName(QStringLiteral("Review agent request"));
    connect(m_runStatus, &QPushButton::clicked, this, [this] { m_thread->raiseRequestJump(); });
    // Where the run stands: its status view, made with the first run.
    m_runSlot = new QWidget(header);
    auto *slot = new QHBoxLayout(m_runSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(m_key);
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_runStatus);
    titleRow->addWidget(m_runSlot);
    m_status = new QLabel(header);
    m_status->setFont(uiFont(11));
    m_status->setForegroundRole(QPalette::PlaceholderText);
    titleBlock->addLayout(titleRow);
    titleBlock->addWidget(m_status);
    row->addLayout(titleBlock, 1);

    m_threadTab = headerButton(QStringLiteral("Thread"), "taskThreadTab", header);
    m_activityTab = headerButton(QStringLiteral("Activity"), "taskActivityTab", header);
    for (QPushButton *tab : {m_threadTab, m_activityTab})
        tab->setCheckable(true);
    connect(m_threadTab, &QPushButton::clicked, this, [this] { m_thread->setShowingActivity(false); });
    connect(m_activityTab, &QPushButton::clicked, this, [this] { m_thread->setShowingActivity(true); });
    row->addWidget(m_threadTab);
    row->addWidget(m_activityTab);

    m_search = headerButton(QStringLiteral("🔍"), "taskSearch", header);
    m_search->setAccessibleName(QStringLiteral("Search this task"));
    m_search->setToolTip(QStringLiteral("Search this task"));
    connect(m_search, &QPushButton::clicked, this, &TaskConversationView::openSearch);
    row->addWidget(m_search);

    m_copyLink = headerButton(QStringLiteral("Copy task link"), "copyTaskLink", header);
    connect(m_copyLink, &QPushButton::clicked, this, [this] {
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
    });
    row->addWidget(m_copyLink);
    m_pane = headerButton(QStringLiteral("Show work pane"), "toggleWorkPane", header);
    connect(m_pane, &QPushButton::clicked, this, [this] {
        if (m_showsInspector && m_thread->model().draftDirty()) {
            m_thread->model().setBanner(WorkspaceModel::kUnsavedChanges);
            return;
        }
        emit toggleInspector();
    });
    row->addWidget(m_pane);
    return header;
}

void TaskConversationView::setShowsInspector(bool shows)
{
    m_showsInspector = shows;
    const QString text = shows ? QStringLiteral("Hide work pane") : QStringLiteral("Show work pane");
    m_pane->setText(text);
    m_pane->setAccessibleName(text);
}

bool TaskConversationView::escape()
{
    return m_composer->escape();
}

void TaskConversationView::redraw()
{
    const WorkItem &task = m_thread->task();
    const ThreadState &s = m_thread->state();
    m_key->setText(shownText(task.taskKey.value_or("")));
    m_key->setVisible(task.taskKey.has_value());
    m_title->setText(shownText(task.title));
    m_status->setText(statusText(task.status));
    updateRunStatus();
    m_threadTab->setChecked(!s.showingActivity);
    m_activityTab->setChecked(s.showingActivity);
    m_copyLink->setVisible(pairwell::QuillmereTaskLink::url(task.id, false).has_value());
    const QString copyText = s.taskLinkCopied ? QStringLiteral("Task link copied") : QStringLiteral("Copy task link");
    m_copyLink->setText(copyText);
    m_copyLink->setAccessibleName(copyText);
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
        column->addWidget(new TaskActivitySection(m_thread->model(), task.id, host));
        m_comments = new TaskComments(m_thread->model(), task, host);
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
    m_composer->setVisible(!s.showingActivity);
    m_transcript->update();
    m_composer->update();
    updateHandoffSheet();
    updateComposerSheets();
}

QWidget *TaskConversationView::buildActivity()
{
    auto *scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("taskActivityPane"));
    scroll->setAccessibleName(QStringLiteral("Activity"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

void TaskConversationView::updateRunStatus()
{
    const AgentRun *run = m_thread->latestRun();
    const bool reviewable = run && !run->stopRequestedAt && run->approval;
    m_runStatus->setVisible(reviewable);
    if (run)
        m_runStatus->setText(QString::fromStdString(run->statusLabel()));
    m_runSlot->setVisible(run && !reviewable);
    if (!run)
        return;
    if (!m_runStatusView) {
        m_runStatusView = new AgentRunStatus(m_thread->model(), *run, 11, m_runSlot);
        m_runStatusView->setObjectName(QStringLiteral("taskRunStatus"));
        m_runSlot->layout()->addWidget(m_runStatusView);
    } else if (!(m_runStatusView->run() == *run)) {
        m_runStatusView->setRun(*run);
    }
}

// The hand-off review shows while the thread holds one; closing the sheet
// by its own means ends the review.
void TaskConversationView::updateHandoffSheet()
{
    const auto &review = m_thread->handoffReview();
    if (review && !m_handoffSheet) {
        auto *sheet = new PanelSheet(m_thread->model(), 460, 20, 12);
        sheet->setObjectName(QStringLiteral("providerHandoffSheet"));
        QPointer<TaskConversationController> thread(m_thread.get());
        sheet->content()->addWidget(threadSheets().handoff(
            m_thread->model(), m_thread->task(), *review,
            [thread] {
                if (thread)
                    thread->requestRefresh();
            },
            [sheet] { sheet->putAway(); }, sheet));
        connect(sheet, &PanelSheet::closed, this, [this] {
            m_handoffSheet.clear();
            m_thread->closeHandoffReview();
        });
        m_handoffSheet = sheet;
        sheet->present(this);
    } else if (!review && m_handoffSheet) {
        PanelSheet *sheet = m_handoffSheet;
        m_handoffSheet.clear();
        sheet->disconnect(this);
        sheet->putAway();
    }
}

void TaskConversationView::updateComposerSheets()
{
    const ThreadState &s = m_thread->state();
    WorkspaceModel &model = m_thread->model();
    const WorkItem &task = m_thread->task();
    // Sheets may answer after this view has gone (a drafted text arrives
    // while the sheet is being put away).
    const QPointer<TaskConversationView> self(this);
    const auto append = [self](const std::string &text, const std::string &separator) {
        if (!self || !self->m_thread->appendDraft(text, separator))
            return false;
        self->m_focusComposerAfterSheet = true;
        return true;
    };
    presentComposerSheet(
        m_dictationSheet, s.showsDictation, "taskDictationSheet",
        [&](std::function<void()> close, QWidget *parent) {
            // The separator is the one for the draft as the sheet opens.
            const DraftJoin join = dictationJoin(s.draft);
            return threadSheets().dictation(
                model, task, join.availableLength,
                [append, separator = join.separator](const std::string &text) { append(text, separator); },
                std::move(close), parent);
        },
        [self] {
            if (self)
                self->m_thread->setShowsDictation(false);
        });
    presentComposerSheet(
        m_windowCaptureSheet, s.showsWindowCapture, "taskWindowCaptureSheet",
        [&](std::function<void()> close, QWidget *parent) {
            const DraftJoin join = paragraphJoin(s.draft);
            return threadSheets().windowCapture(
                model, task, join.availableLength,
                [append, separator = join.separator](const std::string &text) { return append(text, separator); },
                std::move(close), parent);
        },
        [self] {
            if (self)
                self->m_thread->setShowsWindowCapture(false);
        });
    presentComposerSheet(
        m_draftTextSheet, s.textProvider.has_value(), "taskDraftTextSheet",
        [&](std::function<void()> close, QWidget *parent) {
            return threadSheets().draftText(
                model, task, rules::taskTextChoice(m_thread->facts(), *s.textProvider),
                [self, append](const std::string &text) {
                    return self && append(text, paragraphJoin(self->m_thread->state().draft).separator);
                },
                std::move(close), parent);
        },
        [self] {
            if (self)
                self->m_thread->setTextProvider(std::nullopt);
        });
}

void TaskConversationView::presentComposerSheet(
    QPointer<PanelSheet> &slot, bool shows, const char *id,
    const std::function<QWidget *(std::function<void()> close, QWidget *parent)> &build, std::function<void()> closed)
{
    if (shows && !slot) {
        auto *sheet = new PanelSheet(m_thread->model(), 520, 0, 0);
        sheet->setObjectName(QString::fromLatin1(id));
        QWidget *content = build([sheet] { sheet->putAway(); }, sheet);
        // A sheet of a set width gets a frame of that width.
        if (content->minimumWidth() > 0 && content->minimumWidth() == content->maximumWidth())
            sheet->setFixedWidth(content->minimumWidth());
        sheet->content()->addWidget(content);
        connect(sheet, &PanelSheet::closed, this, [this, &slot, closed = std::move(closed)] {
            slot.clear();
            closed();
            if (std::exchange(m_focusComposerAfterSheet, false))
                m_composer->textField()->setFocus(Qt::OtherFocusReason);
        });
        slot = sheet;
        sheet->present(this);
    } else if (!shows && slot) {
        PanelSheet *sheet = slot;
        slot.clear();
        sheet->disconnect(this);
        sheet->putAway();
    }
}

PanelSheet *TaskConversationView::dictationSheet() const
{
    return m_dictationSheet;
}

PanelSheet *TaskConversationView::windowCaptureSheet() const
{
    return m_windowCaptureSheet;
}

PanelSheet *TaskConversationView::draftTextSheet() const
{
    return m_draftTextSheet;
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
    QWidget *content = threadSheets().search(
        *m_thread,
        [this](const std::string &entryId) {
            // Shown now rather than at the next redraw: showing the
            // transcript lands at its end, which would undo the reveal.
            m_thread->setShowingActivity(false);
            redraw();
            m_transcript->reveal(entryId);
        },
        [popover] { popover->close(); }, popover);
    layout->addWidget(content);
    popover->adjustSize();
    popover->move(m_search->mapToGlobal(QPoint(m_search->width() - popover->width(), m_search->height())));
    m_searchPopover = popover;
    popover->show();
    content->setFocus();
}

void TaskConversationView::openTaskFiles()
{
    if (m_filesSheet)
        return;
    auto *sheet = new PanelSheet(m_thread->model(), 380, 16, 12);
    sheet->setObjectName(QStringLiteral("taskFilesSheet"));
    auto *files = new DesktopTaskFiles(m_thread->model(), m_thread->task().id, true, sheet);
    sheet->content()->addWidget(files);
    connect(files, &DesktopTaskFiles::closeRequested, sheet, &PanelSheet::putAway);
    m_filesSheet = sheet;
    sheet->present(this);
}

} // namespace quillmere
