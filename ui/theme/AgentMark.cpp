#include "ui/theme/AgentMark.h"

#include "pairwell/theme/QuillmereAgentMark.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"

#include <QPainter>

namespace quillmere::theme {

void paintAgentMark(QPainter &painter, const QRectF &square, pairwell::PhoneAgent agent, bool darkSurface)
{
    const auto mark = pairwell::QuillmereAgentMark::of(agent, darkSurface);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (mark.whiteDisc) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(square);
    }
    const qreal side = square.width() * mark.scale;
    const QRectF logoRect(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap logo = icons::agentLogo(agent, qMax(1, qRound(side * dpr)), toQColor(mark.tint));
    painter.drawPixmap(logoRect, logo, QRectF(logo.rect()));
    painter.restore();
}

AgentBrandIcon::AgentBrandIcon(quillmere::Agent agent, qreal size, QWidget *parent)
    : QWidget(parent), m_agent(agent), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName({});
}

void AgentBrandIcon::setAgent(quillmere::Agent agent)
{
    if (agent == m_agent)
        return;
    m_agent = agent;
    update();
}

QSize AgentBrandIcon::sizeHint() const
{
    return {qCeil(m_size), qCeil(m_size)};
}

void AgentBrandIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF square((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    paintAgentMark(painter, square, quillmere::phoneAgent(m_agent), paletteOf(this).isDark());
}

} // namespace quillmere::theme

#include "moc_AgentMark.cpp"
