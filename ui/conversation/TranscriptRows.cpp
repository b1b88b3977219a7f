#include "ui/conversation/TranscriptRows.h"

#include "ui/conversation/logic/ConversationTexts.h"
#include "ui/task/MarkdownPlanPreview.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"

#include <QAccessibleWidget>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QtMath>
#include <QVBoxLayout>

namespace icons = quillmere::theme::icons;

namespace quillmere::conversation {

using namespace theme;

namespace {

// The label of tool and helper rows, its symbol as large as its text.
constexpr TextStyle kToolStyle = TextStyle::callout;
constexpr qreal kToolSymbolSize = 12;
constexpr qreal kChevronSize = 8;
constexpr int kToolSpacing = 5;
constexpr int kToolRowHeight = 21;
// Room between a disclosure's content and its focus ring, so the ring never
// crosses the chevron or the last letter of the title.
constexpr int kRingGap = 4;

QLabel *label(const QString &text, QWidget *parent, TextStyle style = TextStyle::callout,
              QFont::Weight weight = QFont::Normal, bool muted = false)
{
    auto *l = new QLabel(shownText(text), parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(textFont(style, weight));
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (muted)
        l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// A time without date in the locale's short form; empty when unreadable.
QString shortTime(const std::string &createdAt)
{
    const QDateTime when = QDateTime::fromString(QString::fromStdString(createdAt), Qt::ISODateWithMs);
    if (!when.isValid())
        return {};
    return QLocale().toString(when.toLocalTime().time(), QLocale::ShortFormat);
}

QString joined(const QStringList &parts)
{
    QStringList present;
    for (const QString &p : parts)
        if (!p.isEmpty())
            present << p;
    return present.join(QStringLiteral(" · "));
}

// The disclosure of tool and child rows: its label toggles the content below.
QWidget *disclosure(const QString &title, const QString &symbol, QWidget *content, QWidget *parent,
                    bool open = false, std::function<void(bool)> toggled = {})
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *toggle = new ToolDisclosure(symbol, title, box);
    content->setParent(box);
    content->setVisible(open);
    toggle->setChecked(open);
    QObject::connect(toggle, &QAbstractButton::toggled, content, [content, toggled](bool now) {
        content->setVisible(now);
        if (toggled)
            toggled(now);
    });
    column->addWidget(toggle, 0, Qt::AlignLeft);
    column->addWidget(content);
    // Made before its label, the content still comes after it for Tab.
    QWidget::setTabOrder(toggle, content);
    return box;
}

// A symbol drawn in the muted colour of the theme it is painted in.
class RowSymbol : public QWidget
{
public:
    RowSymbol(const QString &symbol, QWidget *parent) : QWidget(parent), m_symbol(symbol)
    {
        const int side = qCeil(icons::symbolSide(kToolSymbolSize));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        icons::paintSymbol(painter, rect(), m_symbol, kToolSymbolSize, paletteOf(this).muted());
    }

private:
    QString m_symbol;
};

// A tool's row without text: its symbol and title, not a button.
QWidget *toolLabel(const QString &symbol, const QString &title, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(13, 0, 0, 0);
    row->setSpacing(kToolSpacing);
    row->addWidget(new RowSymbol(symbol, box), 0, Qt::AlignVCenter);
    row->addWidget(label(title, box, kToolStyle, QFont::Normal, true), 1);
    box->setMinimumHeight(kToolRowHeight);
    return box;
}

// What an agent asks is its own text, shown whole: as tall as it is up to
// this bound, scrolled beyond it.
constexpr int kRequestDetailsMaxHeight = 280;
// More than any request an adapter passes on; a longer text is cut here so
// no agent can make the card lay out megabytes.
constexpr qsizetype kRequestDetailsMaxChars = 64 * 1024;

// The request's details: plain text, selectable by mouse and keyboard,
// wrapped to the card's width.
class RequestDetailsText : public QTextEdit
{
public:
    RequestDetailsText(const std::string &details, QWidget *parent) : QTextEdit(parent)
    {
        setObjectName(QStringLiteral("requestDetails"));
        setAcceptRichText(false);
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setTabChangesFocus(true);
        setFrameShape(QFrame::NoFrame);
        setFont(codeFont(TextStyle::caption));
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        verticalScrollBar()->setProperty(ThemedScrollView::kThemedProperty, true);
        viewport()->setAutoFillBackground(false);
        QString text = shownText(details);
        if (text.size() > kRequestDetailsMaxChars) {
            qsizetype cut = kRequestDetailsMaxChars;
            if (text.at(cut - 1).isHighSurrogate())
                --cut;
            text = text.left(cut) + QStringLiteral("…");
        }
        setPlainText(text);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (width != m_measuredWidth) {
            std::unique_ptr<QTextDocument> measure(document()->clone());
            measure->setDefaultFont(font());
            const int frame = 2 * frameWidth();
            const int scrollBar = verticalScrollBar()->sizeHint().width();
            measure->setTextWidth(std::max(1, width - frame));
            int height = qCeil(measure->size().height()) + frame;
            if (height > kRequestDetailsMaxHeight) {
                // Scrolled: the bar takes its width from the text.
                measure->setTextWidth(std::max(1, width - frame - scrollBar));
                height = kRequestDetailsMaxHeight;
            }
            m_measuredWidth = width;
            m_measuredHeight = height;
        }
        return m_measuredHeight;
    }
    QSize sizeHint() const override
    {
        const int width = QTextEdit::sizeHint().width();
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {40, fontMetrics().lineSpacing() + 2 * frameWidth()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QTextEdit::resizeEvent(event);
        // A new width may wrap the text to another height.
        if (heightForWidth(width()) != height())
            updateGeometry();
    }

private:
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
};

QWidget *surface(QWidget *parent, int padding, qreal radius)
{
    auto *frame = new SurfaceFrame(radius, parent);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(5);
    return frame;
}

QWidget *childContent(const TaskChildAgent &child, QWidget *parent)
{
    QWidget *box = surface(parent, 10, 8);
    auto *layout = static_cast<QVBoxLayout *>(box->layout());
    const std::string meta = texts::childMeta(child);
    if (!meta.empty())
        layout->addWidget(label(QString::fromStdString(meta), box, TextStyle::caption, QFont::Normal, true));
    if (child.assignment)
        layout->addWidget(label(QString::fromStdString(*child.assignment), box, TextStyle::caption));
    if (child.summary)
        layout->addWidget(label(QString::fromStdString(*child.summary), box, TextStyle::caption));
    if (meta.empty() && !child.assignment && !child.summary)
        layout->addWidget(
            label(QString::fromStdString(texts::childStatus(child)), box, TextStyle::caption, QFont::Normal, true));
    return box;
}

class ReplyHeaderAccessible : public QAccessibleWidget
{
public:
    explicit ReplyHeaderAccessible(AgentReplyHeader *header) : QAccessibleWidget(header, QAccessible::StaticText) {}

    QStringList actionNames() const override
    {
        const auto *header = static_cast<AgentReplyHeader *>(widget());
        return header->canQuote && header->canQuote() ? QStringList{AgentReplyHeader::quoteAction()} : QStringList{};
    }
    void doAction(const QString &action) override
    {
        auto *header = static_cast<AgentReplyHeader *>(widget());
        if (action == AgentReplyHeader::quoteAction() && header->canQuote && header->canQuote() && header->quote)
            header->quote();
    }
};

QAccessibleInterface *replyHeaderFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(AgentReplyHeader::staticMetaObject.className()) && object && object->isWidgetType())
        return new ReplyHeaderAccessible(static_cast<AgentReplyHeader *>(object));
    return nullptr;
}

} // namespace

AgentReplyHeader::AgentReplyHeader(QWidget *parent) : QWidget(parent)
{
    // Before anything about the header is announced, so its interface is ours.
    static const bool accessible = [] {
        QAccessible::installFactory(&replyHeaderFactory);
        return true;
    }();
    (void)accessible;
    setObjectName(QStringLiteral("agentReplyHeader"));
    // Reached by keyboard too: Tab to it, then the Menu key.
    setFocusPolicy(Qt::TabFocus);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // Not a child of the header: a refresh may rebuild the row while the
        // menu is open.
        QMenu menu;
        QAction *action = menu.addAction(quoteAction());
        action->setEnabled(canQuote && canQuote());
        const QPointer<AgentReplyHeader> self(this);
        const auto chosen = menu.exec(mapToGlobal(at));
        if (chosen == action && self && quote)
            quote();
    });
}

