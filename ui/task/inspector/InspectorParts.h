#pragma once

#include "ui/task/inspector/logic/InspectorRules.h"

class QLabel;
class QVBoxLayout;
class QWidget;
class QString;

namespace quillmere::task {

// A section's title.
QLabel *inspectorHeading(const QString &text, QWidget *parent);
// A label on the leading side and its value on the trailing side.
QWidget *inspectorDetailRow(const inspector::DetailRow &row, QWidget *parent);
// Deletes every widget of `layout` with its item.
void clearRows(QVBoxLayout *layout);

} // namespace quillmere::task
