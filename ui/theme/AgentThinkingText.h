#pragma once

#include "ui/theme/core/GleamSchedule.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace quillmere::theme {

// A working agent's status text with a gleam sweeping across its letters:
// the text in the muted colour, and over it the same text in the text colour
// seen through a moving band. With reduced motion (reducesMotion, read from
// the window) only the muted text shows and nothing redraws. Redraws at
// frame rate only while the band moves.
class AgentThinkingText : public QWidget
{
    Q_OBJECT

public:
    // Seconds since 2001-01-01 UTC; tests pass their own.
    using Clock = std::function<double()>;

    explicit AgentThinkingText(const QString &status = {}, GleamSchedule schedule = {}, QWidget *parent = nullptr);

    QString status() const { return m_status; }
    void setStatus(const QString &status);
    void setClock(Clock clock);

    // The next redraw the widget has asked for, in the clock's seconds; none
    // while nothing moves (hidden, reduced motion).
    std::optional<double> nextRedraw() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void followMotionSetting();
    void scheduleNext();
    void drawText(QPainter &painter, const QColor &color) const;

    QString m_status;
    GleamSchedule m_schedule;
    Clock m_clock;
    bool m_reduceMotion = false;
    QTimer m_timer;
    std::optional<double> m_next;
    QImage m_layer;   // the bright text, rebuilt only when text, size or theme change
    QImage m_scratch; // reused every frame
};

} // namespace quillmere::theme
