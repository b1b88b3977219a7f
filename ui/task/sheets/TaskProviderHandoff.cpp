#include "ui/task/sheets/TaskProviderHandoff.h"

#include "model/Operations.h"
#include "model/WorkspaceModel.h"
#include "pairwell/ordering/TaskCreationOrder.h"
#include "service/ServiceFailure.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/DateText.h"
#include "ui/theme/core/ShownText.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using quillmere::Agent;
using quillmere::WorkspaceModel;
namespace sheets = quillmere::sheets;

namespace {

QString agentName(Agent agent)
{
    const auto title = quillmere::displayTitle(agent);
    return QString::fromUtf8(title.data(), qsizetype(title.size()));
}

QString replyTime(const std::string &createdAt)
{
    const auto at = pairwell::TaskCreationOrder::date(createdAt);
    if (!at)
        return {};
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(at->time_since_epoch().count()).toLocalTime();
    return QLocale().toString(local.time(), DateText::shortTimeFormat(QLocale()));
}

QWidget *field(const QString &label, const std::string &value, const QString &empty, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto *title = new QLabel(label, box);
    title->setFont(uiFont(11, QFont::DemiBold));
    column->addWidget(title);
    auto *text = new RoleLabel(value.empty() ? empty : shownText(value), RoleLabel::Role::muted, 11, box);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    return box;
}

} // namespace

