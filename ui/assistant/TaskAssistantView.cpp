#include "ui/assistant/TaskAssistantView.h"

#include "model/TaskAssistant.h"
#include "model/WorkspaceModel.h"
#include "ui/theme/AgentThinkingText.h"
#include "ui/theme/ChatTranscript.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/core/ShownText.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace quillmere::assistant {

using namespace theme;

namespace {

constexpr int kAvailabilityRefreshMs = 2000;

QString plain(const std::string &text)
{
    return theme::shownText(text);
}

// The request field as the app's other text fields are: frameless on a
// rounded surface in the theme, ringed while it has the keyboard.
QWidget *requestSurface(QLineEdit *field, QWidget *parent)
{
    constexpr qreal kRadius = 9;
    field->setFrame(false);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    field->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *surface = new theme::SurfaceFrame(kRadius, parent);
    surface->setObjectName(QStringLiteral("assistantRequestSurface"));
    auto *layout = new QHBoxLayout(surface);
    layout->setContentsMargins(11, 0, 11, 0);
    layout->addWidget(field);
    surface->setFixedHeight(35);
    theme::ringWhileFocused(surface, field, kRadius);
    return surface;
}

} // namespace

TaskAssistantView::TaskAssistantView(WorkspaceModel &model, QWidget *parent)
    : QWidget(parent), m_model(model),
      m_unavailable(new RoleLabel(QString(), theme::TextStyle::footnote, RoleLabel::Role::muted, this)),
      m_transcript(new theme::ChatTranscript(
          QStringLiteral("assistant"), QStringLiteral("Ask for a new task, a new project or changes to your tasks."),
          {}, this)),
      m_thinking(new theme::AgentThinkingText(QStringLiteral("Thinking…"), {}, this)), m_request(new QLineEdit(this)),
      m_send(new QPushButton(QStringLiteral("Send"), this)), m_stop(new QPushButton(QStringLiteral("Stop"), this)),
      m_clear(new QPushButton(QStringLiteral("Clear history"), this)), m_proposalBox(new QWidget(this)),
      m_actions(nullptr), m_confirm(new QPushButton(QStringLiteral("Confirm"), m_proposalBox)),
      m_discard(new QPushButton(QStringLiteral("Discard"), m_proposalBox)), m_availability(new QTimer(this))
{
    setObjectName(QStringLiteral("assistantPage"));
    m_unavailable->setObjectName(QStringLiteral("assistantUnavailable"));
    m_unavailable->setWordWrap(true);
    m_transcript->setAccessibleName(QStringLiteral("Conversation"));
    m_thinking->setObjectName(QStringLiteral("assistantThinking"));
    m_request->setObjectName(QStringLiteral("assistantRequest"));
    m_request->setMaxLength(TaskAssistant::kRequestLimit);
    m_request->setPlaceholderText(QStringLiteral("Ask for a new task, a new project or changes to your tasks"));
    m_request->setAccessibleName(QStringLiteral("Request"));
    m_send->setObjectName(QStringLiteral("assistantSend"));
    m_stop->setObjectName(QStringLiteral("assistantStop"));
    m_clear->setObjectName(QStringLiteral("assistantClear"));
    m_confirm->setObjectName(QStringLiteral("assistantConfirm"));
    m_discard->setObjectName(QStringLiteral("assistantDiscard"));
    theme::glassPrimary(m_confirm);

    auto *proposal = new QVBoxLayout(m_proposalBox);
    proposal->setContentsMargins(0, 0, 0, 0);
    proposal->setSpacing(8);
    auto *title = new RoleLabel(QStringLiteral("Planned changes"), theme::TextStyle::headline, RoleLabel::Role::text,
                                m_proposalBox);
    title->setAccessibleDescription(QStringLiteral("heading"));
    proposal->addWidget(title);
    auto *list = new theme::SurfaceFrame(8, m_proposalBox);
    list->setObjectName(QStringLiteral("assistantActions"));
    list->setAccessibleName(QStringLiteral("Planned changes"));
    m_actions = new QVBoxLayout(list);
    m_actions->setContentsMargins(12, 8, 12, 8);
    m_actions->setSpacing(6);
    proposal->addWidget(list);
    auto *decide = new QHBoxLayout;
    decide->addStretch(1);
    decide->addWidget(m_discard);
    decide->addWidget(m_confirm);
    proposal->addLayout(decide);

    auto *input = new QHBoxLayout;
    input->addWidget(requestSurface(m_request, this), 1);
    input->addWidget(m_send);
    input->addWidget(m_stop);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 20);
    layout->setSpacing(10);
    auto *top = new QHBoxLayout;
    auto *heading =
        new RoleLabel(QStringLiteral("Ask Quillmere"), TextStyle::title1, RoleLabel::Role::text, this, QFont::DemiBold);
    heading->setObjectName(QStringLiteral("assistantTitle"));
    heading->setFont(theme::paletteOf(this).display(TextStyle::title1, QFont::DemiBold));
    heading->setAccessibleDescription(QStringLiteral("heading"));
    top->addWidget(heading);
    top->addStretch(1);
    top->addWidget(m_clear);
    layout->addLayout(top);
    layout->addWidget(m_unavailable);
    layout->addWidget(m_transcript, 3);
    layout->addWidget(m_thinking);
    layout->addWidget(m_proposalBox);
    layout->addLayout(input);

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

    std::vector<theme::ChatTranscript::Row> rows;
    for (const AssistantEntry &entry : assistant.entries())
        rows.push_back({.kind = entry.role == AssistantEntry::Role::user ? theme::ChatTranscript::Row::Kind::user
                                                                         : theme::ChatTranscript::Row::Kind::reply,
                        .text = entry.text});
    m_transcript->setRows(rows);
    m_thinking->setVisible(busy);

    if (assistant.proposal() != m_shown) {
        m_shown = assistant.proposal();
        showProposal();
    }
    // The changes confirmed or discarded with the keyboard in them: it goes
    // back to the request field, not to the window's first control.
    if (m_shown.empty() && m_proposalBox->isAncestorOf(QApplication::focusWidget()))
        m_request->setFocus(Qt::OtherFocusReason);
    m_proposalBox->setVisible(!m_shown.empty());
    m_confirm->setEnabled(!busy);
    m_stop->setVisible(busy);
    m_request->setReadOnly(busy);
    m_clear->setEnabled(!busy && !assistant.entries().empty());
    refreshAvailability();
}

