#include "ui/task/details/RunDetails.h"

#include "model/WorkspaceModel.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/markdown/InlineMarkdown.h"
#include "ui/board/logic/CardText.h"
#include "ui/task/details/PanelSheet.h"
#include "ui/task/details/logic/RecoveryLookup.h"
#include "ui/theme/AgentBrandLabel.h"
#include "ui/theme/AgentMark.h"
#include "ui/theme/CopiedFeedback.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace CardText = quillmere::board::CardText;

namespace quillmere::task {

using namespace theme;
using namespace details;

namespace {

// The agent's mark, for a button that names what it opens in that agent.
QIcon agentMarkIcon(Agent agent, int size, const QWidget *widget)
{
    const qreal ratio = widget->devicePixelRatioF();
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintAgentMark(painter, QRectF(0, 0, size, size), phoneAgent(agent), paletteOf(widget).isDark());
    return QIcon(pixmap);
}

QLabel *selectable(QWidget *parent, const QFont &font)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// "Resume agent": instructions for the existing conversation.
class ContinuationSheet : public PanelSheet
{
public:
    ContinuationSheet(WorkspaceModel &model, const QString &text, std::function<void(QString)> edited,
                      std::function<void()> send)
        : PanelSheet(model, 510, 24, 14)
    {
        column()->addWidget(new sheets::SheetTitle(model, QStringLiteral("Resume agent"), [this] { putAway(); }, this));
        column()->addWidget(new RoleLabel(QStringLiteral("Finish any open turn in the provider before resuming. "
                                                         "Your instructions will go to the existing conversation."),
                                          TextStyle::body, RoleLabel::Role::muted, this));
        editor = new QPlainTextEdit(text, this);
        editor->setAccessibleName(QStringLiteral("Continuation instructions"));
        editor->setMinimumHeight(112);
        column()->addWidget(editor);
        button = new QPushButton(QStringLiteral("Resume"), this);
        glassPrimary(button, false);
        buttonRow(makeCancelButton(), button);
        connect(editor, &QPlainTextEdit::textChanged, this, [this, edited] {
            edited(editor->toPlainText());
            updateButton();
        });
        connect(button, &QPushButton::clicked, this, [send] { send(); });
        updateButton();
    }
    void setQueuing(bool queuing)
    {
        m_queuing = queuing;
        button->setText(queuing ? QStringLiteral("Queuing…") : QStringLiteral("Resume"));
        updateButton();
    }
    QPlainTextEdit *editor;
    QPushButton *button;

private:
    void updateButton() { button->setEnabled(!m_queuing && RunRules::canSendContinuation(editor->toPlainText())); }
    bool m_queuing = false;
};

// "Resume in Claude": the command that resumes the run's conversation in the
// user's own Claude CLI.
class ResumeSheet : public PanelSheet
{
public:
    ResumeSheet(WorkspaceModel &model, const AgentRun &run, const RunRules::ResumeInClaude &resume,
                std::function<void()> copy)
        : PanelSheet(model, 510, 24, 14)
    {
        column()->addWidget(new sheets::SheetTitle(
            model, QStringLiteral("Resume in Claude"), [this] { putAway(); }, this));
        column()->addWidget(new RoleLabel(
            QStringLiteral("Open the Claude CLI in the folder below and paste the command into its prompt."),
            TextStyle::body, RoleLabel::Role::muted, this));
        auto *folder = selectable(this, textFont(TextStyle::callout));
        folder->setText(shownText(run.workingFolder));
        column()->addWidget(folder);
        auto *surface = new SurfaceFrame(9, this);
        auto *inside = new QVBoxLayout(surface);
        inside->setContentsMargins(12, 12, 12, 12);
        auto *command = selectable(surface, codeFont(TextStyle::callout));
        command->setText(shownText(resume.command));
        command->setObjectName(QStringLiteral("resumeCommand"));
        inside->addWidget(command);
        column()->addWidget(surface);
        if (resume.sessionInUse) {
            auto *note = new RoleLabel(QString(), TextStyle::callout, RoleLabel::Role::muted, this);
            note->setTextFormat(Qt::MarkdownText);
            note->setText(QStringLiteral("This session is already open. Run `/desktop` in that session to move it "
                                         "into Claude Desktop."));
            note->setObjectName(QStringLiteral("sessionInUse"));
            column()->addWidget(note);
        }
        copyButton = new QPushButton(QStringLiteral("Copy Command"), this);
        glassPrimary(copyButton, false);
        buttonRow(makeCancelButton(QStringLiteral("Done")), copyButton);
        connect(copyButton, &QPushButton::clicked, this, [copy] { copy(); });
    }
    QPushButton *copyButton;
};

} // namespace

RunDetails::RunDetails(WorkspaceModel &model, AgentRun run, std::int64_t taskRevision, QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_run(std::move(run)),
      m_taskRevision(taskRevision),
      m_lookup(new RecoveryLookup(
          [&model](std::string taskId) { return model.send(ops::getTaskAgentRun(taskId)); }, this))
{
    setObjectName(QStringLiteral("runDetails"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *surface = new SurfaceFrame(8, this);
    outer->addWidget(surface);
    auto *column = new QVBoxLayout(surface);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(9);

    auto *header = new QHBoxLayout;
    m_brand = new AgentBrandLabel(m_run.agent, std::nullopt, 16, surface);
    m_brand->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    m_status = new RoleLabel(QString(), TextStyle::callout, RoleLabel::Role::muted, surface);
    m_status->setWordWrap(false);
    header->addWidget(m_brand);
    header->addStretch(1);
    header->addWidget(m_status);
    column->addLayout(header);

    m_summary = selectable(surface, textFont(TextStyle::callout));
    column->addWidget(m_summary);

    m_approval = new QWidget(surface);
    auto *approval = new QVBoxLayout(m_approval);
    approval->setContentsMargins(0, 0, 0, 0);
    approval->setSpacing(9);
    approval->addWidget(new Divider(Qt::Horizontal, m_approval));
    m_approvalTitle = selectable(m_approval, textFont(TextStyle::callout, QFont::DemiBold));
    approval->addWidget(m_approvalTitle);
    auto *scroll = new ThemedScrollView(Qt::Vertical, m_approval);
    scroll->setAccessibleName(QStringLiteral("Request details"));
    scroll->setTrackRole([](const theme::Palette &palette) { return palette.panelShade(); });
    scroll->setMaximumHeight(135);
    scroll->setWidgetResizable(true);
    m_approvalDetails = selectable(scroll, codeFont(TextStyle::caption));
    scroll->setWidget(m_approvalDetails);
    approval->addWidget(scroll);
    auto *answers = new QHBoxLayout;
    auto *deny = new QPushButton(QStringLiteral("Deny"), m_approval);
    m_allow = new QPushButton(QStringLiteral("Allow once"), m_approval);
    answers->addWidget(deny);
    answers->addWidget(m_allow);
    answers->addStretch(1);
    approval->addLayout(answers);
    column->addWidget(m_approval);
    connect(deny, &QPushButton::clicked, this, [this] { answer(false); });
    connect(m_allow, &QPushButton::clicked, this, [this] { answer(true); });

    auto *controls = new QHBoxLayout;
    m_open = new QPushButton(surface);
    m_stop = new QPushButton(QStringLiteral("Stop run"), surface);
    setGlassAction(m_stop, GlassAction{.prominent = false, .height = 30, .cornerRadius = std::nullopt, .usesAccentOutline = false, .destructive = true});
    m_resume = new QPushButton(surface);
    controls->addWidget(m_open);
    controls->addWidget(m_stop);
    controls->addWidget(m_resume);
    controls->addStretch(1);
    column->addLayout(controls);
    connect(m_open, &QPushButton::clicked, this, &RunDetails::openConversation);
    connect(m_stop, &QPushButton::clicked, this, &RunDetails::stop);
    connect(m_resume, &QPushButton::clicked, this, &RunDetails::showContinuation);

    m_hint = new RoleLabel(QStringLiteral("Stop this run before opening it in Claude."), TextStyle::caption,
                           RoleLabel::Role::muted, surface);
    column->addWidget(m_hint);

    connect(m_lookup, &RecoveryLookup::changed, this, &RunDetails::refresh);
    connect(&model.store(), &WorkspaceStore::workspaceChanged, this, &RunDetails::refresh);
    m_built = true;
    refresh();
}

void RunDetails::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The agent's mark is drawn for the palette: a new theme draws it again.
    if (event->type() == QEvent::PaletteChange && m_built) {
        m_openIconAgent.reset();
        refresh();
    }
}

QWidget *RunDetails::openHint() const
{
    return m_hint;
}

void RunDetails::setRun(AgentRun run, std::int64_t taskRevision)
{
    m_run = std::move(run);
    m_taskRevision = taskRevision;
    refresh();
}

bool RunDetails::connectionReady() const
{
    return CardText::agentConnectionReady(m_model.store().workspace() ? &*m_model.store().workspace() : nullptr);
}

void RunDetails::refresh()
{
    const bool ready = connectionReady();
    m_lookup->follow(m_run, m_taskRevision, ready);
    m_brand->setAgent(m_run.agent);
    m_status->setText(QString::fromStdString(m_run.statusLabel()));
    m_summary->setText(shownText(pairwell::inlinePlainText(m_run.summary)));
    m_summary->setVisible(!m_run.summary.empty());
    m_approval->setVisible(m_run.approval.has_value());
    if (m_run.approval) {
        m_approvalTitle->setText(shownText(m_run.approval->title));
        m_approvalDetails->setText(shownText(m_run.approval->details));
        m_allow->setVisible(m_run.approval->canApprove && ready);
    }
    m_open->setVisible(RunRules::showsOpen(m_run));
    m_open->setText(RunRules::openTitle(m_run));
    m_open->setAccessibleName(RunRules::openTitle(m_run));
    if (m_openIconAgent != m_run.agent) {
        m_open->setIcon(agentMarkIcon(m_run.agent, 16, this));
        m_open->setIconSize(QSize(16, 16));
        m_openIconAgent = m_run.agent;
    }
    m_open->setEnabled(!m_opening);
    m_stop->setVisible(m_run.isActive());
    m_resume->setVisible(RunRules::showsResume(ready, m_lookup->recovery()));
    m_resume->setText(RunRules::resumeTitle(m_lookup->recovery()));
    m_hint->setVisible(RunRules::showsOpenHint(m_run));
}

void RunDetails::perform(ops::Call<EmptyResponse> call)
{
    WorkspaceModel *model = &m_model;
    m_model.perform([model, call]() mutable -> QCoro::Task<> {
        co_await model->send(std::move(call));
        co_await model->store().refresh();
    });
}

void RunDetails::answer(bool allow)
{
    if (!m_run.approval)
        return;
    perform(ops::answerAgentApproval(m_run.id, m_run.approval->id, allow));
}

void RunDetails::stop()
{
    auto *confirm = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Stop this agent run?"), QString(),
                                    QMessageBox::Cancel, window());
    confirm->setText(QStringLiteral("Stop this agent run?"));
    QPushButton *stopButton = confirm->addButton(QStringLiteral("Stop run"), QMessageBox::DestructiveRole);
    confirm->setAttribute(Qt::WA_DeleteOnClose);
    confirm->setObjectName(QStringLiteral("stopRunConfirmation"));
    QPointer<RunDetails> self(this);
    connect(stopButton, &QPushButton::clicked, this, [self] {
        if (self)
            self->perform(ops::stopAgentRun(self->m_run.id));
    });
    confirm->open();
}

void RunDetails::openConversation()
{
    m_opening = true;
    refresh();
    QPointer<RunDetails> self(this);
    const AgentRun run = m_run;
    WorkspaceModel *model = &m_model;
    m_model.perform([self, run, model]() -> QCoro::Task<> {
        try {
            auto request = ops::openAgentThread(run.id);
            co_await model->send(std::move(request));
        } catch (const ServiceFailure &failure) {
            const auto fallback = RunRules::openFallback(run, failure.code);
            if (self) {
                self->m_opening = false;
                self->refresh();
            }
            if (!fallback)
                throw;
            if (self) {
                self->m_resumeCommand = fallback;
                self->m_copied = false;
                self->showResumeInClaude();
            }
            co_return;
        } catch (...) {
            if (self) {
                self->m_opening = false;
                self->refresh();
            }
            throw;
        }
        if (self) {
            self->m_opening = false;
            self->refresh();
        }
    });
}

void RunDetails::showResumeInClaude()
{
    if (m_resumeSheet)
        m_resumeSheet->putAway();
    QPointer<RunDetails> self(this);
    auto *sheet = new ResumeSheet(m_model, m_run, *m_resumeCommand, [self] {
        if (!self || !self->m_resumeCommand)
            return;
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        // A refused write cannot be seen through QClipboard: it always counts.
        clipboard->setText(self->m_resumeCommand->command);
        self->m_copied = true;
        if (auto *sheet = static_cast<ResumeSheet *>(self->m_resumeSheet.data()))
            showCopied(sheet->copyButton, CopiedFeedback{.text = QStringLiteral("Copied"), .shownFor = std::nullopt});
    });
    m_resumeSheet = sheet;
    connect(sheet, &PanelSheet::closed, this, [self] {
        if (self)
            self->m_resumeCommand.reset();
    });
    sheet->present(this);
}

void RunDetails::showContinuation()
{
    m_continuation.clear();
    QPointer<RunDetails> self(this);
    auto *sheet = new ContinuationSheet(
        m_model, m_continuation,
        [self](QString text) {
            if (self)
                self->m_continuation = std::move(text);
        },
        [self] {
            if (self)
                self->queueContinuation();
        });
    m_continuationSheet = sheet;
    sheet->present(this);
}

void RunDetails::queueContinuation()
{
    if (m_queuing || !RunRules::canSendContinuation(m_continuation))
        return;
    m_queuing = true;
    if (auto *sheet = static_cast<ContinuationSheet *>(m_continuationSheet.data()))
        sheet->setQueuing(true);
    auto call = ops::resumeAgentRun(m_run.taskId, m_run.id, m_taskRevision, m_continuation.toStdString(),
                                    RunRules::reopensClosed(m_lookup->recovery()), pairwell::newUuidText());
    QPointer<RunDetails> self(this);
    WorkspaceModel *model = &m_model;
    m_model.perform([self, model, call]() mutable -> QCoro::Task<> {
        const auto settle = [self] {
            if (!self)
                return;
            self->m_queuing = false;
            if (auto *sheet = static_cast<ContinuationSheet *>(self->m_continuationSheet.data()))
                sheet->setQueuing(false);
        };
        try {
            co_await model->send(std::move(call));
        } catch (...) {
            settle();
            throw;
        }
        if (self && self->m_continuationSheet)
            self->m_continuationSheet->putAway();
        try {
            co_await model->store().refresh();
        } catch (...) {
            settle();
            throw;
        }
        settle();
    });
}

} // namespace quillmere::task

#include "moc_RunDetails.cpp"
