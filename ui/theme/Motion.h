#pragma once

#include <QEvent>

class QWidget;

namespace quillmere::theme {

// The system's wish for reduced motion, carried like the palette: the view
// that follows the system appearance writes it onto its window, and every
// view that moves (run indicators, gleams, eased scrolls) reads it there.
// With it, nothing sways, gleams or glides; the resting picture shows.

// The nearest ancestor's setting (across windows); motion when none has one.
bool reducesMotion(const QWidget *widget);

// Writes the setting onto a subtree. When it changes, every widget of the
// subtree receives a MotionChange event and reads reducesMotion again.
void applyReduceMotion(QWidget *root, bool reduce);

// The type of the event sent on a change.
QEvent::Type motionChangeEvent();

} // namespace quillmere::theme
