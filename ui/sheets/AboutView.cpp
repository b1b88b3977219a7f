#include "ui/sheets/AboutView.h"

#include "model/WorkspaceModel.h"
#include "pairwell/theme/QuillmereCommunity.h"
#include "service/BuildInfo.h"
#include "ui/sheets/ReviewInvitation.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/theme/Artwork.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Links.h"
#include "ui/theme/TextStyle.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace Artwork = quillmere::theme::Artwork;
namespace icons = quillmere::theme::icons;

namespace quillmere::sheets {

using namespace theme;

namespace {

constexpr int kMaxContentWidth = 980;
constexpr int kSideMargin = 36;
constexpr int kCardMinimum = 195;
constexpr int kCardSpacing = 14;

QString community(const std::string &address)
{
    return QString::fromStdString(address);
}

QString fact(const BuildInfo &facts, const char *key)
{
    return QString::fromStdString(facts.text(key).value_or("\u2014"));
}

// The masthead's card, filled with its own shade rather than the card colour.
class MastheadCard : public SurfaceFrame
{
public:
    explicit MastheadCard(QWidget *parent) : SurfaceFrame(22, parent) { setFill(paletteOf(this).panelShade()); }

protected:
    void changeEvent(QEvent *event) override
    {
        SurfaceFrame::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            setFill(paletteOf(this).panelShade());
    }
};

// A support card's symbol on its small rounded tile.
class SymbolTile : public QWidget
{
public:
    SymbolTile(const QString &symbol, QWidget *parent) : QWidget(parent), m_symbol(symbol) { setFixedSize(36, 36); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette palette = paletteOf(this);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 11, 11);
        painter.fillPath(tile, palette.wellShade());
        icons::paintSymbol(painter, QRectF(rect()), m_symbol, 16, palette.actionAccent());
    }

private:
    QString m_symbol;
};

QPushButton *linkButton(const QString &text, const QString &symbol, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(QIcon(icons::symbolPixmap(symbol, 12, paletteOf(parent).actionAccent(), 2)));
    return button;
}

} // namespace

ZembrosiaProductPill::ZembrosiaProductPill(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("zembrosiaPill"));
    setText(QStringLiteral("A Zembrosia Product"));
    setAccessibleName(text());
    setToolTip(QStringLiteral("Visit ") + QUrl(community(pairwell::QuillmereCommunity::zembrosia())).host());
    setCursor(Qt::PointingHandCursor);
    setFont(textFont(TextStyle::message, QFont::DemiBold));
    connect(this, &QAbstractButton::clicked, this,
            [this] { theme::openLink(this, QUrl(community(pairwell::QuillmereCommunity::zembrosia()))); });
}

QSize ZembrosiaProductPill::sizeHint() const
{
    const int logo = Artwork::zembrosia() ? 22 + 10 : 0;
    const QFontMetrics metrics(font());
    const int arrow = qCeil(icons::symbolSide(10));
    return {10 + logo + metrics.horizontalAdvance(text()) + 10 + arrow + 16, 9 + qMax(22, metrics.height()) + 9};
}

void ZembrosiaProductPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, Qt::black);
    qreal x = 10;
    if (const auto &logo = Artwork::zembrosia()) {
        const QRectF box(x, (height() - 22) / 2.0, 22, 22);
        QPainterPath clip;
        clip.addRoundedRect(box, 6, 6);
        painter.save();
        painter.setClipPath(clip);
        const QSizeF fitted = QSizeF(logo->size()).scaled(box.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(box.center() - QPointF(fitted.width(), fitted.height()) / 2, fitted), *logo);
        painter.restore();
        x += 22 + 10;
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    painter.drawText(QRectF(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += textWidth + 10;
    const qreal arrow = icons::symbolSide(10);
    icons::paintSymbol(painter, QRectF(x, (height() - arrow) / 2, arrow, arrow), QStringLiteral("arrow.up.right"), 10,
                       Qt::white);
}

AboutView::AboutView(WorkspaceModel &model, QWidget *parent, const BuildInfo &facts)
    : ThemedScrollView(Qt::Vertical, parent), m_model(model), m_facts(facts), m_content(new QWidget)
{
    setObjectName(QStringLiteral("aboutPage"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(kSideMargin, 28, kSideMargin, 28);
    stack->setSpacing(24);
    stack->addWidget(masthead());

    auto *actions = new QHBoxLayout;
    auto *help = linkButton(QStringLiteral("Get App Help"), QStringLiteral("headphones"), m_content);
    connect(help, &QPushButton::clicked, this,
            [this] { theme::openLink(this, QUrl(community(pairwell::QuillmereCommunity::support()))); });
    auto *setup = linkButton(QStringLiteral("Setup and Troubleshooting"), QStringLiteral("book"), m_content);
    connect(setup, &QPushButton::clicked, this,
            [this] { theme::openLink(this, QUrl(community(pairwell::QuillmereCommunity::websiteHelp()))); });
    auto *review = new QPushButton(QStringLiteral("Tip, share, or send feedback"), m_content);
    review->setObjectName(QStringLiteral("aboutReview"));
    review->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("heart"), 12, paletteOf(this).text(), 2)));
    connect(review, &QPushButton::clicked, this,
            [this] { m_model.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::review)); });
    actions->addWidget(help);
    actions->addWidget(setup);
    actions->addWidget(review);
    actions->addStretch(1);
    stack->addLayout(actions);

    using Community = pairwell::QuillmereCommunity;
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(kCardSpacing);
    m_grid->setVerticalSpacing(kCardSpacing);
    m_cards = {
        support(QStringLiteral("Support Quillmere"), QStringLiteral("Leave an optional tip to support development."),
                QStringLiteral("cup.and.saucer"), community(Community::websiteTip()),
                QStringLiteral("Buy me a coffee")),
        support(QStringLiteral("Feedback"), QStringLiteral("Tell us what works and what could be better."),
                QStringLiteral("bubble.left.and.bubble.right"), community(Community::feedback()),
                QStringLiteral("Send Feedback")),
        support(QStringLiteral("Personal Technical Support"),
                QStringLiteral("$9.99 USD per ticket for one setup or troubleshooting issue."),
                QStringLiteral("headphones"), community(Community::support()), QStringLiteral("Open a support ticket")),
        support(QStringLiteral("Zembrosia newsletter"), QStringLiteral("Get new releases and notes from the studio."),
                QStringLiteral("envelope"), community(Community::newsletter()), QStringLiteral("Get product updates")),
    };
    stack->addLayout(m_grid);

    auto *divider = new Divider(Qt::Horizontal, m_content);
    auto *footer = new QVBoxLayout;
    footer->setSpacing(16);
    footer->addWidget(divider);
    m_footer = new QBoxLayout(QBoxLayout::LeftToRight);
    m_links = siteLinks();
    m_notice = new RoleLabel(QString::fromUtf8(kNotice), TextStyle::callout, RoleLabel::Role::muted, m_content);
    m_notice->setWordWrap(false);
    m_notice->setObjectName(QStringLiteral("aboutNotice"));
    m_footer->addWidget(m_links);
    m_footer->addStretch(1);
    m_footer->addWidget(m_notice);
    footer->addLayout(m_footer);
    stack->addLayout(footer);
    stack->addStretch(1);

    m_content->setMaximumWidth(kMaxContentWidth + 2 * kSideMargin);
    auto *frame = new QWidget;
    auto *frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_content, 1, Qt::AlignTop | Qt::AlignLeft);
    frameLayout->addStretch(0);
    setWidget(frame);
    applyLook();
    relayout();
}

QWidget *AboutView::masthead()
{
    auto *card = new MastheadCard(m_content);
    m_mastheadCard = card;
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(25, 25, 25, 25);
    column->setSpacing(18);
    auto *row = new QHBoxLayout;
    row->setSpacing(24);
    auto *icon = new QLabel(card);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setFixedSize(100, 88);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(Artwork::applicationIcon(88, devicePixelRatioF()));
    auto *shadow = new QGraphicsDropShadowEffect(icon);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    icon->setGraphicsEffect(shadow);
    row->addWidget(icon);
    auto *names = new QVBoxLayout;
    names->setSpacing(5);
    auto *title = new QLabel(QStringLiteral("Quillmere"), card);
    title->setFont(serifFont(TextStyle::masthead, QFont::DemiBold));
    names->addWidget(title);
    names->addWidget(new RoleLabel(QStringLiteral("A little room for the things you\u2019re working on."),
                                   TextStyle::title3, RoleLabel::Role::muted, card));
    row->addLayout(names, 1);
    column->addLayout(row);

    auto *facts = new QGridLayout;
    facts->setHorizontalSpacing(16);
    facts->setVerticalSpacing(6);
    const struct
    {
        const char *label;
        QString value;
    } rows[] = {{"Version", fact(m_facts, "CFBundleShortVersionString")}, {"Build", fact(m_facts, "CFBundleVersion")}};
    int line = 0;
    for (const auto &r : rows) {
        facts->addWidget(
            new RoleLabel(QString::fromUtf8(r.label), TextStyle::callout, RoleLabel::Role::text, card, QFont::Medium),
            line, 0);
        auto *value = new RoleLabel(r.value, TextStyle::callout, RoleLabel::Role::muted, card, QFont::Medium);
        value->setObjectName(QStringLiteral("about") + QString::fromUtf8(r.label));
        facts->addWidget(value, line, 1);
        ++line;
    }
    facts->setColumnStretch(2, 1);
    column->addLayout(facts);
    return card;
}

