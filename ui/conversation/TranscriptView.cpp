#include "ui/conversation/TranscriptView.h"

#include "model/WorkspaceModel.h"
#include "ui/conversation/TranscriptRows.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere {

TranscriptView::TranscriptView(TaskConversationController &thread, QWidget *parent)
    : QScrollArea(parent), m_thread(thread), m_content(new QWidget), m_column(new QVBoxLayout(m_content)),
      m_earlier(new QPushButton(QStringLiteral("↑ Earlier messages"), m_content)), m_empty(new QWidget(m_content)),
      m_latest(new QPushButton(QStringLiteral("↓ Latest"), this))
{
    setObjectName(QStringLiteral("taskTranscript"));
    setAccessibleName(QStringLiteral("Conversation"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column->setContentsMargins(24, 18, 24, 19);
    m_column->setSpacing(3);
    setGlassAction(m_earlier, GlassAction{.prominent = false, .height = 26, .cornerRadius = {},
                                          .usesAccentOutline = false, .destructive = false});
    m_column->addWidget(m_earlier, 0, Qt::AlignHCenter);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 22, 0, 22);
    empty->setSpacing(7);
    auto *title = new QLabel(QStringLiteral("Start a conversation"), m_empty);
    title->setFont(uiFont(20, QFont::DemiBold));
    auto *note = new QLabel(QStringLiteral("Send this task and its plan to the selected agent."), m_empty);
    note->setForegroundRole(QPalette::PlaceholderText);
    empty->addWidget(title);
    empty->addWidget(note);
    m_column->addWidget(m_empty);
    m_column->addStretch(1);
    setWidget(m_content);
    m_content->setMaximumWidth(760 + 48);

    setGlassAction(m_latest, GlassAction{.prominent = false, .height = 26, .cornerRadius = {},
                                         .usesAccentOutline = false, .destructive = false});
    m_latest->setObjectName(QStringLiteral("transcriptLatest"));
    m_latest->setAccessibleName(QStringLiteral("Latest"));
    m_latest->hide();
    connect(m_latest, &QPushButton::clicked, this, [this] {
        m_follow.followsLatest = true;
        jumpToLatest();
        placeLatest();
    });
    connect(m_earlier, &QPushButton::clicked, this, [this] {
        if (const auto cursor = m_thread.state().previous)
            m_thread.loadEarlier(*cursor);
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TranscriptView::scrolled);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &TranscriptView::scrolled);
    update();
}

int TranscriptView::builtRowCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const auto &r) { return r.second->isBuilt(); }));
}

void TranscriptView::update()
{
    const ThreadState &s = m_thread.state();
    m_earlier->setVisible(s.previous.has_value());
    m_earlier->setEnabled(!s.loadingEarlier);
    updateRows();
    updateRequest();
    m_empty->setVisible(m_rows.empty() && !m_thread.pendingRequest() && !m_thread.latestRun());

    if (s.hasLoadedConversation && !m_wasLoaded && isVisible()) {
        m_follow.followsLatest = true;
        QTimer::singleShot(0, this, &TranscriptView::jumpToLatest);
    }
    m_wasLoaded = s.hasLoadedConversation;
    if (s.requestJump != m_seenJump) {
        m_seenJump = s.requestJump;
        // Raised while hidden (the Activity tab): honoured when shown again.
        if (isVisible())
            QTimer::singleShot(0, this, [this] {
                m_follow.followsLatest = true;
                jumpToLatest();
            });
        else
            m_jumpWhenShown = true;
    }
    placeLatest();
}

void TranscriptView::updateRows()
{
    const auto &entries = m_thread.entries();
    TranscriptRow::Actions actions{
        .withdraw = [this](const std::string &id) { m_thread.withdraw(id); },
        .latestRun = [this] { return m_thread.latestRun(); },
    };
    std::map<std::string, TranscriptRow *> kept;
    int index = 1; // after "Earlier messages"
    for (const auto &entry : entries) {
        const std::string id = entry.id();
        TranscriptRow *row = nullptr;
        if (const auto it = m_rows.find(id); it != m_rows.end()) {
            row = it->second;
            m_rows.erase(it);
            row->setEntry(entry);
        } else {
            row = new TranscriptRow(entry, actions, m_content);
        }
        if (m_column->indexOf(row) != index) {
            m_column->removeWidget(row);
            m_column->insertWidget(index, row);
        }
        ++index;
        kept.emplace(id, row);
    }
    for (auto &[id, row] : m_rows)
        row->deleteLater();
    m_rows = std::move(kept);
}

