#include "ui/theme/IssueTypeBadge.h"

#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"

#include <QPainter>

namespace {

struct BadgeMetrics
{
    static constexpr qreal kFontSize = 11; // the caption size
    static constexpr int kIconGap = 4;
    static constexpr int kHorizontalPadding = 8;
    static constexpr int kVerticalPadding = 4;
    static constexpr float kFillOpacity = 0.11f;
};
using M = BadgeMetrics;

const QFont &badgeFont()
{
    static const QFont font = uiFont(M::kFontSize, QFont::DemiBold);
    return font;
}

QString title(pairwell::IssueType type)
{
    const std::string_view text = pairwell::json::textOf(type);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QString symbolOf(pairwell::IssueType type)
{
    const std::string_view symbol = pairwell::symbol(type);
    return QString::fromLatin1(symbol.data(), qsizetype(symbol.size()));
}

} // namespace

IssueTypeBadge::IssueTypeBadge(pairwell::IssueType type, const QColor &tint, QWidget *parent)
    : QWidget(parent), m_type(type), m_tint(tint)
{
    setAccessibleName(QStringLiteral("Issue type: ") + title(type));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize IssueTypeBadge::sizeHint() const
{
    return sizeFor(m_type);
}

QSize IssueTypeBadge::sizeFor(pairwell::IssueType type)
{
    const QFontMetrics metrics(badgeFont());
    const int icon = qCeil(icons::symbolSide(M::kFontSize));
    return {M::kHorizontalPadding + icon + M::kIconGap + metrics.horizontalAdvance(title(type))
                + M::kHorizontalPadding,
            M::kVerticalPadding + qMax(icon, metrics.height()) + M::kVerticalPadding};
}

void IssueTypeBadge::paint(QPainter &painter, QPointF at, pairwell::IssueType type, const QColor &tint)
{
    const QRectF box(at, sizeFor(type));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = tint;
    fill.setAlphaF(M::kFillOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const qreal icon = icons::symbolSide(M::kFontSize);
    icons::paintSymbol(painter, QRectF(box.left() + M::kHorizontalPadding, box.top(), icon, box.height()),
                       symbolOf(type), M::kFontSize, tint, QFont::DemiBold);
    painter.setFont(badgeFont());
    painter.setPen(tint);
    painter.drawText(box.adjusted(M::kHorizontalPadding + icon + M::kIconGap, 0, -M::kHorizontalPadding, 0),
                     Qt::AlignVCenter | Qt::AlignLeft, title(type));
    painter.restore();
}

void IssueTypeBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QPointF(0, 0), m_type, m_tint);
}
