#include "ui/task/inspector/InspectorParts.h"

#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::task {

using namespace theme;

QLabel *inspectorHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(textFont(TextStyle::headline));
    return label;
}

QWidget *inspectorDetailRow(const inspector::DetailRow &row, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new RoleLabel(row.label, TextStyle::body, RoleLabel::Role::muted, line), 0, Qt::AlignTop);
    layout->addStretch(1);
    auto *value = new RoleLabel(shownText(row.value), TextStyle::body, RoleLabel::Role::text, line);
    value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    value->setToolTip(shownToolTip(row.toolTip));
    layout->addWidget(value, 0, Qt::AlignTop);
    line->setAccessibleName(row.label + QStringLiteral(": ") + row.value);
    return line;
}

void clearRows(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace quillmere::task
