#include "ui/conversation/TranscriptView.h"

#include "model/WorkspaceModel.h"
#include "ui/conversation/ThreadSheets.h"
#include "ui/conversation/TranscriptRows.h"
#include "ui/conversation/logic/ConversationRules.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace quillmere::conversation {

using namespace theme;

namespace {

constexpr int kMaxColumn = 760 + 48;
constexpr int kColumnInset = 24;
constexpr int kTop = 18;
constexpr int kSpacing = 3;
constexpr int kLatestAnchor = 19;

int heightAt(const QWidget *widget, int width)
{
    const int h = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
    return h >= 0 ? h : widget->sizeHint().height();
}

// How many lines a text takes at about `perLine` characters a line.
int lineCount(const std::string &text, int perLine)
{
    int lines = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines += 1 + int(end - start) / perLine;
        start = end + 1;
    }
    return lines;
}

} // namespace

// A bar that paints again only when what it shows changes. An event at the
// end of a long conversation moves its range or value by less than a pixel's
// worth of thumb: the same picture, not worth a paint of the bar and of the
// widgets under it. Within a batch (a layout that sets the range and then
// the value) only the picture it ends with counts.
class TranscriptScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

    void beginBatch() { ++m_batch; }
    void endBatch()
    {
        if (--m_batch == 0 && std::exchange(m_changed, false))
            repaintIfChanged();
    }

protected:
    void sliderChange(SliderChange) override
    {
        if (m_batch > 0)
            m_changed = true;
        else
            repaintIfChanged();
    }
    void paintEvent(QPaintEvent *event) override
    {
        m_painted = shown();
        QScrollBar::paintEvent(event);
    }

private:
    // What a style draws of the value: the thumb, and whether the ends are
    // reached (the arrows of some styles grey out there).
    struct Shown
    {
        QRect thumb;
        bool atMinimum = false;
        bool atMaximum = false;
        friend bool operator==(const Shown &, const Shown &) = default;
    };
    Shown shown() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return Shown{.thumb = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                     .atMinimum = value() == minimum(),
                     .atMaximum = value() == maximum()};
    }
    void repaintIfChanged()
    {
        if (!m_painted || *m_painted != shown())
            update();
    }

    std::optional<Shown> m_painted;
    int m_batch = 0;
    bool m_changed = false;
};

