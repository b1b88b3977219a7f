#include "ui/sheets/ReviewInvitation.h"

#include "model/WorkspaceModel.h"
#include "pairwell/theme/QuillmereCommunity.h"
#include "ui/theme/Artwork.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Links.h"
#include "ui/theme/TextStyle.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace Artwork = quillmere::theme::Artwork;
namespace icons = quillmere::theme::icons;

namespace quillmere::sheets {

using namespace theme;

namespace {

QUrl communityUrl(const std::string &address)
{
    return QUrl(QString::fromStdString(address));
}

// A quiet edge, so that the focus ring stands out from it: on a dark card
// the veiled accent reads as loud as the ring itself.
QColor rowBorder(const Palette &palette)
{
    if (palette.isDark())
        return palette.line();
    QColor color = palette.actionAccent();
    color.setAlphaF(0.42);
    return color;
}

} // namespace

OfferRow::OfferRow(const QString &title, const QString &detail, const QString &symbol, QWidget *parent)
    : QAbstractButton(parent), m_title(title), m_detail(detail), m_symbol(symbol)
{
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(detail + QStringLiteral(", Open"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OfferRow::setOpened(bool opened)
{
    if (opened == m_opened)
        return;
    m_opened = opened;
    setAccessibleDescription(m_detail + (opened ? QStringLiteral(", Previously opened") : QStringLiteral(", Open")));
    update();
}

namespace {

namespace offer {

// An offer row's metrics: one inset on every side, the leading symbol in its
// box, the trailing mark, and the gap between title and detail.

constexpr qreal kInset = 12;
constexpr qreal kCornerRadius = 12;
constexpr qreal kSymbolBox = 22;
constexpr qreal kSymbolSize = 16;
constexpr qreal kMarkBox = 16;
constexpr qreal kMarkSize = 13;
constexpr qreal kMarkGap = 8;
constexpr int kLineGap = 3;
constexpr int kMinimumWidth = 300;
constexpr TextStyle kTitleStyle = TextStyle::callout; // semibold
constexpr TextStyle kDetailStyle = TextStyle::caption;

} // namespace offer

} // namespace

QSize OfferRow::sizeHint() const
{
    using namespace offer;
    const int titleHeight = QFontMetrics(textFont(kTitleStyle, QFont::DemiBold)).height();
    const int detailHeight = QFontMetrics(textFont(kDetailStyle)).height();
    return {kMinimumWidth, int(kInset) + titleHeight + kLineGap + detailHeight + int(kInset)};
}

void OfferRow::paintEvent(QPaintEvent *)
{
    using namespace offer;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette palette = paletteOf(this);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, kCornerRadius, kCornerRadius);
    painter.fillPath(shape, palette.card());
    painter.setPen(QPen(rowBorder(palette), 1));
    painter.drawPath(shape);
    if (hasFocus())
        theme::paintFocusRing(painter, shape, palette);

    const QColor accent = palette.actionAccent();
    const qreal middle = height() / 2.0;
    icons::paintSymbol(painter, QRectF(kInset, middle - kSymbolBox / 2, kSymbolBox, kSymbolBox), m_symbol, kSymbolSize,
                       accent);
    const QFont titleFont = textFont(kTitleStyle, QFont::DemiBold);
    const QFont detailFont = textFont(kDetailStyle);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int detailHeight = QFontMetrics(detailFont).height();
    const qreal top = middle - (titleHeight + kLineGap + detailHeight) / 2.0;
    const qreal textLeft = kInset + kSymbolBox + kInset;
    const qreal textWidth = width() - textLeft - kInset - kMarkGap - kMarkBox;
    painter.setFont(titleFont);
    painter.setPen(palette.text());
    painter.drawText(QRectF(textLeft, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    painter.setFont(detailFont);
    painter.setPen(palette.muted());
    painter.drawText(QRectF(textLeft, top + titleHeight + kLineGap, textWidth, detailHeight),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(detailFont).elidedText(m_detail, Qt::ElideRight, int(textWidth)));
    icons::paintSymbol(painter, QRectF(width() - kInset - kMarkBox, middle - kMarkBox / 2, kMarkBox, kMarkBox),
                       m_opened ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("arrow.up.right"), kMarkSize,
                       accent);
}

SupportSharePicker::SupportSharePicker(QWidget *anchor) : QObject(anchor), m_anchor(anchor) {}

bool SupportSharePicker::show()
{
    if (m_menu || !m_anchor->isVisible() || !m_anchor->window()->isVisible())
        return false;
    const QUrl website = communityUrl(pairwell::QuillmereCommunity::website());
    auto *menu = new QMenu(m_anchor);
    menu->setObjectName(QStringLiteral("sharePicker"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Copy Link"), menu,
                    [website] { QGuiApplication::clipboard()->setText(website.toString()); });
    menu->addAction(QStringLiteral("Email Link"), menu, [anchor = m_anchor, website] {
        theme::openLink(anchor, QUrl(QStringLiteral("mailto:?body=")
                                     + QString::fromUtf8(QUrl::toPercentEncoding(website.toString()))));
    });
    // Cleared on the next turn, whether a way was chosen or none.
    connect(menu, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, [this] { m_menu = nullptr; }); });
    m_menu = menu;
    menu->popup(m_anchor->mapToGlobal(QPoint(0, m_anchor->height())));
    return true;
}

ReviewInvitation::ReviewInvitation(WorkspaceModel &model, OpenUrl openUrl, QWidget *parent)
    : SheetView(model, 500, 24, 16, parent),
      m_openUrl(openUrl ? std::move(openUrl)
                        : OpenUrl([this](const QUrl &url, std::function<void(bool)> outcome) {
                              theme::openLink(this, url, std::move(outcome));
                          }))
{
    setObjectName(QStringLiteral("reviewInvitation"));
    auto *header = new QHBoxLayout;
    header->setSpacing(16);
    auto *icon = new QLabel(body());
    icon->setPixmap(Artwork::applicationIcon(58, devicePixelRatioF()));
    icon->setObjectName(QStringLiteral("reviewIcon"));
    icon->setFixedSize(58, 58);
    icon->setVisible(!icon->pixmap().isNull());
    header->addWidget(icon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new QLabel(QStringLiteral("Free software.\nSupported by people."), body());
    title->setFont(serifFont(TextStyle::largeTitle, QFont::DemiBold));
    title->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(
        new RoleLabel(QStringLiteral("Help more people discover Quillmere and tell us what we can improve."),
                      TextStyle::body, RoleLabel::Role::muted, body()));
    header->addLayout(texts, 1);
    column()->addLayout(header);

    using Community = pairwell::QuillmereCommunity;
    const struct
    {
        const char *key;
        QString title;
        QString detail;
        QString symbol;
        std::string url; // empty: the share row
    } offers[] = {
        {"tip", QStringLiteral("Buy me a coffee"), QStringLiteral("Leave an optional tip"),
         QStringLiteral("cup.and.saucer"), Community::websiteTip()},
        {"feedback", QStringLiteral("Send feedback"),
         QStringLiteral("Tell us what\u2019s working and what could be better"),
         QStringLiteral("bubble.left.and.bubble.right"), Community::feedback()},
        {"share",
         QStringLiteral("Share Quillmere"),
         QStringLiteral("Send someone a link to the app"),
         QStringLiteral("square.and.arrow.up"),
         {}},
        {"support", QStringLiteral("Open a Support Ticket"),
         QStringLiteral("Create a ticket or follow replies on the Zembrosia website"), QStringLiteral("headphones"),
         Community::support()},
        {"apps", QStringLiteral("More Free Apps by Zembrosia"),
         QStringLiteral("Explore more free apps from our studio"), QStringLiteral("arrow.up.right.square"),
         Community::zembrosiaApps()},
    };
    auto *rows = new QVBoxLayout;
    rows->setSpacing(8);
    for (const auto &offer : offers) {
        auto *row = new OfferRow(offer.title, offer.detail, offer.symbol, body());
        row->setObjectName(QStringLiteral("offer-") + QString::fromUtf8(offer.key));
        const std::string key = offer.key;
        if (offer.url.empty()) {
            m_sharePicker = new SupportSharePicker(row);
            connect(row, &OfferRow::clicked, this, [this, key] {
                if (m_sharePicker->show())
                    markOpened(key);
            });
        } else {
            const QUrl url = communityUrl(offer.url);
            connect(row, &OfferRow::clicked, this, [this, key, url] { visit(key, url); });
        }
        m_rows.emplace_back(key, row);
        rows->addWidget(row);
    }
    column()->addLayout(rows);
    column()->addWidget(new RoleLabel(QStringLiteral("Checkmarks show which buttons you\u2019ve opened."),
                                      TextStyle::caption, RoleLabel::Role::muted, body()));
    addFooterDivider();
    QPushButton *done = makeCancelButton(QStringLiteral("Done"));
    buttonRow(done, nullptr);
    // The sheet can open by itself while the user types: the keys that
    // follow must not press a row that opens a payment page.
    setFocusProxy(done);
}

OfferRow *ReviewInvitation::row(const std::string &key) const
{
    for (const auto &[rowKey, row] : m_rows)
        if (rowKey == key)
            return row;
    return nullptr;
}

void ReviewInvitation::visit(const std::string &key, const QUrl &url)
{
    // A checkmark only once something took the address, which may be after
    // the sheet has gone.
    m_openUrl(url, [self = QPointer<ReviewInvitation>(this), key](bool opened) {
        if (self && opened)
            self->markOpened(key);
    });
}

void ReviewInvitation::markOpened(const std::string &key)
{
    m_opened.insert(key);
    if (OfferRow *offer = row(key))
        offer->setOpened(true);
}

} // namespace quillmere::sheets

#include "moc_ReviewInvitation.cpp"
