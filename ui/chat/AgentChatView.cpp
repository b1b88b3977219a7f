#include "ui/chat/AgentChatView.h"

#include "model/AgentChat.h"
#include "model/WorkspaceModel.h"
#include "ui/task/MarkdownPlanPreview.h"
#include "ui/theme/AgentThinkingText.h"
#include "ui/theme/ChatTranscript.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere::chat {

namespace {

// Words the agent or the user wrote are shown as text, never as markup.
QLabel *plainLabel(const std::string &text, QWidget *parent)
{
    auto *label = new QLabel(QString::fromStdString(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

void ChatMessageField::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        emit sendRequested();
        return;
    }
    if (enter) {
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

AgentChatView::AgentChatView(WorkspaceModel &model, bool embedded, QWidget *parent)
    : QWidget(parent), m_model(model), m_embedded(embedded)
{
    setObjectName(QStringLiteral("agentChatView"));
    if (!embedded)
        setMinimumSize(520, 420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(embedded ? 12 : 28, embedded ? 12 : 24, embedded ? 12 : 28, embedded ? 12 : 20);
    column->setSpacing(10);

    if (!embedded) {
        auto *title = new QLabel(QStringLiteral("Ask my agent"), this);
        title->setObjectName(QStringLiteral("agentChatTitle"));
        title->setFont(theme::textFont(theme::TextStyle::title1, QFont::Bold));
        column->addWidget(title);
    }

    // The agent's replies are Markdown, shown as formatted text without
    // running anything; links open only web and mail addresses.
    m_transcript = new theme::ChatTranscript(
        QStringLiteral("agentChat"),
        QStringLiteral("Ask about your projects and tasks, or ask your agent to change them."),
        [](const std::string &text, QWidget *parent) -> QWidget * {
            return new task::MarkdownPlanPreview(QString::fromStdString(text), true, 8, parent);
        },
        this);
    column->addWidget(m_transcript, 1);

    m_thinking = new theme::AgentThinkingText(QStringLiteral("Thinking…"), {}, this);
    m_thinking->setObjectName(QStringLiteral("agentChatThinking"));
    column->addWidget(m_thinking);

    m_unavailable = plainLabel("Connect an agent in Settings to ask your agent.", this);
    m_unavailable->setObjectName(QStringLiteral("agentChatUnavailable"));
    m_unavailable->setStyleSheet(QStringLiteral("color: %1").arg(theme::paletteOf(this).muted().name()));
    column->addWidget(m_unavailable);

    m_field = new ChatMessageField(this);
    m_field->setObjectName(QStringLiteral("agentChatField"));
    m_field->setAccessibleName(QStringLiteral("Message"));
    m_field->setPlaceholderText(QStringLiteral("Ask your agent about your projects and tasks"));
    m_field->setTabChangesFocus(true);
    m_field->setFixedHeight(72);
    theme::ringWhileFocused(m_field, m_field, 4);
    column->addWidget(m_field);

    auto *actions = new QHBoxLayout;
    m_clear = new QPushButton(QStringLiteral("Clear history"), this);
    m_clear->setObjectName(QStringLiteral("agentChatClear"));
    actions->addWidget(m_clear);
    actions->addStretch(1);
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setObjectName(QStringLiteral("agentChatStop"));
    actions->addWidget(m_stop);
    if (!embedded) {
        auto *close = new QPushButton(QStringLiteral("Close"), this);
        close->setObjectName(QStringLiteral("agentChatClose"));
        connect(close, &QPushButton::clicked, this, [this] { m_model.window().setSheet(std::nullopt); });
        actions->addWidget(close);
    }
    m_send = new QPushButton(QStringLiteral("Send"), this);
    m_send->setObjectName(QStringLiteral("agentChatSend"));
    m_send->setDefault(false);
    actions->addWidget(m_send);
    column->addLayout(actions);

    AgentChat &chat = m_model.agentChat();
    connect(m_field, &ChatMessageField::sendRequested, this, &AgentChatView::send);
    connect(m_field, &QPlainTextEdit::textChanged, this, &AgentChatView::followBusy);
    connect(m_send, &QPushButton::clicked, this, &AgentChatView::send);
    connect(m_stop, &QPushButton::clicked, &chat, &AgentChat::cancel);
    connect(m_clear, &QPushButton::clicked, this, &AgentChatView::clearHistory);
    connect(&chat, &AgentChat::entriesChanged, this, &AgentChatView::entriesChanged);
    connect(&chat, &AgentChat::entriesChanged, this, &AgentChatView::followBusy);
    connect(&chat, &AgentChat::busyChanged, this, &AgentChatView::followBusy);
    // The sheet closes when the connection stops being ready; the Ask tab
    // stays, so it says why it cannot send.
    connect(&m_model.store(), &WorkspaceStore::workspaceChanged, this, &AgentChatView::followBusy);
    connect(&m_model.store(), &WorkspaceStore::connectionChanged, this, &AgentChatView::followBusy);
    entriesChanged();
    followBusy();
    setFocusProxy(m_field);
}

void AgentChatView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Typing starts in the sheet's field; the Ask tab leaves the focus where
    // it was, so the task screen's shortcuts keep working from the composer.
    if (!m_embedded)
        QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });
}

const std::vector<QWidget *> &AgentChatView::rows() const
{
    return m_transcript->rowWidgets();
}

void AgentChatView::entriesChanged()
{
    using Kind = AgentChat::Entry::Kind;
    using Row = theme::ChatTranscript::Row;
    std::vector<Row> rows;
    for (const AgentChat::Entry &entry : m_model.agentChat().entries()) {
        const Row::Kind kind = entry.kind == Kind::user        ? Row::Kind::user
                               : entry.kind == Kind::assistant ? Row::Kind::reply
                               : entry.kind == Kind::activity  ? Row::Kind::activity
                                                               : Row::Kind::failure;
        rows.push_back(Row{.kind = kind, .text = entry.text});
    }
    m_transcript->setRows(rows);
}

void AgentChatView::followBusy()
{
    const bool busy = m_model.agentChat().busy();
    const bool ready = m_model.store().agentConnectionReady();
    m_thinking->setVisible(busy);
    m_stop->setVisible(busy);
    m_unavailable->setVisible(!ready);
    // Read-only rather than disabled: a half-typed message is kept, and the
    // focus is not thrown out of the pane.
    m_field->setReadOnly(!ready);
    m_send->setEnabled(ready && !busy && !m_field->toPlainText().trimmed().isEmpty());
    m_clear->setEnabled(!m_model.agentChat().entries().empty() || busy);
}

void AgentChatView::send()
{
    const QString text = m_field->toPlainText();
    if (!m_model.store().agentConnectionReady() || m_model.agentChat().busy() || text.trimmed().isEmpty())
        return;
    m_field->clear();
    m_model.agentChat().send(text.toStdString(), m_model.boardId());
}

// The app's alert, as the others: no stock symbol, in the window's theme;
// Return and Escape keep the history.
void AgentChatView::clearHistory()
{
    auto *alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Clear the chat history?"),
                                  QStringLiteral("Every message of this chat is removed from this computer."),
                                  QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("agentChatClearAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *clear = alert->addButton(QStringLiteral("Clear history"), QMessageBox::DestructiveRole);
    QPushButton *cancel = alert->addButton(QMessageBox::Cancel);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    connect(clear, &QPushButton::clicked, this, [this] { m_model.agentChat().clear(); });
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

} // namespace quillmere::chat

#include "moc_AgentChatView.cpp"