TranscriptView::TranscriptView(TaskConversationController &thread, const ThreadSheets &sheets, QWidget *parent)
    : QAbstractScrollArea(parent), m_thread(thread), m_sheets(sheets),
      m_earlier(new QPushButton(QStringLiteral("↑ Earlier messages"), viewport())), m_empty(new QWidget(viewport())),
      m_latest(new QPushButton(QStringLiteral("↓ Latest"), this)), m_bar(new TranscriptScrollBar(Qt::Vertical, this))
{
    setObjectName(QStringLiteral("taskTranscript"));
    setAccessibleName(QStringLiteral("Conversation"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(m_bar);
    // The app's capsule bar, as every other scrolling view has.
    verticalScrollBar()->setProperty(ThemedScrollView::kThemedProperty, true);
    viewport()->setBackgroundRole(QPalette::NoRole);
    m_earlier->setObjectName(QStringLiteral("transcriptEarlier"));
    m_earlier->setAccessibleName(QStringLiteral("Earlier messages"));
    setGlassAction(m_earlier, GlassAction{.prominent = false, .height = 26, .cornerRadius = {},
                                          .usesAccentOutline = false, .destructive = false});
    m_earlier->hide();
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 22, 0, 22);
    empty->setSpacing(7);
    auto *title = new QLabel(QStringLiteral("Start a conversation"), m_empty);
    title->setFont(textFont(TextStyle::emptyTitle, QFont::DemiBold));
    auto *note = new QLabel(QStringLiteral("Send this task and its plan to the selected agent."), m_empty);
    note->setForegroundRole(QPalette::PlaceholderText);
    note->setWordWrap(true);
    empty->addWidget(title);
    empty->addWidget(note);
    m_empty->hide();

    setGlassAction(m_latest, GlassAction{.prominent = false, .height = 26, .cornerRadius = {},
                                         .usesAccentOutline = false, .destructive = false});
    m_latest->setObjectName(QStringLiteral("transcriptLatest"));
    m_latest->setAccessibleName(QStringLiteral("Latest"));
    m_latest->hide();
    connect(m_latest, &QPushButton::clicked, this, [this] {
        jumpToLatest();
        placeLatest();
    });
    connect(m_earlier, &QPushButton::clicked, this, [this] {
        if (const auto cursor = m_thread.state().previous)
            m_thread.loadEarlier(*cursor);
    });
    connect(&m_thread, &TaskConversationController::entriesChanged, this, &TranscriptView::showEntries);
    showThreadState();
}

TranscriptView::~TranscriptView()
{
    // Going away is not the user dismissing the quote.
    if (m_quotePopover)
        m_quotePopover->removeEventFilter(this);
}

TranscriptRow *TranscriptView::row(const std::string &entryId) const
{
    const auto it = m_live.find(entryId);
    return it == m_live.end() ? nullptr : it->second.row;
}

int TranscriptView::rowTop(const std::string &entryId) const
{
    const auto it = m_index.find(entryId);
    return it == m_index.end() ? -1 : m_tops[std::size_t(it->second)];
}

void TranscriptView::showThreadState()
{
    const ThreadState &s = m_thread.state();
    // Taken before the rows change: a page prepended above keeps the view.
    const std::optional<Anchor> keep = anchor();
    m_showsEarlier = s.previous.has_value();
    m_earlier->setEnabled(!s.loadingEarlier);
    syncEntries();
    updateRequest();
    m_showsEmpty = m_ids.empty() && !m_thread.pendingRequest() && !m_thread.latestRun();
    // The agent options may arrive after the rows were built.
    for (auto &[id, live] : m_live)
        live.row->updateAdvice();
    relayout(keep);
    updateQuote();
    passRequestFocus();

    if (s.hasLoadedConversation && !m_wasLoaded && isVisible())
        jumpToLatest();
    m_wasLoaded = s.hasLoadedConversation;
    if (s.requestJump != m_seenJump) {
        m_seenJump = s.requestJump;
        // Raised while hidden (the Activity tab): honoured when shown again.
        if (isVisible())
            jumpToLatest();
        else
            m_jumpWhenShown = true;
    }
    placeLatest();
}

void TranscriptView::showEntries(const EntriesChange &change)
{
    // Taken before the rows change: a page prepended above keeps the view.
    const std::optional<Anchor> keep = anchor();
    if (m_entriesVersion != m_thread.entriesVersion()) {
        if (!applyEntries(change))
            rebuildEntries();
        m_entriesVersion = m_thread.entriesVersion();
    }
    m_showsEmpty = m_ids.empty() && !m_thread.pendingRequest() && !m_thread.latestRun();
    relayout(keep);
}

void TranscriptView::syncEntries()
{
    if (m_entriesVersion == m_thread.entriesVersion())
        return;
    if (!applyEntries(m_thread.entriesChange()))
        rebuildEntries();
    m_entriesVersion = m_thread.entriesVersion();
}

bool TranscriptView::applyEntries(const EntriesChange &change)
{
    if (change.reset || change.from != m_entriesVersion || change.to != m_thread.entriesVersion()
        || change.appendedFrom != m_ids.size())
        return false;
    const auto &entries = m_thread.entries();
    if (entries.size() < m_ids.size())
        return false;
    for (const std::size_t i : change.replaced)
        if (i >= m_ids.size() || entries[i].id() != m_ids[i])
            return false;
    // A replaced row that exists shows its new entry and is measured again
    // as it is laid out; one that does not keeps its height until built.
    for (const std::size_t i : change.replaced)
        if (const auto live = m_live.find(m_ids[i]);
            live != m_live.end() && !(live->second.row->entry() == entries[i])) {
            live->second.row->setEntry(entries[i]);
            live->second.measuredWidth = -1;
        }
    m_topsFrom = std::min(m_topsFrom, m_ids.size());
    for (std::size_t i = m_ids.size(); i < entries.size(); ++i) {
        std::string id = entries[i].id();
        const auto measured = m_measured.find(id);
        m_heights.push_back(measured != m_measured.end() ? measured->second.height : estimate(entries[i]));
        m_index.emplace(id, int(i));
        m_ids.push_back(std::move(id));
    }
    computeTops();
    return true;
}

void TranscriptView::rebuildEntries()
{
    const auto &entries = m_thread.entries();
    std::vector<std::string> ids;
    std::vector<int> heights;
    std::unordered_map<std::string, int> index;
    ids.reserve(entries.size());
    heights.reserve(entries.size());
    index.reserve(entries.size());
    for (const auto &entry : entries) {
        std::string id = entry.id();
        int height = 0;
        if (const auto live = m_live.find(id); live != m_live.end() && !(live->second.row->entry() == entry)) {
            live->second.row->setEntry(entry);
            live->second.measuredWidth = -1;
        }
        if (const auto old = m_index.find(id); old != m_index.end())
            height = m_heights[std::size_t(old->second)];
        else if (const auto measured = m_measured.find(id); measured != m_measured.end())
            height = measured->second.height;
        else
            height = estimate(entry);
        index.emplace(id, int(ids.size()));
        heights.push_back(height);
        ids.push_back(std::move(id));
    }
    for (auto it = m_live.begin(); it != m_live.end();) {
        if (index.contains(it->first)) {
            ++it;
            continue;
        }
        it->second.row->hide();
        it->second.row->deleteLater();
        it = m_live.erase(it);
    }
    m_ids = std::move(ids);
    m_heights = std::move(heights);
    m_index = std::move(index);
    m_topsFrom = 0;
    computeTops();
}

void TranscriptView::setHeight(std::size_t row, int height)
{
    m_heights[row] = height;
    m_topsFrom = std::min(m_topsFrom, row);
}

int TranscriptView::estimate(const ConversationEntry &entry) const
{
    // Before the first layout the column's width is unknown: its widest.
    const int width = m_width > 200 ? m_width : kMaxColumn - 2 * kColumnInset;
    const int perLine = width / 8;
    if (const auto *event = entry.event()) {
        if (event->kind == "message")
            return 20 + 17 + 7 + 20 * lineCount(event->text, perLine);
        return 27;
    }
    return 10 + 22 + 18 + 20 * lineCount(entry.comment()->text, perLine);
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
        if (pending)
            m_sending = userMessage(QString::fromStdString(pending->text),
                                    pending->retryError ? QStringLiteral("Delivery unconfirmed")
                                                        : QStringLiteral("Saving…"),
                                    viewport());
    }
    // The pending request's card, kept while it is the same run and request,
    // so the choices made in it survive refreshes.
    const AgentRun *run = m_thread.latestRun();
    const bool asks = isActive(run) && run->approval;
    const std::string key = asks ? run->id + ":" + run->approval->id : std::string();
    if (key == m_requestKey)
        return;
    m_requestKey = key;
    const QWidget *focus = QApplication::focusWidget();
    m_requestHadFocus = m_request && focus && (focus == m_request || m_request->isAncestorOf(focus));
    delete m_request;
    m_request = nullptr;
    m_questionCard = nullptr;
    if (!asks)
        return;
    if (run->approval->questions) {
        auto *card = new AgentQuestionCard(*run->approval->questions, viewport());
        const std::string runId = run->id, approvalId = run->approval->id;
        connect(card, &AgentQuestionCard::respond, this, [this, runId, approvalId](const auto &answers) {
            m_thread.answerQuestions(runId, approvalId, answers);
        });
        connect(card, &AgentQuestionCard::dismiss, this, [this] { m_thread.answerApproval(false); });
        m_questionCard = card;
        m_request = card;
    } else {
        auto *card = new ApprovalCard(*run->approval, viewport());
        connect(card, &ApprovalCard::answer, this, [this](bool allow) { m_thread.answerApproval(allow); });
        card->installEventFilter(this);
        m_request = card;
    }
}