QString AgentReplyHeader::quoteAction()
{
    return QStringLiteral("Quote this reply");
}

ToolDisclosure::ToolDisclosure(const QString &symbol, const QString &title, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    // Painted as it is: no markup, no shortcut key, no control character at work.
    setText(shownText(title));
    setAccessibleName(text());
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(textFont(kToolStyle));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ToolDisclosure::sizeHint() const
{
    qreal symbols = icons::symbolSide(kChevronSize) + kToolSpacing;
    if (!m_symbol.isEmpty())
        symbols += icons::symbolSide(kToolSymbolSize) + kToolSpacing;
    const QFontMetrics metrics(font());
    // Two pixels more than the text measures: elided text is measured finer.
    return {kRingGap + qCeil(symbols) + metrics.horizontalAdvance(text()) + 2 + kRingGap,
            std::max(kToolRowHeight, metrics.height() + 2 * kRingGap)};
}

void ToolDisclosure::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette palette = paletteOf(this);
    const QColor muted = palette.muted();
    const qreal chevron = icons::symbolSide(kChevronSize);
    icons::paintSymbol(painter, QRectF(kRingGap, (height() - chevron) / 2, chevron, chevron),
                       isChecked() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), kChevronSize,
                       muted, QFont::DemiBold);
    qreal x = kRingGap + chevron + kToolSpacing;
    if (!m_symbol.isEmpty()) {
        const qreal side = icons::symbolSide(kToolSymbolSize);
        icons::paintSymbol(painter, QRectF(x, (height() - side) / 2, side, side), m_symbol, kToolSymbolSize, muted);
        x += side + kToolSpacing;
    }
    painter.setPen(m_symbol.isEmpty() ? palette.text() : muted);
    painter.setFont(font());
    const QRectF textBox(x, 0, std::max<qreal>(0, width() - kRingGap - x), height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideRight, int(textBox.width())));
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        paintFocusRing(painter, ring, palette);
    }
}