TaskProviderHandoff::TaskProviderHandoff(WorkspaceModel &model, Review review, std::function<void()> submitted,
                                         std::function<void()> close, QWidget *parent)
    : QWidget(parent), m_workspace(model), m_review(std::move(review)), m_submitted(std::move(submitted)),
      m_close(std::move(close)), m_agent(new QComboBox(this)), m_model(new QComboBox(this)),
      m_count(new QLabel(this)), m_message(new QPlainTextEdit(this)),
      m_status(new RoleLabel(QString(), RoleLabel::Role::muted, 11, this)),
      m_errorLine(new RoleLabel(QString(), RoleLabel::Role::danger, 11, this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)), m_start(new QPushButton(this))
{
    setObjectName(QStringLiteral("taskProviderHandoff"));
    setAccessibleName(QStringLiteral("New conversation for this task"));
    setFixedWidth(568);
    for (const auto &event : m_review.replies) {
        const QString excerpt = sheets::handoffExcerpt(QString::fromStdString(event.text));
        if (!excerpt.isEmpty())
            m_replies.push_back({event, excerpt});
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto *title = new QLabel(QStringLiteral("New conversation for this task"), this);
    title->setFont(uiFont(15, QFont::DemiBold));
    column->addWidget(title);
    column->addWidget(new RoleLabel(QStringLiteral("Your ") + agentName(m_review.source.agent)
                                        + QStringLiteral(" conversation stays on this task."),
                                    RoleLabel::Role::muted, 12, this));
    column->addWidget(new Divider(Qt::Horizontal, this));

    auto *scroll = new ThemedScrollView(Qt::Vertical, this);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(448);
    m_body = new QWidget;
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 2, 8, 2);
    body->setSpacing(16);

    // Destination.
    auto *send = new QHBoxLayout;
    send->setSpacing(7);
    auto *sendTo = new QLabel(QStringLiteral("Send to"), m_body);
    sendTo->setFont(uiFont(12, QFont::DemiBold));
    send->addWidget(sendTo);
    send->addStretch(1);
    m_agent->setObjectName(QStringLiteral("providerHandoffAgent"));
    m_agent->setAccessibleName(QStringLiteral("Receiving agent"));
    for (const Agent agent : m_review.providers)
        m_agent->addItem(agentName(agent), QVariant::fromValue(int(agent)));
    m_model->setObjectName(QStringLiteral("providerHandoffModel"));
    m_model->setAccessibleName(QStringLiteral("Model"));
    send->addWidget(m_agent);
    send->addWidget(m_model);
    body->addLayout(send);
    body->addWidget(field(QStringLiteral("Working folder"), m_review.folder, QString(), m_body));

    // Task details.
    const auto &task = m_review.task;
    body->addWidget(field(QStringLiteral("Task details included"),
                          task.taskKey ? *task.taskKey + " · " + task.title : task.title, QString(), m_body));
    body->addWidget(field(QStringLiteral("Issue type"), task.issueType == pairwell::IssueType::bug ? "Bug" : "Issue",
                          QString(), m_body));
    body->addWidget(field(QStringLiteral("Priority"), std::string(pairwell::json::textOf(task.priority)), QString(),
                          m_body));
    body->addWidget(field(QStringLiteral("Definition of done"), task.definitionOfDone,
                          QStringLiteral("Use Quillmere’s default completion instructions."), m_body));
    body->addWidget(field(QStringLiteral("Notes"), task.notes, QStringLiteral("No notes"), m_body));
    body->addWidget(field(QStringLiteral("Plan"), task.planMarkdown.value_or(""), QStringLiteral("No plan"), m_body));

    // Earlier replies.
    auto *repliesHeader = new QHBoxLayout;
    auto *earlier = new QLabel(QStringLiteral("Earlier replies"), m_body);
    earlier->setFont(uiFont(12, QFont::DemiBold));
    repliesHeader->addWidget(earlier);
    repliesHeader->addStretch(1);
    m_count->setObjectName(QStringLiteral("providerHandoffCount"));
    repliesHeader->addWidget(m_count);
    body->addLayout(repliesHeader);
    body->addWidget(new RoleLabel(m_replies.empty() ? QStringLiteral("There are no earlier replies loaded.")
                                                    : QStringLiteral("Only the selected excerpts are included."),
                                  RoleLabel::Role::muted, 11, m_body));
    for (const Reply &reply : m_replies) {
        auto *row = new QHBoxLayout;
        row->setSpacing(7);
        auto *toggle = new QPushButton(m_body);
        toggle->setCheckable(true);
        toggle->setObjectName(QStringLiteral("providerHandoffReply"));
        toggle->setAccessibleName(QStringLiteral("Include excerpt from ") + QString::fromStdString(reply.event.title));
        toggle->setText(QStringLiteral("○"));
        toggle->setFlat(true);
        toggle->setFixedSize(23, 23);
        const std::string id = reply.event.id;
        connect(toggle, &QPushButton::clicked, this, [this, id] {
            m_selection.toggle(id);
            refresh();
        });
        m_toggles.push_back(toggle);
        row->addWidget(toggle, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        const QString time = replyTime(reply.event.createdAt);
        auto *head = new QLabel(shownText(reply.event.title)
                                    + (time.isEmpty() ? QString() : QStringLiteral(" · ") + time),
                                m_body);
        head->setTextFormat(Qt::PlainText);
        head->setFont(uiFont(11, QFont::DemiBold));
        texts->addWidget(head);
        auto *excerpt = new RoleLabel(shownText(reply.excerpt), RoleLabel::Role::text, 12, m_body);
        excerpt->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(excerpt);
        row->addLayout(texts, 1);
        body->addLayout(row);
    }

    m_message->setObjectName(QStringLiteral("providerHandoffMessage"));
    m_message->setTabChangesFocus(true);
    m_message->setFixedHeight(96);
    body->addWidget(m_message);
    body->addStretch(1);
    scroll->setWidget(m_body);
    column->addWidget(scroll, 1);
    column->addWidget(new Divider(Qt::Horizontal, this));
    column->addWidget(m_errorLine);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_status->setObjectName(QStringLiteral("providerHandoffStatus"));
    buttons->addWidget(m_status);
    buttons->addStretch(1);
    m_cancel->setAccessibleName(m_cancel->text());
    buttons->addWidget(m_cancel);
    m_start->setObjectName(QStringLiteral("confirmProviderHandoff"));
    glassPrimary(m_start, true);
    buttons->addWidget(m_start);
    column->addLayout(buttons);

    connect(m_agent, &QComboBox::currentIndexChanged, this, [this] {
        fillModels(); // a model of another agent is never sent
        refresh();
    });
    connect(m_message, &QPlainTextEdit::textChanged, this, &TaskProviderHandoff::refresh);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_sending && m_close)
            m_close();
    });
    connect(m_start, &QPushButton::clicked, this, &TaskProviderHandoff::submit);
    fillModels();
    refresh();
}

QList<QPushButton *> TaskProviderHandoff::replyToggles() const
{
    return QList<QPushButton *>(m_toggles.begin(), m_toggles.end());
}

QString TaskProviderHandoff::countText() const
{
    return m_count->text();
}

QString TaskProviderHandoff::statusText() const
{
    return m_status->text();
}

QString TaskProviderHandoff::errorText() const
{
    return m_errorLine->isVisibleTo(this) ? m_errorLine->text() : QString();
}

Agent TaskProviderHandoff::provider() const
{
    return m_agent->count() ? Agent(m_agent->currentData().toInt()) : m_review.source.agent;
}

std::optional<std::string> TaskProviderHandoff::selectedModel() const
{
    const QVariant id = m_model->currentData();
    return id.isValid() && !id.toString().isEmpty() ? std::optional(id.toString().toStdString()) : std::nullopt;
}

