#include "ui/theme/AgentThinkingText.h"

#include "ui/theme/Motion.h"
#include "ui/theme/Palette.h"

#include <QDateTime>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

namespace quillmere::theme {

namespace {

double systemNow()
{
    return secondsSinceReferenceDate(QDateTime::currentMSecsSinceEpoch());
}

const QGradientStops &falloff()
{
    static const QGradientStops stops = [] {
        QGradientStops s;
        for (const GleamBand::Stop &stop : GleamBand::kFalloff)
            s.append({stop.at, QColor(255, 255, 255, qRound(stop.opacity * 255))});
        return s;
    }();
    return stops;
}

} // namespace

AgentThinkingText::AgentThinkingText(const QString &status, GleamSchedule schedule, QWidget *parent)
    : QWidget(parent), m_status(status), m_schedule(schedule), m_clock(systemNow)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(status);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        update();
        scheduleNext();
    });
}

void AgentThinkingText::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    m_layer = {};
    setAccessibleName(status);
    updateGeometry();
    update();
}

void AgentThinkingText::followMotionSetting()
{
    const bool reduce = reducesMotion(this);
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    scheduleNext();
    update();
}

bool AgentThinkingText::event(QEvent *event)
{
    if (event->type() == motionChangeEvent())
        followMotionSetting();
    return QWidget::event(event);
}

void AgentThinkingText::setClock(Clock clock)
{
    m_clock = std::move(clock);
    scheduleNext();
}

std::optional<double> AgentThinkingText::nextRedraw() const
{
    return m_next;
}

QSize AgentThinkingText::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_status) + 1, metrics.height()};
}

QSize AgentThinkingText::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).height()};
}

void AgentThinkingText::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Placed under another window since it was last shown: read the setting again.
    m_reduceMotion = reducesMotion(this);
    scheduleNext();
}

void AgentThinkingText::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    scheduleNext();
}

void AgentThinkingText::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        m_layer = {};
}

void AgentThinkingText::scheduleNext()
{
    m_timer.stop();
    m_next.reset();
    if (m_reduceMotion || !isVisible())
        return;
    const double now = m_clock();
    auto entries = m_schedule.entries(now, false);
    double next = entries.next();
    // The entry at `now` is this frame; wait for the one after it.
    if (next <= now)
        next = entries.next();
    m_next = next;
    m_timer.start(qMax(0, qRound((next - now) * 1000)));
}

void AgentThinkingText::drawText(QPainter &painter, const QColor &color) const
{
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_status);
}

void AgentThinkingText::paintEvent(QPaintEvent *)
{
    const Palette palette = paletteOf(this);
    QPainter painter(this);
    drawText(painter, palette.muted());
    if (m_reduceMotion)
        return;
    const QFontMetrics metrics(font());
    const double textWidth = qMin(width(), metrics.horizontalAdvance(m_status));
    const GleamBand band = GleamBand::at(textWidth, height(), m_schedule.progress(m_clock()));
    if (!band.draws)
        return;

    const qreal dpr = devicePixelRatioF();
    const QSize pixels = size() * dpr;
    if (m_layer.size() != pixels) {
        m_layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_layer.setDevicePixelRatio(dpr);
        m_layer.fill(Qt::transparent);
        QPainter layer(&m_layer);
        drawText(layer, palette.text());
        m_scratch = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_scratch.setDevicePixelRatio(dpr);
    }
    QPainter scratch(&m_scratch);
    scratch.setCompositionMode(QPainter::CompositionMode_Source);
    scratch.drawImage(0, 0, m_layer);
    scratch.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QLinearGradient gradient(band.startX, band.startY, band.endX, band.endY);
    gradient.setStops(falloff());
    gradient.setSpread(QGradient::PadSpread);
    scratch.fillRect(QRectF(0, 0, width(), height()), gradient);
    scratch.end();
    painter.drawImage(0, 0, m_scratch);
}

} // namespace quillmere::theme

#include "moc_AgentThinkingText.cpp"