TranscriptRow::TranscriptRow(ConversationEntry entry, Actions actions, QWidget *parent)
    : QWidget(parent), m_entry(std::move(entry)), m_actions(std::move(actions)), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(5);
    setObjectName(QString::fromStdString(m_entry.id()));
}

void TranscriptRow::setEntry(ConversationEntry entry)
{
    if (entry == m_entry)
        return;
    const bool textOnly = m_reply && entry.event() && [&] {
        ConversationEvent was = *m_entry.event();
        was.seq = entry.event()->seq;
        was.text = entry.event()->text;
        return was == *entry.event();
    }();
    m_entry = std::move(entry);
    if (textOnly) {
        m_reply->setMarkdown(QString::fromStdString(m_entry.event()->text));
    } else if (m_built) {
        clear();
        build();
    }
}

void TranscriptRow::clear()
{
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_built = false;
    m_header = nullptr;
    m_reply = nullptr;
    m_advice = nullptr;
}

void TranscriptRow::prepareWidth(int width)
{
    // The reply spans the row: no side margins.
    if (m_reply && m_reply->width() != width)
        m_reply->resize(width, m_reply->height());
}

void TranscriptRow::updateAdvice()
{
    const ConversationEvent *event = m_entry.event();
    if (m_advice && event)
        m_advice->setVisible(m_actions.offersAdvice && m_actions.offersAdvice(*event));
}

void TranscriptRow::build()
{
    if (m_built)
        return;
    m_built = true;
    if (const auto *event = m_entry.event())
        buildEvent(*event);
    else
        buildComment(*m_entry.comment());
}

