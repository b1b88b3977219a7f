#pragma once

#include "service/records/WorkItem.h"

#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace quillmere {
class WorkspaceModel;
}

namespace quillmere::task {

// The inspector's plan: its lines, or a hint while the task has none, and
// the button that opens the plan editor.
class InspectorPlanSection : public QWidget
{
    Q_OBJECT

public:
    InspectorPlanSection(WorkspaceModel &model, WorkItem task, QWidget *parent = nullptr);

    void setTask(const WorkItem &task);
    QPushButton *button() const { return m_button; }
    // The lines as shown, one per line.
    QStringList texts() const;

private:
    void openPlan();

    WorkspaceModel &m_model;
    WorkItem m_task;
    QPushButton *m_button;
    QVBoxLayout *m_lines;
};

} // namespace quillmere::task
