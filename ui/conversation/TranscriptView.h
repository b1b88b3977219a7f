#pragma once

#include "ui/conversation/logic/TranscriptFollowing.h"

#include <QScrollArea>

#include <map>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillmere {

class AgentQuestionCard;
class TaskConversationController;
class TranscriptRow;

// The scrolling middle of the thread: the time line as rows keyed by entry
// id (paging and refreshes keep the rows they already have, and a row builds
// its content only near the viewport), the text being sent, the pending
// request's card, "Earlier messages" and "Latest".
class TranscriptView : public QScrollArea
{
    Q_OBJECT

public:
    explicit TranscriptView(TaskConversationController &thread, QWidget *parent = nullptr);

    void update();
    bool followsLatest() const { return m_follow.followsLatest; }
    int rowCount() const { return int(m_rows.size()); }
    int builtRowCount() const;
    QPushButton *latestButton() const { return m_latest; }
    AgentQuestionCard *questionCard() const { return m_questionCard; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateRows();
    void updateRequest();
    void scrolled();
    void jumpToLatest();
    void placeLatest();

    TaskConversationController &m_thread;
    QWidget *m_content;
    QVBoxLayout *m_column;
    QPushButton *m_earlier;
    QWidget *m_empty;
    QWidget *m_sending = nullptr;
    QWidget *m_request = nullptr;
    AgentQuestionCard *m_questionCard = nullptr;
    std::string m_requestKey;
    std::string m_sendingKey;
    QPushButton *m_latest;
    std::map<std::string, TranscriptRow *> m_rows;
    FollowState m_follow;
    int m_seenJump = 0;
    bool m_jumpWhenShown = false;
    bool m_wasLoaded = false;
};

} // namespace quillmere
