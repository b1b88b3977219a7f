#pragma once

#include "pairwell/companion/PhoneAgent.h"
#include "service/records/Agent.h"

#include <QWidget>

class QPainter;

namespace quillmere::theme {

// Draws an agent's mark (its logo in the agent's colour, scaled, on a white
// disc where the look asks) centred in a size × size square.
void paintAgentMark(QPainter &painter, const QRectF &square, pairwell::PhoneAgent agent, bool darkSurface);

// An agent's logo as its mark, dark-surface when the palette is graphite.
// Hidden from accessibility.
class AgentBrandIcon : public QWidget
{
    Q_OBJECT

public:
    AgentBrandIcon(quillmere::Agent agent, qreal size, QWidget *parent = nullptr);

    void setAgent(quillmere::Agent agent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    quillmere::Agent m_agent;
    qreal m_size;
};

} // namespace quillmere::theme
