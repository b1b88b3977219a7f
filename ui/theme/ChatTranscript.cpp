#include "ui/theme/ChatTranscript.h"

#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/core/ShownText.h"

#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::theme {

namespace {

struct TranscriptMetrics
{
    static constexpr int kRowSpacing = 10;
    static constexpr qreal kUserRadius = 10;
    static constexpr int kUserPaddingX = 12;
    static constexpr int kUserPaddingY = 8;
};

// What a person or a program wrote, as text: never markup.
RoleLabel *textLabel(const std::string &text, RoleLabel::Role role, TextStyle style, QWidget *parent,
                     QFont::Weight weight = QFont::Normal)
{
    auto *label = new RoleLabel(shownText(text), style, role, parent, weight);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The user's words on a panel of their own, so a reply reads apart from them.
class UserPanel : public SurfaceFrame
{
public:
    UserPanel(const std::string &text, const QString &name, QWidget *parent)
        : SurfaceFrame(TranscriptMetrics::kUserRadius, parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(TranscriptMetrics::kUserPaddingX, TranscriptMetrics::kUserPaddingY,
                                   TranscriptMetrics::kUserPaddingX, TranscriptMetrics::kUserPaddingY);
        auto *label = textLabel(text, RoleLabel::Role::text, TextStyle::headline, this);
        label->setObjectName(name);
        column->addWidget(label);
        followPalette();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        SurfaceFrame::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            followPalette();
    }

private:
    void followPalette() { setFill(paletteOf(this).wellShade()); }
};

} // namespace

ChatTranscript::ChatTranscript(QString names, QString emptyText, ReplyView reply, QWidget *parent)
    : ThemedScrollView(Qt::Vertical, parent), m_names(std::move(names)), m_emptyText(std::move(emptyText)),
      m_reply(std::move(reply)), m_content(new QWidget(this)), m_rows(new QVBoxLayout(m_content))
{
    setObjectName(m_names + QStringLiteral("Transcript"));
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(TranscriptMetrics::kRowSpacing);
    m_rows->addStretch(1);
    setWidget(m_content);
    // The newest row comes into view after the layout that placed it, and
    // stays there while later passes (a reply's lines at the final width)
    // make the content taller; scrolling away stops that.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &ChatTranscript::followNewest);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_following = false; });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == verticalScrollBar()->maximum())
            m_following = true;
    });
    setRows({});
}

void ChatTranscript::setRows(const std::vector<Row> &rows)
{
    // How many of the oldest shown rows went; the rest must begin `rows`.
    std::size_t dropped = 0;
    while (dropped < m_shown.size()) {
        const std::size_t kept = m_shown.size() - dropped;
        if (kept <= rows.size() && std::equal(m_shown.begin() + std::ptrdiff_t(dropped), m_shown.end(), rows.begin()))
            break;
        ++dropped;
    }
    if (rows.empty() || (dropped == m_shown.size() && !m_shown.empty())) {
        clearRows();
        dropped = 0;
    }
    // Hidden at once: until it is deleted, a row out of the layout would
    // still draw where it was.
    for (std::size_t i = 0; i < dropped; ++i) {
        m_rows->removeWidget(m_widgets[i]);
        m_widgets[i]->hide();
        m_widgets[i]->deleteLater();
    }
    m_widgets.erase(m_widgets.begin(), m_widgets.begin() + std::ptrdiff_t(dropped));
    m_shown.erase(m_shown.begin(), m_shown.begin() + std::ptrdiff_t(dropped));
    if (rows.empty() && !m_empty) {
        m_empty = textLabel(m_emptyText.toStdString(), RoleLabel::Role::muted, TextStyle::body, m_content);
        m_empty->setObjectName(m_names + QStringLiteral("Empty"));
        m_rows->insertWidget(0, m_empty);
    } else if (!rows.empty() && m_empty) {
        m_rows->removeWidget(m_empty);
        m_empty->hide();
        m_empty->deleteLater();
        m_empty = nullptr;
    }
    appendRows(rows, m_shown.size());
}

void ChatTranscript::clearRows()
{
    for (QWidget *row : m_widgets) {
        m_rows->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_widgets.clear();
    m_shown.clear();
}

void ChatTranscript::appendRows(const std::vector<Row> &rows, std::size_t from)
{
    for (std::size_t i = from; i < rows.size(); ++i) {
        QWidget *row = rowFor(rows[i]);
        // Above the closing stretch.
        m_rows->insertWidget(m_rows->count() - 1, row);
        m_widgets.push_back(row);
        m_shown.push_back(rows[i]);
    }
    if (from < rows.size()) {
        m_following = true;
        followNewest(0, verticalScrollBar()->maximum());
    }
}

QWidget *ChatTranscript::rowFor(const Row &row)
{
    using Kind = Row::Kind;
    switch (row.kind) {
    case Kind::user:
        return new UserPanel(row.text, m_names + QStringLiteral("User"), m_content);
    case Kind::reply: {
        QWidget *reply = m_reply ? m_reply(row.text, m_content)
                                 : textLabel(row.text, RoleLabel::Role::text, TextStyle::body, m_content);
        reply->setObjectName(m_names + QStringLiteral("Reply"));
        return reply;
    }
    case Kind::activity:
    case Kind::failure:
        break;
    }
    const bool activity = row.kind == Kind::activity;
    auto *label =
        textLabel(row.text, activity ? RoleLabel::Role::muted : RoleLabel::Role::danger, TextStyle::callout, m_content);
    label->setObjectName(m_names + (activity ? QStringLiteral("Activity") : QStringLiteral("Failure")));
    return label;
}

void ChatTranscript::followNewest(int, int maximum)
{
    if (m_following)
        verticalScrollBar()->setValue(maximum);
}

} // namespace quillmere::theme

#include "moc_ChatTranscript.cpp"