void TranscriptRow::buildEvent(const ConversationEvent &event)
{
    const QString title = QString::fromStdString(event.title);
    const QString text = QString::fromStdString(event.text);
    const QString time = shortTime(event.createdAt);
    if (event.kind == "message") {
        m_layout->setContentsMargins(0, 18, 0, 2);
        m_layout->setSpacing(7);
        auto *header = new AgentReplyHeader(this);
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(label(title, header, TextStyle::caption, QFont::DemiBold));
        row->addWidget(label(time, header, TextStyle::caption, QFont::Normal, true));
        row->addStretch(1);
        header->setAccessibleName(joined({title, time}));
        header->canQuote = [this] { return m_actions.canQuote && m_actions.canQuote(); };
        header->quote = [this] {
            if (const ConversationEvent *reply = m_entry.event(); reply && m_actions.quote)
                m_actions.quote(*reply);
        };
        m_header = header;
        m_layout->addWidget(header);
        // One document per reply.
        auto *reply = new task::MarkdownPlanPreview(text, false, 7, this);
        reply->setFont(textFont(TextStyle::message));
        m_layout->addWidget(reply);
        m_reply = reply;
        if (event.id.starts_with("council-result:") && event.runId) {
            m_advice = new QPushButton(QStringLiteral("View advice"), this);
            m_advice->setObjectName(QStringLiteral("viewCouncilAdvice"));
            m_advice->setAccessibleName(m_advice->text());
            theme::setButtonSymbol(m_advice, QStringLiteral("person.3"));
            connect(m_advice, &QPushButton::clicked, this, [this] {
                if (const ConversationEvent *reply = m_entry.event(); reply && reply->runId && m_actions.viewAdvice)
                    m_actions.viewAdvice(*reply->runId);
            });
            m_layout->addWidget(m_advice, 0, Qt::AlignLeft);
            updateAdvice();
        }
        return;
    }
    if (event.kind == "state" && event.id.starts_with("stopped:")) {
        m_layout->setContentsMargins(0, 6, 0, 6);
        m_layout->addWidget(label(joined({title, time, text}), this, TextStyle::caption, QFont::Normal, true));
        return;
    }
    if (event.kind == "state" && event.id.starts_with("handoff:")) {
        m_layout->setContentsMargins(0, 6, 0, 6);
        m_layout->setSpacing(4);
        auto *heading = label(title, this, TextStyle::caption, QFont::DemiBold, true);
        heading->setAccessibleDescription(QStringLiteral("heading"));
        m_layout->addWidget(heading);
        if (!text.isEmpty())
            m_layout->addWidget(label(text, this, TextStyle::caption, QFont::Normal, true));
        return;
    }
    const QString helper = QStringLiteral("person.2");
    if (const auto child = TaskChildAgent::fromEvent(event)) {
        const QString name = QString::fromStdString(child->name + " · " + texts::childStatus(*child));
        m_layout->addWidget(disclosure(name, helper, childContent(*child, this)));
        return;
    }
    const QString symbol = event.kind == "child" ? helper : QStringLiteral("terminal");
    if (!text.isEmpty()) {
        QWidget *content = surface(this, 10, 8);
        auto *body = label(text, content, TextStyle::callout);
        body->setFont(event.kind == "output" ? codeFont(TextStyle::callout) : textFont(TextStyle::callout));
        content->layout()->addWidget(body);
        m_layout->addWidget(disclosure(title, symbol, content));
        return;
    }
    m_layout->addWidget(toolLabel(symbol, title, this));
}

QWidget *TranscriptRow::disclosure(const QString &title, const QString &symbol, QWidget *content)
{
    const std::string id = m_entry.id();
    const bool open = m_actions.isExpanded && m_actions.isExpanded(id);
    auto remember = [this, id](bool now) {
        if (m_actions.setExpanded)
            m_actions.setExpanded(id, now);
    };
    return conversation::disclosure(title, symbol, content, this, open, remember);
}

void TranscriptRow::buildComment(const WorkComment &comment)
{
    m_layout->setContentsMargins(0, 5, 0, 5);
    const AgentRun *run = m_actions.latestRun ? m_actions.latestRun() : nullptr;
    const QString detail = QStringLiteral("You · ") + shortTime(comment.createdAt) + QStringLiteral(" · ")
                           + QString::fromStdString(texts::delivery(comment, run));
    m_layout->addWidget(userMessage(QString::fromStdString(comment.text), detail, this));
    if (comment.withdrawable() && m_actions.withdraw) {
        auto *withdraw = new QPushButton(QStringLiteral("Withdraw"), this);
        setGlassAction(withdraw, GlassAction{.prominent = false, .height = 24, .cornerRadius = {},
                                             .usesAccentOutline = false, .destructive = true});
        withdraw->setFlat(true);
        const std::string id = comment.id;
        connect(withdraw, &QPushButton::clicked, this, [this, id] { m_actions.withdraw(id); });
        m_layout->addWidget(withdraw, 0, Qt::AlignLeft);
    }
}