void TranscriptView::updateRequest()
{
    // The text being sent.
    const auto *pending = m_thread.pendingRequest();
    const std::string sendingKey =
        pending ? pending->key() + (pending->retryError ? ":failed" : ":sending") : std::string();
    if (sendingKey != m_sendingKey) {
        m_sendingKey = sendingKey;
        delete m_sending;
        m_sending = nullptr;
        if (pending) {
            m_sending = userMessage(QString::fromStdString(pending->text),
                                    pending->retryError ? QStringLiteral("Delivery unconfirmed")
                                                        : QStringLiteral("Saving…"),
                                    m_content);
            m_column->insertWidget(m_column->count() - 1, m_sending);
        }
    }
    // The pending request's card, kept while it is the same run and request,
    // so the choices made in it survive refreshes.
    const AgentRun *run = m_thread.latestRun();
    const bool asks = isActive(run) && run->approval;
    const std::string key = asks ? run->id + ":" + run->approval->id : std::string();
    if (key == m_requestKey)
        return;
    m_requestKey = key;
    delete m_request;
    m_request = nullptr;
    m_questionCard = nullptr;
    if (!asks)
        return;
    if (run->approval->questions) {
        auto *card = new AgentQuestionCard(*run->approval->questions, m_content);
        const std::string runId = run->id, approvalId = run->approval->id;
        connect(card, &AgentQuestionCard::respond, this, [this, runId, approvalId](const auto &answers) {
            m_thread.answerQuestions(runId, approvalId, answers);
        });
        connect(card, &AgentQuestionCard::dismiss, this, [this] { m_thread.answerApproval(false); });
        m_questionCard = card;
        m_request = card;
    } else {
        auto *card = new ApprovalCard(*run->approval, m_content);
        connect(card, &ApprovalCard::answer, this, [this](bool allow) { m_thread.answerApproval(allow); });
        m_request = card;
    }
    m_column->insertWidget(m_column->count() - 1, m_request);
}

void TranscriptView::scrolled()
{
    const QScrollBar *bar = verticalScrollBar();
    const FollowStep step = follow(m_follow, bar->value(), bar->maximum(), m_thread.state().hasLoadedConversation);
    m_follow = step.state;
    if (step.jump)
        jumpToLatest();
    placeLatest();
}

void TranscriptView::jumpToLatest()
{
    // The rows at the end are the ones the jump reveals: build them first so
    // the maximum is their real height.
    int built = 0;
    for (auto it = m_rows.rbegin(); it != m_rows.rend() && built < 30; ++it, ++built)
        it->second->build();
    m_content->adjustSize();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    m_follow.lastValue = verticalScrollBar()->value();
}

void TranscriptView::placeLatest()
{
    const bool shows = m_thread.state().hasLoadedConversation && !m_follow.followsLatest;
    m_latest->setVisible(shows);
    if (shows) {
        const QSize size = m_latest->sizeHint();
        m_latest->setGeometry(width() - size.width() - 14 - verticalScrollBar()->width(),
                              height() - size.height() - 14, size.width(), size.height());
        m_latest->raise();
    }
}

void TranscriptView::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // Back from the Activity tab: land at the bottom, and honour a jump
    // asked for meanwhile.
    if (m_thread.state().hasLoadedConversation || m_jumpWhenShown) {
        m_jumpWhenShown = false;
        QTimer::singleShot(0, this, [this] {
            m_follow.followsLatest = true;
            jumpToLatest();
        });
    }
}

void TranscriptView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    placeLatest();
}

} // namespace quillmere