// An answered request's card had the keyboard: the request after it takes
// it, at its first control, else the composer does. Never the window's
// first control, where the toolkit would put it.
void TranscriptView::passRequestFocus()
{
    if (!std::exchange(m_requestHadFocus, false))
        return;
    if (m_request) {
        QWidget *first = m_request->nextInFocusChain();
        while (first != m_request
               && !(m_request->isAncestorOf(first) && first->isEnabled() && (first->focusPolicy() & Qt::TabFocus)
                    && first->isVisibleTo(m_request)))
            first = first->nextInFocusChain();
        if (first != m_request) {
            first->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    emit requestLeftFocus();
}

void TranscriptView::updateQuote()
{
    const auto &quoted = m_thread.state().quotedReply;
    const std::string id = quoted ? quoted->id : std::string();
    if (id == m_quoteId)
        return;
    if (QFrame *old = m_quotePopover) {
        m_quotePopover.clear();
        old->hide();
        old->deleteLater();
    }
    m_quoteId = id;
    if (!quoted)
        return;
    const TranscriptRow *row = this->row("event:" + id);
    QWidget *anchor = row && row->replyHeader() ? row->replyHeader() : viewport();
    auto *popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("quotePopover"));
    popover->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sheets.quote(
        *quoted, [this, id](const std::string &markdown) { return m_thread.insertQuote(id, markdown); }, popover));
    // A click outside closes a popup: that dismisses the quote.
    popover->installEventFilter(this);
    popover->adjustSize();
    popover->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    m_quotePopover = popover;
    popover->show();
}

