#include "ui/theme/AgentBrandLabel.h"

#include "ui/theme/AgentMark.h"
#include "ui/theme/Palette.h"

#include <QFontMetricsF>
#include <QPainter>

namespace quillmere::theme {

AgentBrandLabel::AgentBrandLabel(Agent agent, std::optional<QString> title, qreal iconSize, QWidget *parent)
    : QWidget(parent), m_agent(agent), m_title(std::move(title)), m_iconSize(iconSize)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text());
}

void AgentBrandLabel::setAgent(Agent agent)
{
    if (agent == m_agent)
        return;
    m_agent = agent;
    setAccessibleName(text());
    updateGeometry();
    update();
}

void AgentBrandLabel::setTitle(std::optional<QString> title)
{
    if (title == m_title)
        return;
    m_title = std::move(title);
    setAccessibleName(text());
    updateGeometry();
    update();
}

QString AgentBrandLabel::text() const
{
    const auto title = m_title ? std::optional<std::string>(m_title->toStdString()) : std::nullopt;
    return QString::fromStdString(brandLabelTitle(m_agent, title));
}

qreal AgentBrandLabel::widthFor(const QString &text, qreal iconSize, const QFont &font)
{
    return iconSize + kSpacing + QFontMetricsF(font).horizontalAdvance(text);
}

void AgentBrandLabel::paint(QPainter &painter, QPointF leftCentre, Agent agent, const QString &text, qreal iconSize,
                            const QFont &font, const QColor &color, bool darkSurface, qreal maxWidth)
{
    paintAgentMark(painter, QRectF(leftCentre.x(), leftCentre.y() - iconSize / 2, iconSize, iconSize),
                   quillmere::phoneAgent(agent), darkSurface);
    const QFontMetricsF metrics(font);
    const qreal room = std::max<qreal>(0, maxWidth - iconSize - kSpacing);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, room);
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(leftCentre.x() + iconSize + kSpacing, leftCentre.y() - metrics.height() / 2, room + 1,
                            metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter.restore();
}

QSize AgentBrandLabel::sizeHint() const
{
    const qreal height = std::max(m_iconSize, QFontMetricsF(font()).height());
    return QSize(qCeil(widthFor(text(), m_iconSize, font())) + 1, qCeil(height));
}

QSize AgentBrandLabel::minimumSizeHint() const
{
    return QSize(qCeil(m_iconSize), sizeHint().height());
}

void AgentBrandLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QPointF(0, height() / 2.0), m_agent, text(), m_iconSize, font(), palette().color(foregroundRole()),
          paletteOf(this).isDark(), width());
}

} // namespace quillmere::theme

#include "moc_AgentBrandLabel.cpp"