QWidget *AboutView::support(const QString &title, const QString &detail, const QString &symbol, const QString &url,
                            const QString &linkText)
{
    auto *card = new SurfaceFrame(18, m_content);
    card->setObjectName(QStringLiteral("supportCard"));
    card->setFixedHeight(192);
    card->setMinimumWidth(kCardMinimum);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(new SymbolTile(symbol, card));
    auto *heading = new RoleLabel(title, TextStyle::message, RoleLabel::Role::text, card, QFont::DemiBold);
    heading->setAccessibleName(title);
    column->addWidget(heading);
    column->addWidget(new RoleLabel(detail, TextStyle::body, RoleLabel::Role::muted, card));
    column->addStretch(1);
    auto *link = new QPushButton(linkText, card);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setLayoutDirection(Qt::RightToLeft);
    link->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("arrow.up.right"), 9, paletteOf(this).actionAccent(), 2)));
    connect(link, &QPushButton::clicked, this, [this, url] { theme::openLink(this, QUrl(url)); });
    column->addWidget(link, 0, Qt::AlignAbsolute | Qt::AlignLeft);
    return card;
}

QWidget *AboutView::siteLinks()
{
    auto *links = new QWidget(m_content);
    auto *row = new QHBoxLayout(links);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new ZembrosiaProductPill(links));
    row->addWidget(new WebLink(QStringLiteral("Quillmere website"), community(pairwell::QuillmereCommunity::website()),
                               QStringLiteral("globe"), links));
    row->addWidget(new WebLink(QStringLiteral("View source on GitHub"), QString::fromUtf8(kSourceRepository),
                               QStringLiteral("chevron.left.forwardslash.chevron.right"), links));
    links->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return links;
}

int AboutView::supportColumns(int contentWidth)
{
    return qMax(1, (contentWidth + kCardSpacing) / (kCardMinimum + kCardSpacing));
}

void AboutView::relayout()
{
    const int available = qMin(viewport()->width() - 2 * kSideMargin, kMaxContentWidth);
    const int columns = qMin(int(m_cards.size()), supportColumns(available));
    if (columns != m_columns) {
        m_columns = columns;
        for (QWidget *card : m_cards)
            m_grid->removeWidget(card);
        for (int i = 0; i < int(m_cards.size()); ++i)
            m_grid->addWidget(m_cards[std::size_t(i)], i / columns, i % columns, Qt::AlignTop);
        for (int c = 0; c < 4; ++c)
            m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    }
    const int oneLine = m_links->sizeHint().width() + 16 + m_notice->sizeHint().width();
    const bool stacked = oneLine > available;
    if (stacked != m_footerStacked) {
        m_footerStacked = stacked;
        m_footer->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        m_footer->setSpacing(stacked ? 10 : 6);
        m_footer->setAlignment(m_links, Qt::AlignLeft);
        m_footer->setAlignment(m_notice, Qt::AlignLeft);
    }
}

void AboutView::resizeEvent(QResizeEvent *event)
{
    ThemedScrollView::resizeEvent(event);
    relayout();
}

void AboutView::changeEvent(QEvent *event)
{
    ThemedScrollView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyLook();
}

void AboutView::applyLook()
{
    if (auto *shadow = m_mastheadCard ? m_mastheadCard->findChild<QLabel *>(QStringLiteral("aboutIcon")) : nullptr)
        if (auto *effect = qobject_cast<QGraphicsDropShadowEffect *>(shadow->graphicsEffect()))
            effect->setColor(QColor(0, 0, 0, paletteOf(this).isDark() ? 0 : qRound(0.18 * 255)));
}

} // namespace quillmere::sheets

#include "moc_AboutView.cpp"
