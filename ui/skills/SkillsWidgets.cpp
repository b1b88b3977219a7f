#include "ui/skills/SkillsWidgets.h"

#include "ui/theme/Icons.h"
#include "ui/theme/Links.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace quillmere::skills {

RepositoryLink::RepositoryLink(const QString &text, const QString &symbol, std::optional<QUrl> url, QWidget *parent)
    : TrailingIconLabel(text, symbol, parent), m_url(std::move(url))
{
    setAccessibleName(text);
    if (m_url) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Room for the focus ring round the text, clear of its descenders.
        setContentsMargins(kRingRoomX, kRingRoomY, kRingRoomX, kRingRoomY);
    }
}

QSize RepositoryLink::sizeHint() const
{
    if (!symbol().isEmpty())
        return TrailingIconLabel::sizeHint();
    const QFontMetricsF metrics(font());
    const QMargins margins = contentsMargins();
    return {int(std::ceil(metrics.horizontalAdvance(title()))) + margins.left() + margins.right(),
            int(std::ceil(metrics.height())) + margins.top() + margins.bottom()};
}

void RepositoryLink::paintEvent(QPaintEvent *event)
{
    if (!symbol().isEmpty()) {
        TrailingIconLabel::paintEvent(event);
    } else {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        const QRect text = contentsRect();
        const QString shown = QFontMetricsF(font()).elidedText(title(), Qt::ElideMiddle, text.width());
        painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    if (hasFocus()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal inset = theme::kFocusRingWidth / 2;
        theme::paintFocusRing(painter, theme::glassShape(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 5),
                              theme::paletteOf(this));
    }
}

void RepositoryLink::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_url && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit activated(*m_url);
    TrailingIconLabel::mouseReleaseEvent(event);
}

void RepositoryLink::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (m_url && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        emit activated(*m_url);
        return;
    }
    TrailingIconLabel::keyPressEvent(event);
}

SkillRowFrame::SkillRowFrame(QWidget *parent) : SurfaceFrame(14, parent) {}

void SkillRowFrame::setBorder(const std::optional<QColor> &border)
{
    if (border == m_border)
        return;
    m_border = border;
    update();
}

void SkillRowFrame::paintEvent(QPaintEvent *event)
{
    SurfaceFrame::paintEvent(event);
    if (!m_border)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(*m_border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(theme::glassShape(theme::hairlineRect(QRectF(rect())), 14 - theme::kHairlineInset));
}

void openSourceLink(QWidget *from, const QUrl &url)
{
    theme::openLink(from, url);
}

} // namespace quillmere::skills

#include "moc_SkillsWidgets.cpp"
