#include "ui/task/IssueTypeBadge.h"

#include "ui/task/TaskControls.h"
#include "ui/theme/Icons.h"

#include <QPainter>

namespace taskviews {

namespace {

QString title(pairwell::IssueType type)
{
    return QString::fromLatin1(pairwell::json::textOf(type).data(), static_cast<qsizetype>(pairwell::json::textOf(type).size()));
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
    const QFont font = textFont(TextStyle::caption, QFont::DemiBold);
    const QFontMetrics metrics(font);
    const int side = qCeil(icons::symbolSide(font.pixelSize()));
    return {8 + side + 4 + metrics.horizontalAdvance(title(m_type)) + 8, std::max(side, metrics.height()) + 8};
}

void IssueTypeBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_tint;
    fill.setAlphaF(0.11);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    const QFont font = textFont(TextStyle::caption, QFont::DemiBold);
    const qreal side = icons::symbolSide(font.pixelSize());
    const QString symbol = QString::fromLatin1(pairwell::symbol(m_type).data(),
                                               static_cast<qsizetype>(pairwell::symbol(m_type).size()));
    icons::paintSymbol(painter, QRectF(8, (height() - side) / 2, side, side), symbol, font.pixelSize(), m_tint);
    painter.setFont(font);
    painter.setPen(m_tint);
    painter.drawText(QRectF(8 + side + 4, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, title(m_type));
}

} // namespace taskviews
