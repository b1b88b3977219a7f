#include "ui/task/sheets/TaskDraftText.h"

#include "model/WorkspaceModel.h"
#include "platform/session/LoginSession.h"
#include "service/ServiceFailure.h"
#include "service/ops/Operations.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/core/ShownText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::task {

using namespace theme;

using Kind = DraftTextFlow::Kind;

namespace {

// Each kind's wire word, chip and use button: the one table of its texts.
struct KindTexts
{
    Kind kind;
    std::string_view wire;
    const char *chip;
    const char *use;
};

constexpr KindTexts kKinds[] = {
    {.kind = Kind::title, .wire = "title", .chip = "Title", .use = "Apply title"},
    {.kind = Kind::summary, .wire = "summary", .chip = "Summary", .use = "Insert in draft"},
    {.kind = Kind::commit, .wire = "commit", .chip = "Commit message", .use = "Copy commit message"},
};

const KindTexts &textsOf(Kind kind)
{
    for (const KindTexts &texts : kKinds)
        if (texts.kind == kind)
            return texts;
    Q_UNREACHABLE();
}

// The sheet's measures in logical pixels; its fonts come from the type scale.
constexpr int kMargin = 22;
constexpr int kSpacing = 13;
constexpr int kChipSpacing = 6;
constexpr int kContextHeight = 88;
constexpr int kTitleResultHeight = 57;
constexpr int kResultHeight = 174;

QString agentName(quillmere::Agent agent)
{
    const auto title = quillmere::displayTitle(agent);
    return QString::fromUtf8(title.data(), qsizetype(title.size()));
}

QLabel *heading(const QString &text, TextStyle style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(textFont(style, QFont::DemiBold));
    return label;
}

} // namespace

