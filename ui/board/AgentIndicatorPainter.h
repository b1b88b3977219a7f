#pragma once

#include "ui/board/logic/CardText.h"
#include "ui/theme/Palette.h"

#include <optional>

class QPainter;
class QRectF;

namespace quillmere::board {

// Draws an agent run's indicator: two curved marks that sway while the agent
// works (given a time) and rest otherwise, fitted to the square's side.
void paintAgentIndicator(QPainter &painter, const QRectF &square, BexilState state, const theme::Palette &palette,
                         std::optional<double> time, bool highContrast = false);

// Seconds since 2001-01-01 UTC, the clock the sway is phased on.
double indicatorClock();

} // namespace quillmere::board
