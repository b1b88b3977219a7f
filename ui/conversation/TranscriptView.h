#pragma once

#include "ui/conversation/logic/TranscriptFollowing.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QFrame;
class QPushButton;

namespace quillmere::conversation {

class AgentQuestionCard;
struct ConversationEntry;
struct EntriesChange;
class TaskConversationController;
class ThreadSheets;
class TranscriptRow;
class TranscriptScrollBar;

// The scrolling middle of the thread: the time line as rows keyed by entry
// id, the text being sent, the pending request's card, "Earlier messages" and
// "Latest". A conversation can hold tens of thousands of entries, so only the
// rows near the viewport exist as widgets: the others are a height (measured
// once built, estimated before) in a running sum. Paging and refreshes keep
// the rows that exist, and the row under the top of the view stays put when
// rows above it are measured or prepended. Entries added at the end or
// replaced in place cost the rows they touch, not the conversation's length.
class TranscriptView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    TranscriptView(TaskConversationController &thread, const ThreadSheets &sheets, QWidget *parent = nullptr);
    ~TranscriptView() override;

    // Brings the rows, the request, the quote and the placeholders to the
    // thread's state.
    void showThreadState();
    bool followsLatest() const { return m_follow.followsLatest; }
    int rowCount() const { return int(m_heights.size()); }
    // Rows that exist as widgets now.
    int builtRowCount() const { return int(m_live.size()); }
    TranscriptRow *row(const std::string &entryId) const;
    // Where an entry's row starts, in content coordinates; −1 when unknown.
    int rowTop(const std::string &entryId) const;
    QPushButton *latestButton() const { return m_latest; }
    // The open quote popover of an agent reply, if any.
    QFrame *quotePopover() const { return m_quotePopover; }
    AgentQuestionCard *questionCard() const { return m_questionCard; }
    // A strip at the foot of the view that the rows end above, for a card
    // laid over the view's corner: the rows scroll clear of it and the
    // newest comes into view above it. 0 gives the view its whole height.
    void setBottomClearance(int height);
    int bottomClearance() const { return viewportMargins().bottom(); }

    // Rows are built within this many pixels above and below the viewport,
    // and dropped past twice that.
    static constexpr int kOverscan = 600;

signals:
    // The pending request's card had the keyboard and went away with no
    // request after it: the keyboard goes on to the composer.
    void requestLeftFocus();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Live
    {
        TranscriptRow *row = nullptr;
        int measuredWidth = -1; // −1: to measure again
    };
    struct Measured
    {
        int width = 0;
        int height = 0;
    };
    struct Anchor
    {
        std::string id;
        int offset = 0; // the view's top minus the row's top
    };

    // Brings the rows to the thread's time line: in place when it only grew
    // at the end or had entries replaced, from scratch otherwise.
    void showEntries(const EntriesChange &change);
    void syncEntries();
    bool applyEntries(const EntriesChange &change);
    void rebuildEntries();
    void setHeight(std::size_t row, int height);
    void updateRequest();
    void passRequestFocus();
    void updateQuote();
    // Measures and places the rows near the viewport. `keep` is the row to
    // hold in place (by default the one under the top of the view); with
    // `pinToBottom` the view ends at the newest content instead.
    void relayout(std::optional<Anchor> keep = std::nullopt, bool pinToBottom = false);
    void computeTops();
    bool materialise(int from, int to);
    void place();
    void release(int from, int to);
    void chainFocus();
    std::optional<Anchor> anchor() const;
    int indexAt(int y) const;
    int columnWidth() const;
    int columnLeft() const;
    int estimate(const ConversationEntry &entry) const;
    TranscriptRow *makeRow(const ConversationEntry &entry);
    void scrolled();
    void jumpToLatest();
    void placeLatest();
    void scheduleRelayout();

    TaskConversationController &m_thread;
    const ThreadSheets &m_sheets;
    QPushButton *m_earlier;
    QWidget *m_empty;
    QWidget *m_sending = nullptr;
    QWidget *m_request = nullptr;
    AgentQuestionCard *m_questionCard = nullptr;
    std::string m_requestKey;
    // The card that went had the keyboard: the next one takes it once placed.
    bool m_requestHadFocus = false;
    std::string m_sendingKey;
    QPushButton *m_latest;
    TranscriptScrollBar *m_bar;
    QPointer<QFrame> m_quotePopover;
    std::string m_quoteId;

    // Parallel to the controller's entries.
    int m_entriesVersion = -1;
    std::vector<std::string> m_ids;
    std::unordered_map<std::string, int> m_index;
    std::vector<int> m_heights;
    std::vector<int> m_tops; // of each row; the last one is the end of the rows
    std::size_t m_topsFrom = 0; // the first row whose top is to be worked out again
    struct Extra
    {
        QWidget *widget;
        int top;
        int height;
        bool fullWidth;
    };
    std::vector<Extra> m_extras; // "Earlier messages", the empty state, the text being sent, the card
    bool m_showsEarlier = false;
    bool m_showsEmpty = false;
    int m_rowsTop = 0;       // below "Earlier messages" and the empty state
    int m_contentHeight = 0;
    int m_width = 0;         // of the column, that m_heights are measured at
    std::optional<int> m_placedValue; // the scroll position the widgets were last placed at

    std::unordered_map<std::string, Live> m_live;
    std::unordered_map<std::string, Measured> m_measured;
    std::set<std::string> m_expanded;
    std::vector<QWidget *> m_focusChain;

    FollowState m_follow;
    int m_seenJump = 0;
    bool m_jumpWhenShown = false;
    bool m_wasLoaded = false;
    bool m_inLayout = false;
    bool m_relayoutPosted = false;
};

} // namespace quillmere::conversation