TaskDraftText::TaskDraftText(WorkspaceModel &model, WorkItem task, Options options, QWidget *parent)
    : QWidget(parent), m_model(model), m_task(std::move(task)), m_options(std::move(options)), m_chips{},
      m_context(new QPlainTextEdit(this)), m_progress(new QWidget(this)), m_resultLabel(new QLabel(this)),
      m_result(new QPlainTextEdit(this)),
      m_message(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, this)),
      m_generate(new QPushButton(this)), m_use(new QPushButton(this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel draft"), m_progress)),
      m_close(new QPushButton(QStringLiteral("Close"), this))
{
    setObjectName(QStringLiteral("taskDraftText"));
    setAccessibleName(QStringLiteral("Draft text"));
    m_flow = makeFlow();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kSpacing);
    column->addWidget(buildHeader());
    column->addLayout(buildChips());
    buildContext(column);
    buildProgress();
    column->addWidget(m_progress);
    m_resultLabel->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    column->addWidget(m_resultLabel);
    m_result->setObjectName(QStringLiteral("taskTextResult"));
    m_result->setTabChangesFocus(true);
    column->addWidget(m_result);
    column->addWidget(m_message);
    column->addLayout(buildFooter());
    connectControls();
    refresh();
}

DraftTextFlow *TaskDraftText::makeFlow()
{
    WorkspaceModel &model = m_model;
    const std::string taskId = m_task.id;
    const std::int64_t revision = m_task.revision;
    const Options &o = m_options;
    return new DraftTextFlow(
        [&model, taskId, revision, agent = o.agent, modelId = o.model,
         effort = o.effort](std::string requestId, Kind kind, QString context) -> QCoro::Task<std::string> {
            // Built before the wait: see "g++ 12 and coroutines" in docs/architecture.md.
            const quillmere::ops::TaskTextRequest text{.taskId = taskId,
                                                      .expectedRevision = revision,
                                                      .requestId = requestId,
                                                      .agent = std::string(pairwell::json::textOf(agent)),
                                                      .kind = std::string(textsOf(kind).wire),
                                                      .context = context.toStdString(),
                                                      .model = modelId,
                                                      .effort = effort};
            auto request = quillmere::ops::taskText(text);
            const quillmere::DraftedText drafted = co_await model.send(std::move(request));
            co_return drafted.text;
        },
        [&model, taskId](std::string requestId) {
            // Its reply and any failure are of no interest: the request is gone.
            [](WorkspaceModel *model, std::string taskId, std::string requestId) -> QCoro::Task<> {
                try {
                    auto request = quillmere::ops::cancelTaskText(taskId, requestId);
                    co_await model->send(std::move(request));
                } catch (...) {
                }
            }(&model, taskId, std::move(requestId));
        },
        {}, this);
}

QWidget *TaskDraftText::buildHeader()
{
    const Options &o = m_options;
    m_close->setObjectName(QStringLiteral("closeTaskText"));
    return new sheets::SheetTitle(QStringLiteral("Draft text with ") + agentName(o.agent),
                          {.style = TextStyle::title2,
                           .caption = o.modelTitle || o.model
                                          ? shownText(o.modelTitle ? *o.modelTitle : QString::fromStdString(*o.model))
                                          : QString(),
                           .close = m_close},
                          this);
}

QHBoxLayout *TaskDraftText::buildChips()
{
    auto *chips = new QHBoxLayout;
    chips->setSpacing(kChipSpacing);
    for (int i = 0; i < 3; ++i) {
        const Kind kind = kKinds[i].kind;
        m_chips[i] = new QPushButton(QString::fromUtf8(kKinds[i].chip), this);
        m_chips[i]->setCheckable(true);
        m_chips[i]->setAutoExclusive(true);
        m_chips[i]->setAccessibleName(m_chips[i]->text());
        connect(m_chips[i], &QPushButton::clicked, this, [this, kind] { m_flow->setKind(kind); });
        chips->addWidget(m_chips[i]);
    }
    m_chips[0]->setChecked(true);
    chips->addStretch(1);
    return chips;
}

void TaskDraftText::buildContext(QVBoxLayout *column)
{
    column->addWidget(heading(QStringLiteral("Context to share"), TextStyle::callout, this));
    m_context->setObjectName(QStringLiteral("taskTextContext"));
    m_context->setAccessibleName(QStringLiteral("Context to share"));
    m_context->setTabChangesFocus(true);
    m_context->setFixedHeight(kContextHeight);
    column->addWidget(m_context);
    column->addWidget(new RoleLabel(QStringLiteral("Only this context goes to ") + agentName(m_options.agent)
                                        + QStringLiteral("."),
                                    TextStyle::caption, RoleLabel::Role::muted, this));
}

void TaskDraftText::buildProgress()
{
    auto *progress = new QHBoxLayout(m_progress);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->addWidget(heading(QStringLiteral("Drafting"), TextStyle::caption, m_progress));
    progress->addStretch(1);
    m_cancel->setObjectName(QStringLiteral("cancelTaskText"));
    m_cancel->setAccessibleName(m_cancel->text());
    progress->addWidget(m_cancel);
}

QHBoxLayout *TaskDraftText::buildFooter()
{
    auto *footer = new QHBoxLayout;
    m_generate->setObjectName(QStringLiteral("generateTaskText"));
    m_use->setObjectName(QStringLiteral("useTaskText"));
    footer->addWidget(m_generate);
    footer->addStretch(1);
    footer->addWidget(m_use);
    return footer;
}

void TaskDraftText::connectControls()
{
    connect(m_context, &QPlainTextEdit::textChanged, this, [this] {
        m_flow->setContext(m_context->toPlainText());
        refresh();
    });
    connect(m_result, &QPlainTextEdit::textChanged, this, [this] {
        if (m_result->toPlainText() != m_flow->result()) {
            m_flow->setResult(m_result->toPlainText());
            refresh();
        }
    });
    connect(m_generate, &QPushButton::clicked, m_flow, &DraftTextFlow::generate);
    connect(m_cancel, &QPushButton::clicked, m_flow, &DraftTextFlow::cancel);
    connect(m_use, &QPushButton::clicked, this, &TaskDraftText::use);
    connect(m_close, &QPushButton::clicked, this, &TaskDraftText::dismiss);
    connect(m_flow, &DraftTextFlow::changed, this, &TaskDraftText::refresh);
}

void TaskDraftText::followLoginSession(quillmere::platform::LoginSession &session)
{
    connect(&session, &quillmere::platform::LoginSession::resignedActive, m_flow,
            &DraftTextFlow::cancel);
}

TaskDraftText::~TaskDraftText()
{
    // Leaving while drafting withdraws the request.
    m_flow->cancel();
}

QPushButton *TaskDraftText::chip(Kind kind) const
{
    for (int i = 0; i < 3; ++i)
        if (kKinds[i].kind == kind)
            return m_chips[i];
    return nullptr;
}

QString TaskDraftText::messageText() const
{
    return m_message->isVisibleTo(this) ? m_message->text() : QString();
}

void TaskDraftText::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && !m_applying) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TaskDraftText::dismiss()
{
    m_flow->cancel();
    if (m_options.close)
        m_options.close();
}