// One row per change: a box to tick, its description beside it, and for a
// change the workspace refuses, why, under a box that stays off.
void TaskAssistantView::showProposal()
{
    // A row with the keyboard in it is replaced: the row in its place, else
    // the last one, takes it.
    const auto focused = std::find(m_boxes.begin(), m_boxes.end(), QApplication::focusWidget());
    const std::optional<std::size_t> focusedRow =
        focused == m_boxes.end() ? std::nullopt : std::optional(std::size_t(focused - m_boxes.begin()));
    for (QCheckBox *box : m_boxes)
        box->deleteLater();
    while (QLayoutItem *item = m_actions->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_boxes.clear();
    QWidget *list = m_actions->parentWidget();
    QWidget *previous = m_stop;
    for (const CheckedAction &checked : m_shown) {
        auto *box = new QCheckBox(theme::shownButtonText(checked.description), list);
        box->setObjectName(QStringLiteral("assistantAction"));
        box->setChecked(!checked.refusal);
        box->setEnabled(!checked.refusal);
        m_actions->addWidget(box);
        if (checked.refusal) {
            auto *why = new RoleLabel(theme::shownText(*checked.refusal), theme::TextStyle::caption,
                                      RoleLabel::Role::muted, list);
            why->setTextFormat(Qt::PlainText);
            why->setWordWrap(true);
            why->setContentsMargins(24, 0, 0, 0);
            box->setAccessibleDescription(why->text());
            m_actions->addWidget(why);
        }
        m_boxes.push_back(box);
        setTabOrder(previous, box);
        previous = box;
    }
    setTabOrder(previous, m_discard);
    setTabOrder(m_discard, m_confirm);
    if (focusedRow && !m_boxes.empty()) {
        QCheckBox *next = m_boxes[std::min(*focusedRow, m_boxes.size() - 1)];
        (next->isEnabled() ? static_cast<QWidget *>(next) : m_confirm)->setFocus(Qt::OtherFocusReason);
    }
}

void TaskAssistantView::send()
{
    if (!m_send->isEnabled())
        return;
    const std::string request = m_request->text().trimmed().toStdString();
    m_request->clear();
    m_model.taskAssistant().send(request, m_model.boardId());
}

void TaskAssistantView::confirm()
{
    std::vector<std::size_t> selected;
    for (std::size_t row = 0; row < m_boxes.size(); ++row)
        if (m_boxes[row]->isEnabled() && m_boxes[row]->isChecked())
            selected.push_back(row);
    m_model.taskAssistant().confirm(std::move(selected));
}

// The app's alert, as the others: no stock symbol, in the window's theme;
// Return and Escape keep the history.
void TaskAssistantView::clearHistory()
{
    auto *alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Clear history?"),
                                  QStringLiteral("The assistant’s conversation is removed from this computer."),
                                  QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("assistantClearAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *clear = alert->addButton(QStringLiteral("Clear history"), QMessageBox::DestructiveRole);
    QPushButton *cancel = alert->addButton(QMessageBox::Cancel);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    connect(clear, &QPushButton::clicked, &m_model.taskAssistant(), &TaskAssistant::clearHistory);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

} // namespace quillmere::assistant

#include "moc_TaskAssistantView.cpp"