void TranscriptView::setBottomClearance(int height)
{
    if (height == bottomClearance())
        return;
    // The viewport's new height lays the rows out again (resizeEvent), the
    // row under the top kept, or the newest at the foot when following it.
    setViewportMargins(0, 0, 0, height);
    placeLatest();
}

int TranscriptView::columnWidth() const
{
    return std::min(viewport()->width(), kMaxColumn);
}

int TranscriptView::columnLeft() const
{
    return (viewport()->width() - columnWidth()) / 2 + kColumnInset;
}

void TranscriptView::computeTops()
{
    int y = kTop;
    m_extras.clear();
    const auto add = [&](QWidget *widget, bool fullWidth) {
        const int height = fullWidth ? heightAt(widget, m_width) : widget->sizeHint().height();
        m_extras.push_back(Extra{.widget = widget, .top = y, .height = height, .fullWidth = fullWidth});
        y += height + kSpacing;
    };
    if (m_showsEarlier)
        add(m_earlier, false);
    if (m_showsEmpty)
        add(m_empty, true);
    // The tops above the first row whose height changed still hold.
    if (y != m_rowsTop) {
        m_rowsTop = y;
        m_topsFrom = 0;
    }
    if (m_tops.size() != m_heights.size() + 1) {
        m_topsFrom = std::min(m_topsFrom, m_tops.empty() ? 0 : m_tops.size() - 1);
        m_tops.resize(m_heights.size() + 1);
    }
    const std::size_t from = std::min(m_topsFrom, m_heights.size());
    y = from == 0 ? m_rowsTop : m_tops[from - 1] + m_heights[from - 1] + kSpacing;
    for (std::size_t i = from; i < m_heights.size(); ++i) {
        m_tops[i] = y;
        y += m_heights[i] + kSpacing;
    }
    m_tops.back() = y;
    m_topsFrom = m_heights.size();
    if (m_sending)
        add(m_sending, true);
    if (m_request)
        add(m_request, true);
    m_contentHeight = y - (y > kTop ? kSpacing : 0) + kLatestAnchor;
}

int TranscriptView::indexAt(int y) const
{
    if (m_heights.empty())
        return -1;
    const auto it = std::upper_bound(m_tops.begin(), m_tops.end() - 1, y);
    return std::clamp(int(it - m_tops.begin()) - 1, 0, int(m_heights.size()) - 1);
}

std::optional<TranscriptView::Anchor> TranscriptView::anchor() const
{
    const int i = indexAt(verticalScrollBar()->value());
    if (i < 0 || std::size_t(i) >= m_ids.size())
        return std::nullopt;
    return Anchor{.id = m_ids[std::size_t(i)], .offset = verticalScrollBar()->value() - m_tops[std::size_t(i)]};
}