void TaskDraftText::refresh()
{
    const Kind kind = m_flow->kind();
    const bool busy = m_flow->drafting() || m_applying;
    for (QPushButton *c : m_chips)
        c->setEnabled(!busy);
    m_context->setEnabled(!busy);
    m_progress->setVisible(m_flow->drafting());
    const bool showsResult = !m_flow->drafting() && m_flow->hasResult();
    m_resultLabel->setVisible(showsResult);
    m_result->setVisible(showsResult);
    m_resultLabel->setText(QStringLiteral("Editable ") + QString::fromUtf8(textsOf(kind).chip).toLower());
    m_result->setAccessibleName(m_resultLabel->text());
    m_result->setFixedHeight(kind == Kind::title ? kTitleResultHeight : kResultHeight);
    m_result->setEnabled(!m_applying);
    if (m_result->toPlainText() != m_flow->result())
        m_result->setPlainText(m_flow->result());
    const auto message = m_flow->message();
    m_message->setText(message.value_or(QString()));
    m_message->setAccessibleName(m_message->text());
    m_message->setVisible(message.has_value());
    m_generate->setText(m_flow->hasResult() ? QStringLiteral("Regenerate") : QStringLiteral("Generate draft"));
    m_generate->setAccessibleName(m_generate->text());
    m_generate->setEnabled(m_flow->canGenerate());
    m_use->setText(QString::fromUtf8(textsOf(kind).use));
    m_use->setAccessibleName(m_use->text());
    m_use->setVisible(m_flow->hasResult());
    m_use->setEnabled(m_flow->canUseResult());
    m_close->setEnabled(!m_applying);
}

void TaskDraftText::use()
{
    if (!m_flow->canUseResult())
        return;
    const QString text = m_flow->usedText();
    switch (m_flow->kind()) {
    case Kind::title: {
        m_applying = true;
        m_flow->setError(std::nullopt);
        m_flow->setApplying(true);
        [](QPointer<TaskDraftText> self, WorkspaceModel *model, WorkItem task, std::string title) -> QCoro::Task<> {
            std::optional<QString> failure;
            try {
                const quillmere::ops::TaskChanges changes{.title = title,
                                                          .notes = std::nullopt,
                                                          .definitionOfDone = std::nullopt,
                                                          .issueType = std::nullopt,
                                                          .priority = std::nullopt,
                                                          .dueDate = std::nullopt};
                auto request = quillmere::ops::updateTask(task.id, task.revision, changes);
                co_await model->send(std::move(request));
            } catch (...) {
                failure = QString::fromStdString(quillmere::describeFailure(std::current_exception()));
            }
            if (!self)
                co_return;
            self->m_applying = false;
            self->m_flow->setApplying(false);
            if (failure)
                self->m_flow->setError(failure);
            else
                self->dismiss();
        }(QPointer<TaskDraftText>(this), &m_model, m_task, text.toStdString());
        break;
    }
    case Kind::summary:
        if (m_options.insert && m_options.insert(text)) {
            dismiss();
        } else {
            m_flow->setError(QStringLiteral("Shorten the summary to fit the message draft."));
        }
        break;
    case Kind::commit: {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
        dismiss();
        break;
    }
    }
}

} // namespace quillmere::task

#include "moc_TaskDraftText.cpp"
