#pragma once

#include "service/records/Agent.h"

#include <QWidget>

#include <optional>

class QPainter;

namespace quillmere::theme {

// An agent's brand: its mark beside one line of text, the given title (an
// empty one too) or, without one, the agent's display title ("Claude"). The
// text takes the widget's font and foreground colour, so a caller makes it
// semibold or muted as its place asks; the mark is hidden from assistive
// technology and the label reads as its text.
class AgentBrandLabel : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kSpacing = 5; // between the mark and the text

    AgentBrandLabel(quillmere::Agent agent, std::optional<QString> title, qreal iconSize, QWidget *parent = nullptr);

    quillmere::Agent agent() const { return m_agent; }
    void setAgent(quillmere::Agent agent);
    void setTitle(std::optional<QString> title);
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The same label in painted views: its width, and drawn from the left
    // edge of its vertical centre line, the text elided to `maxWidth`.
    static qreal widthFor(const QString &text, qreal iconSize, const QFont &font);
    static void paint(QPainter &painter, QPointF leftCentre, quillmere::Agent agent, const QString &text,
                      qreal iconSize, const QFont &font, const QColor &color, bool darkSurface, qreal maxWidth);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    quillmere::Agent m_agent;
    std::optional<QString> m_title;
    qreal m_iconSize;
};

} // namespace quillmere::theme
