#pragma once

#include "service/records/WorkItem.h"

#include <QWidget>

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::task {

// The inspector's definition of done, or a note that the task has none.
class InspectorCriteriaSection : public QWidget
{
    Q_OBJECT

public:
    explicit InspectorCriteriaSection(QWidget *parent = nullptr);

    void setTask(const WorkItem &task);
    QString text() const;

private:
    theme::RoleLabel *m_criteria;
};

} // namespace quillmere::task