void TranscriptView::relayout(std::optional<Anchor> keep, bool pinToBottom)
{
    if (m_inLayout)
        return;
    QScopedValueRollback guard(m_inLayout, true);
    m_width = std::max(1, columnWidth() - 2 * kColumnInset);
    const bool pin = pinToBottom || (m_follow.followsLatest && m_thread.state().hasLoadedConversation);
    if (!keep)
        keep = anchor();
    QScrollBar *bar = verticalScrollBar();
    m_bar->beginBatch();
    const auto endBatch = qScopeGuard([this] { m_bar->endBatch(); });
    const int viewHeight = viewport()->height();
    // Read after the anchor: rows the thread added since are laid out too.
    syncEntries();
    // Measuring the rows that come into view changes the heights the sum was
    // made of: a few passes settle it.
    for (int pass = 0; pass < 6; ++pass) {
        computeTops();
        bar->setRange(0, std::max(0, m_contentHeight - viewHeight));
        bar->setPageStep(viewHeight);
        bar->setSingleStep(24);
        if (pin) {
            bar->setValue(bar->maximum());
        } else if (keep) {
            if (const auto it = m_index.find(keep->id); it != m_index.end())
                bar->setValue(m_tops[std::size_t(it->second)] + keep->offset);
        }
        if (!isVisible() || !materialise(bar->value() - kOverscan, bar->value() + viewHeight + kOverscan))
            break;
    }
    release(bar->value() - 2 * kOverscan, bar->value() + viewHeight + 2 * kOverscan);
    place();
    m_follow.lastValue = bar->value();
    placeLatest();
    chainFocus();
}

TranscriptRow *TranscriptView::makeRow(const ConversationEntry &entry)
{
    TranscriptRow::Actions actions{
        .withdraw = [this](const std::string &id) { m_thread.withdraw(id); },
        .latestRun = [this] { return m_thread.latestRun(); },
        .isExpanded = [this](const std::string &id) { return m_expanded.contains(id); },
        .setExpanded =
            [this](const std::string &id, bool expanded) {
                if (expanded)
                    m_expanded.insert(id);
                else
                    m_expanded.erase(id);
            },
        .canQuote = [this] { return m_thread.state().hasLoadedDraft; },
        .quote = [this](const ConversationEvent &reply) { m_thread.quoteReply(reply); },
        .offersAdvice =
            [this](const ConversationEvent &reply) { return rules::offersAdvice(reply, m_thread.state().options); },
        .viewAdvice =
            [this](const std::string &runId) { m_thread.setPresentedCouncil(CouncilPresentation{.runID = runId}); },
    };
    auto *row = new TranscriptRow(entry, std::move(actions), viewport());
    row->build();
    row->installEventFilter(this);
    return row;
}

bool TranscriptView::materialise(int from, int to)
{
    const int first = indexAt(from), last = indexAt(to);
    if (first < 0)
        return false;
    const auto &entries = m_thread.entries();
    bool changed = false;
    for (int i = first; i <= last; ++i) {
        const std::string &id = m_ids[std::size_t(i)];
        Live &live = m_live[id];
        if (!live.row)
            live.row = makeRow(entries[std::size_t(i)]);
        if (live.measuredWidth == m_width)
            continue;
        live.measuredWidth = m_width;
        live.row->prepareWidth(m_width);
        const int height = heightAt(live.row, m_width);
        m_measured[id] = Measured{.width = m_width, .height = height};
        if (height != m_heights[std::size_t(i)]) {
            setHeight(std::size_t(i), height);
            changed = true;
        }
    }
    return changed;
}

void TranscriptView::release(int from, int to)
{
    const QWidget *focus = QApplication::focusWidget();
    for (auto it = m_live.begin(); it != m_live.end();) {
        const auto i = std::size_t(m_index.at(it->first));
        TranscriptRow *row = it->second.row;
        const bool near = m_tops[i + 1] > from && m_tops[i] < to;
        if (near || (focus && row->isAncestorOf(focus))) {
            ++it;
            continue;
        }
        // Later: the event that scrolled may be on its way through this row.
        row->hide();
        row->deleteLater();
        it = m_live.erase(it);
    }
}

void TranscriptView::place()
{
    const int value = verticalScrollBar()->value();
    // When the view moved, the widgets are placed where they belong in the
    // view as it was and then all moved by the step together: the pixels
    // painted already move with them, and only the strip uncovered and what
    // changed are painted again, in one pass. A hidden viewport moves no
    // widgets: they are placed where they belong now.
    const bool moves = m_placedValue && *m_placedValue != value && viewport()->isVisible();
    const int placedAt = moves ? *m_placedValue : value;
    const int left = columnLeft();
    for (const auto &[id, live] : m_live) {
        const auto i = std::size_t(m_index.at(id));
        live.row->setGeometry(left, m_tops[i] - placedAt, m_width, m_heights[i]);
        if (live.row->isHidden()) {
            live.row->show();
            // Now, not when the event that showing posts arrives: a row
            // dirty before the view moves is painted in the same pass as the
            // strip the move uncovers, not in one of its own.
            live.row->update();
        }
    }
    for (QWidget *extra : {static_cast<QWidget *>(m_earlier), m_empty, m_sending, m_request}) {
        if (!extra)
            continue;
        const auto it =
            std::find_if(m_extras.begin(), m_extras.end(), [&](const Extra &e) { return e.widget == extra; });
        if (it == m_extras.end()) {
            extra->hide();
            continue;
        }
        const int width = it->fullWidth ? m_width : extra->sizeHint().width();
        extra->setGeometry(left, it->top - placedAt, width, it->height);
        extra->show();
    }
    if (moves)
        viewport()->scroll(0, placedAt - value);
    m_placedValue = value;
}

