#include "ui/assistant/TaskAssistantView.h"

#include "model/TaskAssistant.h"
#include "model/WorkspaceModel.h"
#include "ui/theme/RoleLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere::assistant {

using theme::RoleLabel;

namespace {

constexpr int kAvailabilityRefreshMs = 2000;

QString plain(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

TaskAssistantView::TaskAssistantView(WorkspaceModel &model, QWidget *parent)
    : QWidget(parent), m_model(model),
      m_unavailable(new RoleLabel(QString(), theme::TextStyle::footnote, RoleLabel::Role::muted, this)),
      m_transcript(new QListWidget(this)), m_request(new QLineEdit(this)),
      m_send(new QPushButton(QStringLiteral("Send"), this)), m_stop(new QPushButton(QStringLiteral("Stop"), this)),
      m_clear(new QPushButton(QStringLiteral("Clear history"), this)), m_proposalBox(new QWidget(this)),
      m_actions(new QListWidget(m_proposalBox)), m_confirm(new QPushButton(QStringLiteral("Confirm"), m_proposalBox)),
      m_discard(new QPushButton(QStringLiteral("Discard"), m_proposalBox)), m_availability(new QTimer(this))
{
    setObjectName(QStringLiteral("assistantPage"));
    m_unavailable->setObjectName(QStringLiteral("assistantUnavailable"));
    m_unavailable->setWordWrap(true);
    m_transcript->setObjectName(QStringLiteral("assistantTranscript"));
    m_transcript->setWordWrap(true);
    m_transcript->setSelectionMode(QAbstractItemView::NoSelection);
    m_transcript->setAccessibleName(QStringLiteral("Conversation"));
    m_request->setObjectName(QStringLiteral("assistantRequest"));
    m_request->setMaxLength(TaskAssistant::kRequestLimit);
    m_request->setPlaceholderText(QStringLiteral("Ask for a new task, a new project or changes to your tasks"));
    m_request->setAccessibleName(QStringLiteral("Request"));
    m_send->setObjectName(QStringLiteral("assistantSend"));
    m_stop->setObjectName(QStringLiteral("assistantStop"));
    m_clear->setObjectName(QStringLiteral("assistantClear"));
    m_actions->setObjectName(QStringLiteral("assistantActions"));
    m_actions->setAccessibleName(QStringLiteral("Planned changes"));
    m_actions->setWordWrap(true);
    m_confirm->setObjectName(QStringLiteral("assistantConfirm"));
    m_discard->setObjectName(QStringLiteral("assistantDiscard"));

    auto *proposal = new QVBoxLayout(m_proposalBox);
    proposal->setContentsMargins(0, 0, 0, 0);
    proposal->addWidget(new RoleLabel(QStringLiteral("Planned changes"), theme::TextStyle::headline,
                                      RoleLabel::Role::text, m_proposalBox));
    proposal->addWidget(m_actions);
    auto *decide = new QHBoxLayout;
    decide->addStretch(1);
    decide->addWidget(m_discard);
    decide->addWidget(m_confirm);
    proposal->addLayout(decide);

    auto *input = new QHBoxLayout;
    input->addWidget(m_request, 1);
    input->addWidget(m_send);
    input->addWidget(m_stop);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(10);
    auto *top = new QHBoxLayout;
    top->addWidget(m_unavailable, 1);
    top->addStretch();
    top->addWidget(m_clear);
    layout->addLayout(top);
    layout->addWidget(m_transcript, 3);
    layout->addWidget(m_proposalBox, 2);
    layout->addLayout(input);

    setTabOrder(m_request, m_send);
    setTabOrder(m_send, m_stop);
    setTabOrder(m_stop, m_actions);
    setTabOrder(m_actions, m_confirm);
    setTabOrder(m_confirm, m_discard);
    setTabOrder(m_discard, m_transcript);
    setTabOrder(m_transcript, m_clear);

    TaskAssistant &assistant = m_model.taskAssistant();
    connect(m_request, &QLineEdit::returnPressed, this, &TaskAssistantView::send);
    connect(m_send, &QPushButton::clicked, this, &TaskAssistantView::send);
    connect(m_stop, &QPushButton::clicked, &assistant, &TaskAssistant::cancel);
    connect(m_confirm, &QPushButton::clicked, this, &TaskAssistantView::confirm);
    connect(m_discard, &QPushButton::clicked, &assistant, &TaskAssistant::discardProposal);
    connect(m_clear, &QPushButton::clicked, this, &TaskAssistantView::clearHistory);
    connect(m_request, &QLineEdit::textChanged, this, &TaskAssistantView::refreshAvailability);
    connect(&assistant, &TaskAssistant::changed, this, &TaskAssistantView::refresh);
    // The model's availability is asked again while the page shows; the
    // answer comes from a kept state, so this costs nothing.
    m_availability->setInterval(kAvailabilityRefreshMs);
    connect(m_availability, &QTimer::timeout, this, &TaskAssistantView::refreshAvailability);
    refresh();
}

QString TaskAssistantView::unavailableText() const
{
    return m_unavailable->isHidden() ? QString() : m_unavailable->text();
}

void TaskAssistantView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_availability->start();
    refreshAvailability();
}

void TaskAssistantView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_availability->stop();
}