QWidget *userMessage(const QString &text, const QString &detail, QWidget *parent)
{
    QWidget *box = surface(parent, 11, 10);
    box->layout()->addWidget(label(text, box, TextStyle::message));
    box->layout()->addWidget(label(detail, box, TextStyle::caption, QFont::Normal, true));
    return box;
}

AgentQuestionCard::AgentQuestionCard(std::vector<AgentRun::Approval::Question> questions, QWidget *parent)
    : QWidget(parent), m_questions(std::move(questions)), m_send(nullptr)
{
    setObjectName(QStringLiteral("agentQuestionCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto *needs = label(QStringLiteral("Needs you"), this, TextStyle::caption, QFont::DemiBold);
    column->addWidget(needs);
    for (const auto &q : m_questions) {
        column->addWidget(label(QString::fromStdString(q.text), this, TextStyle::body, QFont::DemiBold));
        for (const auto &option : q.options) {
            auto *button = new QPushButton(shownButtonText(option.title), this);
            button->setCheckable(true);
            button->setToolTip(shownToolTip(QString::fromStdString(option.details)));
            button->setAccessibleDescription(QString::fromStdString(option.details));
            const std::string qid = q.id, oid = option.id;
            connect(button, &QPushButton::clicked, this, [this, qid, oid] { choose(qid, oid); });
            m_buttons[q.id].push_back(button);
            column->addWidget(button, 0, Qt::AlignLeft);
        }
    }
    auto *row = new QHBoxLayout;
    auto *dismissButton = new QPushButton(QStringLiteral("Dismiss question"), this);
    connect(dismissButton, &QPushButton::clicked, this, &AgentQuestionCard::dismiss);
    // Made after the options and "Dismiss question": Tab follows the order
    // in which the card's buttons were made, which is the order they show in.
    m_send = new QPushButton(QStringLiteral("Send answer"), this);
    glassPrimary(m_send);
    connect(m_send, &QPushButton::clicked, this, [this] { emit respond(m_chosen); });
    row->addWidget(dismissButton);
    row->addStretch(1);
    row->addWidget(m_send);
    column->addLayout(row);
    updateSend();
}

void AgentQuestionCard::choose(const std::string &question, const std::string &option)
{
    const auto q =
        std::find_if(m_questions.begin(), m_questions.end(), [&](const auto &x) { return x.id == question; });
    if (q == m_questions.end())
        return;
    auto &picked = m_chosen[question];
    if (!q->multiple) {
        picked = {option};
    } else if (const auto it = std::find(picked.begin(), picked.end(), option); it != picked.end()) {
        picked.erase(it);
    } else {
        picked.push_back(option);
        std::sort(picked.begin(), picked.end());
    }
    const std::vector<std::string> now = picked;
    if (now.empty())
        m_chosen.erase(question);
    for (std::size_t i = 0; i < q->options.size(); ++i)
        m_buttons[question][i]->setChecked(std::find(now.begin(), now.end(), q->options[i].id) != now.end());
    updateSend();
}

void AgentQuestionCard::updateSend()
{
    const bool all = std::all_of(m_questions.begin(), m_questions.end(),
                                 [&](const auto &q) { return m_chosen.contains(q.id); });
    m_send->setEnabled(all);
}

ApprovalCard::ApprovalCard(const AgentRun::Approval &approval, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("agentApprovalCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(label(QStringLiteral("Needs you"), this, TextStyle::caption, QFont::DemiBold));
    column->addWidget(label(QString::fromStdString(approval.title), this, TextStyle::body, QFont::DemiBold));
    column->addWidget(
        disclosure(QStringLiteral("Request details"), QString(), new RequestDetailsText(approval.details, this), this));
    auto *row = new QHBoxLayout;
    auto *deny = new QPushButton(QStringLiteral("Deny"), this);
    connect(deny, &QPushButton::clicked, this, [this] { emit answer(false); });
    row->addWidget(deny);
    if (approval.canApprove) {
        auto *allow = new QPushButton(QStringLiteral("Allow once"), this);
        glassPrimary(allow);
        connect(allow, &QPushButton::clicked, this, [this] { emit answer(true); });
        row->addWidget(allow);
    }
    row->addStretch(1);
    column->addLayout(row);
}

} // namespace quillmere::conversation

#include "moc_TranscriptRows.cpp"