void TranscriptView::chainFocus()
{
    std::vector<std::pair<int, QWidget *>> rows;
    rows.reserve(m_live.size());
    for (const auto &[id, live] : m_live)
        rows.emplace_back(m_index.at(id), live.row);
    std::sort(rows.begin(), rows.end());
    std::vector<QWidget *> chain;
    if (m_showsEarlier)
        chain.push_back(m_earlier);
    for (const auto &[i, row] : rows)
        chain.push_back(row);
    for (QWidget *extra : {m_sending, m_request})
        if (extra)
            chain.push_back(extra);
    if (chain == m_focusChain)
        return;
    m_focusChain = chain;
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TranscriptView::scrollContentsBy(int, int)
{
    // The rows are placed by relayout; a move of the bar by the user is
    // followed here.
    if (!m_inLayout)
        scrolled();
}

void TranscriptView::scrolled()
{
    const QScrollBar *bar = verticalScrollBar();
    const FollowStep step = follow(m_follow, bar->value(), bar->maximum(), m_thread.state().hasLoadedConversation);
    m_follow = step.state;
    if (step.jump)
        jumpToLatest();
    else
        relayout();
    placeLatest();
}

void TranscriptView::jumpToLatest()
{
    m_follow.followsLatest = true;
    relayout(std::nullopt, true);
    placeLatest();
}

void TranscriptView::placeLatest()
{
    const bool shows = m_thread.state().hasLoadedConversation && !m_follow.followsLatest;
    m_latest->setVisible(shows);
    if (shows) {
        const QSize size = m_latest->sizeHint();
        const int bar = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
        // Above the strip kept clear at the foot.
        const int foot = viewport()->geometry().bottom() + 1;
        m_latest->setGeometry(width() - size.width() - 14 - bar, foot - size.height() - 14, size.width(),
                              size.height());
        // Above the rows. Raising repaints what lies under the button, and
        // the scroll bar beside it goes on top at each change of its range.
        if (children().indexOf(m_latest) < children().indexOf(viewport()))
            m_latest->raise();
    }
}

void TranscriptView::scheduleRelayout()
{
    if (m_relayoutPosted)
        return;
    m_relayoutPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_relayoutPosted = false;
        relayout();
    });
}

bool TranscriptView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide && watched == m_quotePopover.data())
        m_thread.dismissQuote(m_quoteId);
    // The pending request's card changed size (its details opened): place
    // everything below it again.
    if (event->type() == QEvent::LayoutRequest && watched == m_request)
        scheduleRelayout();
    // A row's content changed size (a tool's output opened): measure it again.
    if (event->type() == QEvent::LayoutRequest)
        if (auto *row = qobject_cast<TranscriptRow *>(watched)) {
            const auto it = m_live.find(row->entry().id());
            if (it != m_live.end() && it->second.row == row) {
                it->second.measuredWidth = -1;
                scheduleRelayout();
            }
        }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TranscriptView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // Back from the Activity tab: land at the bottom, and honour a jump
    // asked for meanwhile.
    if (m_thread.state().hasLoadedConversation || m_jumpWhenShown) {
        m_jumpWhenShown = false;
        jumpToLatest();
    } else {
        relayout();
    }
}

void TranscriptView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // Another font or style (a theme change) gives the rows other heights.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        for (auto &[id, live] : m_live)
            live.measuredWidth = -1;
        m_measured.clear();
        scheduleRelayout();
    }
}

void TranscriptView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

} // namespace quillmere::conversation

#include "moc_TranscriptView.cpp"
