#include "ui/task/sheets/TaskDraftText.h"

#include "model/Operations.h"
#include "model/WorkspaceModel.h"
#include "platform/session/LoginSession.h"
#include "service/ServiceFailure.h"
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

using quillmere::WorkItem;
using quillmere::WorkspaceModel;
using Kind = quillmere::sheets::DraftTextFlow::Kind;

namespace {

constexpr Kind kKinds[] = {Kind::title, Kind::summary, Kind::commit};

QString chipTitle(Kind kind)
{
    switch (kind) {
    case Kind::title:
        return QStringLiteral("Title");
    case Kind::summary:
        return QStringLiteral("Summary");
    case Kind::commit:
        return QStringLiteral("Commit message");
    }
    return {};
}

QString useTitle(Kind kind)
{
    switch (kind) {
    case Kind::title:
        return QStringLiteral("Apply title");
    case Kind::summary:
        return QStringLiteral("Insert in draft");
    case Kind::commit:
        return QStringLiteral("Copy commit message");
    }
    return {};
}

std::string wireKind(Kind kind)
{
    return kind == Kind::title ? "title" : kind == Kind::summary ? "summary" : "commit";
}

QString agentName(quillmere::Agent agent)
{
    const auto title = quillmere::displayTitle(agent);
    return QString::fromUtf8(title.data(), qsizetype(title.size()));
}

} // namespace

TaskDraftText::TaskDraftText(WorkspaceModel &model, WorkItem task, Options options, QWidget *parent)
    : QWidget(parent), m_model(model), m_task(std::move(task)), m_options(std::move(options)), m_chips{},
      m_context(new QPlainTextEdit(this)), m_progress(new QWidget(this)), m_resultLabel(new QLabel(this)),
      m_result(new QPlainTextEdit(this)), m_message(new RoleLabel(QString(), RoleLabel::Role::danger, 11, this)),
      m_generate(new QPushButton(this)), m_use(new QPushButton(this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel draft"), m_progress)),
      m_close(new QPushButton(QStringLiteral("Close"), this))
{
    setObjectName(QStringLiteral("taskDraftText"));
    setAccessibleName(QStringLiteral("Draft text"));
    const std::string taskId = m_task.id;
    const std::int64_t revision = m_task.revision;
    const Options &o = m_options;
    m_flow = new quillmere::sheets::DraftTextFlow(
        [&model, taskId, revision, agent = o.agent, modelId = o.model,
         effort = o.effort](std::string requestId, Kind kind, QString context) -> QCoro::Task<std::string> {
            // Built before the wait: a temporary inside a co_await outlives its
            // storage with GCC 12.
            const quillmere::ops::TaskTextRequest text{.taskId = taskId,
                                                      .expectedRevision = revision,
                                                      .requestId = requestId,
                                                      .agent = std::string(pairwell::json::textOf(agent)),
                                                      .kind = wireKind(kind),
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

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(13);
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *title = new QLabel(QStringLiteral("Draft text with ") + agentName(o.agent), this);
    title->setFont(uiFont(17, QFont::DemiBold));
    titles->addWidget(title);
    if (o.modelTitle || o.model)
        titles->addWidget(new RoleLabel(shownText(o.modelTitle ? *o.modelTitle : QString::fromStdString(*o.model)),
                                        RoleLabel::Role::muted, 11, this));
    header->addLayout(titles, 1);
    m_close->setObjectName(QStringLiteral("closeTaskText"));
    m_close->setAccessibleName(m_close->text());
    header->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(header);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (int i = 0; i < 3; ++i) {
        m_chips[i] = new QPushButton(chipTitle(kKinds[i]), this);
        m_chips[i]->setCheckable(true);
        m_chips[i]->setAutoExclusive(true);
        m_chips[i]->setAccessibleName(m_chips[i]->text());
        connect(m_chips[i], &QPushButton::clicked, this, [this, i] { m_flow->setKind(kKinds[i]); });
        chips->addWidget(m_chips[i]);
    }
    m_chips[0]->setChecked(true);
    chips->addStretch(1);
    column->addLayout(chips);

    auto *contextLabel = new QLabel(QStringLiteral("Context to share"), this);
    contextLabel->setFont(uiFont(12, QFont::DemiBold));
    column->addWidget(contextLabel);
    m_context->setObjectName(QStringLiteral("taskTextContext"));
    m_context->setAccessibleName(QStringLiteral("Context to share"));
    m_context->setTabChangesFocus(true);
    m_context->setFixedHeight(88);
    column->addWidget(m_context);
    column->addWidget(new RoleLabel(QStringLiteral("Only this context goes to ") + agentName(o.agent)
                                        + QStringLiteral("."),
                                    RoleLabel::Role::muted, 11, this));

    auto *progress = new QHBoxLayout(m_progress);
    progress->setContentsMargins(0, 0, 0, 0);
    auto *drafting = new QLabel(QStringLiteral("Drafting"), m_progress);
    drafting->setFont(uiFont(11, QFont::DemiBold));
    progress->addWidget(drafting);
    progress->addStretch(1);
    m_cancel->setObjectName(QStringLiteral("cancelTaskText"));
    m_cancel->setAccessibleName(m_cancel->text());
    progress->addWidget(m_cancel);
    column->addWidget(m_progress);
    m_resultLabel->setFont(uiFont(12, QFont::DemiBold));
    column->addWidget(m_resultLabel);
    m_result->setObjectName(QStringLiteral("taskTextResult"));
    m_result->setTabChangesFocus(true);
    column->addWidget(m_result);
    column->addWidget(m_message);

    auto *footer = new QHBoxLayout;
    m_generate->setObjectName(QStringLiteral("generateTaskText"));
    m_use->setObjectName(QStringLiteral("useTaskText"));
    footer->addWidget(m_generate);
    footer->addStretch(1);
    footer->addWidget(m_use);
    column->addLayout(footer);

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
    connect(m_generate, &QPushButton::clicked, m_flow, &quillmere::sheets::DraftTextFlow::generate);
    connect(m_cancel, &QPushButton::clicked, m_flow, &quillmere::sheets::DraftTextFlow::cancel);
    connect(m_use, &QPushButton::clicked, this, &TaskDraftText::use);
    connect(m_close, &QPushButton::clicked, this, &TaskDraftText::dismiss);
    connect(m_flow, &quillmere::sheets::DraftTextFlow::changed, this, &TaskDraftText::refresh);
    followLoginSession(*new quillmere::platform::LogindSession(this));
    refresh();
}

void TaskDraftText::followLoginSession(quillmere::platform::LoginSession &session)
{
    connect(&session, &quillmere::platform::LoginSession::resignedActive, m_flow,
            &quillmere::sheets::DraftTextFlow::cancel);
}

TaskDraftText::~TaskDraftText()
{
    // Leaving while drafting withdraws the request.
    m_flow->cancel();
}

QPushButton *TaskDraftText::chip(Kind kind) const
{
    for (int i = 0; i < 3; ++i)
        if (kKinds[i] == kind)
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
    m_resultLabel->setText(QStringLiteral("Editable ") + chipTitle(kind).toLower());
    m_result->setAccessibleName(m_resultLabel->text());
    m_result->setFixedHeight(kind == Kind::title ? 57 : 174);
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
    m_use->setText(useTitle(kind));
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
