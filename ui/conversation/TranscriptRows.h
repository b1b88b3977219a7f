#pragma once

#include "service/records/AgentRun.h"
#include "ui/conversation/logic/ConversationTimeline.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillmere::task {
class MarkdownPlanPreview;
} // namespace quillmere::task

namespace quillmere::conversation {

// The header of an agent reply: its author and time as one element, with
// "Quote this reply" in its context menu and as its accessible action
// (offered only while `canQuote` holds).
class AgentReplyHeader : public QWidget
{
    Q_OBJECT

public:
    explicit AgentReplyHeader(QWidget *parent = nullptr);

    std::function<bool()> canQuote;
    std::function<void()> quote;

    static QString quoteAction();
};

// The label of a tool's or a helper agent's row, which opens the row's
// content: a chevron that turns as it opens, the row's symbol and its title,
// muted, all one button. Without a symbol (a card's details) the title reads
// in the text colour. Checked means open.
class ToolDisclosure : public QAbstractButton
{
    Q_OBJECT

public:
    ToolDisclosure(const QString &symbol, const QString &title, QWidget *parent = nullptr);

    const QString &symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};

// One transcript row, keyed by its entry id. The transcript makes rows only
// near its viewport and drops them again far from it, so what the user opened
// in a row (a tool's output) is kept by the transcript, through `expanded`.
class TranscriptRow : public QWidget
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void(const std::string &commentId)> withdraw;
        std::function<const AgentRun *()> latestRun;
        std::function<bool(const std::string &entryId)> isExpanded;
        std::function<void(const std::string &entryId, bool expanded)> setExpanded;
        // "Quote this reply" on an agent reply's header.
        std::function<bool()> canQuote;
        std::function<void(const ConversationEvent &reply)> quote;
        // "View advice" under a council result: whether it is offered now,
        // and opening the council run it names.
        std::function<bool(const ConversationEvent &reply)> offersAdvice;
        std::function<void(const std::string &runId)> viewAdvice;
    };

    TranscriptRow(ConversationEntry entry, Actions actions, QWidget *parent = nullptr);

    const ConversationEntry &entry() const { return m_entry; }
    // A new copy of the entry; a built row rebuilds only when it differs,
    // and a reply whose text alone changed (one being streamed) only renders
    // its text again.
    void setEntry(ConversationEntry entry);
    bool isBuilt() const { return m_built; }
    void build();
    // Gives the reply the width the row is about to be measured at: its
    // document is then laid out at that width first, not also at the width
    // a widget has before it is placed.
    void prepareWidth(int width);
    // An agent reply's header, where its quote popover is anchored.
    QWidget *replyHeader() const { return m_header; }
    // A council result's "View advice", when the row has one.
    QPushButton *adviceButton() const { return m_advice; }
    // Shows "View advice" while the thread offers it.
    void updateAdvice();

private:
    void clear();
    void buildEvent(const ConversationEvent &event);
    void buildComment(const WorkComment &comment);
    QWidget *disclosure(const QString &title, const QString &symbol, QWidget *content);

    ConversationEntry m_entry;
    Actions m_actions;
    QVBoxLayout *m_layout;
    QWidget *m_header = nullptr;
    task::MarkdownPlanPreview *m_reply = nullptr;
    QPushButton *m_advice = nullptr;
    bool m_built = false;
};

// The card of a pending request that asks questions. Keeps the chosen
// options per question as its own state; "Send answer" is enabled once every
// question has a choice.
class AgentQuestionCard : public QWidget
{
    Q_OBJECT

public:
    using Answers = std::map<std::string, std::vector<std::string>>;

    AgentQuestionCard(std::vector<AgentRun::Approval::Question> questions, QWidget *parent = nullptr);

    const Answers &chosen() const { return m_chosen; }
    void choose(const std::string &question, const std::string &option);

signals:
    void respond(const AgentQuestionCard::Answers &answers);
    void dismiss();

private:
    void updateSend();

    std::vector<AgentRun::Approval::Question> m_questions;
    Answers m_chosen; // each list kept sorted
    std::map<std::string, std::vector<QPushButton *>> m_buttons;
    QPushButton *m_send;
};

// The card of a pending permission request: "Deny", and "Allow once" when it
// may be approved.
class ApprovalCard : public QWidget
{
    Q_OBJECT

public:
    explicit ApprovalCard(const AgentRun::Approval &approval, QWidget *parent = nullptr);

signals:
    void answer(bool allow);
};

// "Saving…" or "Delivery unconfirmed" under the text being sent.
QWidget *userMessage(const QString &text, const QString &detail, QWidget *parent);

} // namespace quillmere::conversation
