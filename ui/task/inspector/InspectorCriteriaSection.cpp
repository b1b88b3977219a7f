#include "ui/task/inspector/InspectorCriteriaSection.h"

#include "ui/task/inspector/InspectorParts.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/core/ShownText.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::task {

using namespace theme;

InspectorCriteriaSection::InspectorCriteriaSection(QWidget *parent)
    : QWidget(parent), m_criteria(new RoleLabel(QString(), TextStyle::body, RoleLabel::Role::muted, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(inspectorHeading(QStringLiteral("Definition of done"), this));
    m_criteria->setObjectName(QStringLiteral("taskInspectorCriteria"));
    m_criteria->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_criteria);
}

void InspectorCriteriaSection::setTask(const WorkItem &task)
{
    const bool none = task.definitionOfDone.empty();
    m_criteria->setText(none ? QStringLiteral("No criteria added.") : shownText(task.definitionOfDone));
    m_criteria->setRole(none ? RoleLabel::Role::muted : RoleLabel::Role::text);
}

QString InspectorCriteriaSection::text() const
{
    return m_criteria->text();
}

} // namespace quillmere::task

#include "moc_InspectorCriteriaSection.cpp"