QString TaskProviderHandoff::trimmedMessage() const
{
    return m_message->toPlainText().trimmed();
}

bool TaskProviderHandoff::hasInput() const
{
    return !trimmedMessage().isEmpty() || m_selection.size() > 0;
}

void TaskProviderHandoff::fillModels()
{
    m_model->clear();
    m_model->addItem(QStringLiteral("Agent default"), QString());
    for (const pairwell::AgentModelChoice &choice : m_review.models)
        if (choice.agent == quillmere::phoneAgent(provider()) && m_model->findData(QString::fromStdString(choice.id)) < 0)
            m_model->addItem(QString::fromStdString(choice.title), QString::fromStdString(choice.id));
    m_model->setVisible(m_model->count() > 1);
}

void TaskProviderHandoff::refresh()
{
    const std::size_t picked = m_selection.size();
    m_count->setText(picked == sheets::kMaxHandoffReplies ? QStringLiteral("4 selected · limit reached")
                                                           : QString::number(picked) + QStringLiteral(" selected"));
    for (std::size_t i = 0; i < m_toggles.size(); ++i) {
        const bool on = m_selection.contains(m_replies[i].event.id);
        m_toggles[i]->setChecked(on);
        m_toggles[i]->setText(on ? QStringLiteral("✓") : QStringLiteral("○"));
        m_toggles[i]->setEnabled(on || picked < sheets::kMaxHandoffReplies);
    }
    const bool tooLong = trimmedMessage().size() > sheets::kMaxHandoffMessage;
    if (!hasInput())
        m_status->setText(QStringLiteral("Write a message or select a reply."));
    else if (tooLong)
        m_status->setText(QStringLiteral("Keep your message within 6,000 characters."));
    else
        m_status->setText(QString());
    m_message->setPlaceholderText(QStringLiteral("Message ") + agentName(provider()));
    m_message->setAccessibleName(m_message->placeholderText());
    m_errorLine->setText(m_error.value_or(QString()));
    m_errorLine->setVisible(m_error.has_value());
    m_start->setText(m_sending ? QStringLiteral("Starting…") : QStringLiteral("Start with ") + agentName(provider()));
    m_start->setAccessibleName(m_start->text());
    m_start->setEnabled(!m_sending && hasInput() && !tooLong);
    m_cancel->setEnabled(!m_sending);
    m_body->setEnabled(!m_sending);
}

void TaskProviderHandoff::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (!m_sending && m_close)
            m_close();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() & Qt::ControlModifier) {
        submit();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TaskProviderHandoff::submit()
{
    if (m_sending || !hasInput() || trimmedMessage().size() > sheets::kMaxHandoffMessage)
        return;
    const Agent agent = provider();
    if (std::find(m_review.providers.begin(), m_review.providers.end(), agent) == m_review.providers.end())
        return;
    std::vector<std::string> newestFirst;
    for (const Reply &r : m_replies)
        newestFirst.push_back(r.event.id);
    const sheets::HandoffSubmission submission{.agent = std::string(pairwell::json::textOf(agent)),
                                               .model = selectedModel(),
                                               .message = trimmedMessage().toStdString(),
                                               .replyIds = m_selection.oldestFirst(newestFirst)};
    const std::string key = m_attempts.keyFor(submission);
    quillmere::ops::ProviderHandoff handoff{.id = m_review.task.id,
                                            .expectedRevision = m_review.task.revision,
                                            .expectedRunId = m_review.source.id,
                                            .expectedFolder = m_review.folder,
                                            .agent = submission.agent,
                                            .model = submission.model,
                                            .message = submission.message,
                                            .excerpts = {}};
    for (const std::string &id : submission.replyIds)
        for (const Reply &r : m_replies)
            if (r.event.id == id)
                handoff.excerpts.push_back({.id = id, .text = r.excerpt.toStdString()});
    auto request = quillmere::ops::startProviderHandoff(handoff);
    request.input["requestKey"] = key; // a retry of the same submission is recognised
    m_sending = true;
    m_error.reset();
    refresh();
    [](QPointer<TaskProviderHandoff> self, WorkspaceModel *model, decltype(request) request) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            co_await model->send(std::move(request));
        } catch (...) {
            failure = QString::fromStdString(quillmere::describeFailure(std::current_exception()));
        }
        if (!self)
            co_return;
        self->m_sending = false;
        if (failure) {
            self->m_error = failure;
            self->refresh();
            co_return;
        }
        self->refresh();
        const auto submitted = self->m_submitted;
        if (self->m_close)
            self->m_close();
        if (submitted)
            submitted();
    }(QPointer<TaskProviderHandoff>(this), &m_workspace, std::move(request));
}