void TaskAssistantView::refreshAvailability()
{
    const auto reason = ondevice::unavailableReason(m_model.onDeviceModel().availability());
    m_unavailable->setText(reason ? plain(*reason) : QString());
    m_unavailable->setVisible(reason.has_value());
    const bool busy = m_model.taskAssistant().busy();
    m_send->setEnabled(!busy && !reason && !m_request->text().trimmed().isEmpty());
}

void TaskAssistantView::refresh()
{
    const TaskAssistant &assistant = m_model.taskAssistant();
    const bool busy = assistant.busy();

    const auto &entries = assistant.entries();
    m_transcript->clear();
    for (const AssistantEntry &entry : entries) {
        auto *item = new QListWidgetItem(plain(entry.text), m_transcript);
        item->setTextAlignment(entry.role == AssistantEntry::Role::user ? Qt::AlignRight : Qt::AlignLeft);
        item->setFlags(Qt::ItemIsEnabled);
    }
    if (busy)
        new QListWidgetItem(QStringLiteral("Thinking…"), m_transcript);
    m_transcript->scrollToBottom();

    if (assistant.proposal() != m_shown) {
        m_shown = assistant.proposal();
        m_actions->clear();
        for (const CheckedAction &checked : m_shown) {
            auto *item = new QListWidgetItem(m_actions);
            if (checked.refusal) {
                item->setText(plain(checked.description) + QStringLiteral(" — ") + plain(*checked.refusal));
                item->setFlags(Qt::ItemIsEnabled);
                item->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
            } else {
                item->setText(plain(checked.description));
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Checked);
            }
        }
        if (m_actions->count() > 0)
            m_actions->setCurrentRow(0);
    }
    m_proposalBox->setVisible(!m_shown.empty());
    m_confirm->setEnabled(!busy);
    m_stop->setVisible(busy);
    m_request->setReadOnly(busy);
    m_clear->setEnabled(!busy && !entries.empty());
    refreshAvailability();
}

void TaskAssistantView::send()
{
    if (!m_send->isEnabled())
        return;
    const std::string request = m_request->text().trimmed().toStdString();
    m_request->clear();
    m_model.taskAssistant().send(m_model, request);
}

void TaskAssistantView::confirm()
{
    std::vector<std::size_t> selected;
    for (int row = 0; row < m_actions->count(); ++row) {
        const QListWidgetItem *item = m_actions->item(row);
        if ((item->flags() & Qt::ItemIsUserCheckable) && item->checkState() == Qt::Checked)
            selected.push_back(std::size_t(row));
    }
    m_model.taskAssistant().confirm(m_model, std::move(selected));
}

void TaskAssistantView::clearHistory()
{
    const auto answer = QMessageBox::question(this, QStringLiteral("Clear history?"),
                                              QStringLiteral("The assistant’s conversation is removed from this "
                                                             "computer."),
                                              QMessageBox::Cancel | QMessageBox::Ok, QMessageBox::Cancel);
    if (answer == QMessageBox::Ok)
        m_model.taskAssistant().clearHistory();
}

} // namespace quillmere::assistant

#include "moc_TaskAssistantView.cpp"
