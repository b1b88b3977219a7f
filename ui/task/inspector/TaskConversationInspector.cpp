#include "ui/task/inspector/TaskConversationInspector.h"

#include "model/WorkspaceModel.h"
#include "platform/apps/FileRevealer.h"
#include "ui/task/inspector/InspectorCriteriaSection.h"
#include "ui/task/inspector/InspectorDetailsSection.h"
#include "ui/task/inspector/InspectorPlanSection.h"
#include "ui/task/inspector/InspectorRunSection.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Palette.h"
#include "ui/theme/ThemedScrollView.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::task {

using namespace theme;

namespace {

constexpr int kPadding = 18;
constexpr int kSectionSpacing = 17;

} // namespace

TaskConversationInspector::TaskConversationInspector(WorkspaceModel &model, WorkItem task, QWidget *parent,
                                                     quillmere::platform::FileRevealer *revealer)
    : QWidget(parent), m_model(model), m_task(std::move(task))
{
    setObjectName(QStringLiteral("taskConversationInspector"));
    setAccessibleName(QStringLiteral("Task inspector"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new ThemedScrollView(Qt::Vertical, this);
    // It takes focus to scroll by keyboard: the screen reader names it.
    scroll->setAccessibleName(QStringLiteral("Task inspector"));
    scroll->setWidgetResizable(true);
    scroll->setTrackRole([](const theme::Palette &palette) { return palette.panelShade(); });
    outer->addWidget(scroll);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSectionSpacing);
    m_plan = new task::InspectorPlanSection(m_model, m_task, content);
    m_criteria = new task::InspectorCriteriaSection(content);
    m_run = new task::InspectorRunSection(m_model, m_task, revealer, m_plan->button(), content);
    m_details = new task::InspectorDetailsSection(m_model, m_task, revealer, content);
    column->addWidget(m_plan);
    for (QWidget *section : {static_cast<QWidget *>(m_criteria), static_cast<QWidget *>(m_run),
                             static_cast<QWidget *>(m_details)}) {
        column->addWidget(new Divider(Qt::Horizontal, content));
        column->addWidget(section);
    }
    column->addStretch(1);
    scroll->setWidget(content);

    connect(&m_model.store(), &quillmere::WorkspaceStore::workspaceChanged, this, &TaskConversationInspector::follow);
    rebuild();
}

std::optional<AgentRun> TaskConversationInspector::run() const
{
    const auto &workspace = m_model.store().workspace();
    if (!workspace)
        return std::nullopt;
    // Newest first: the first run of the task is its latest.
    for (const AgentRun &r : workspace->agentRuns)
        if (r.taskId == m_task.id)
            return r;
    return std::nullopt;
}

void TaskConversationInspector::follow()
{
    const auto &workspace = m_model.store().workspace();
    if (!workspace)
        return;
    for (const WorkItem &t : workspace->tasks)
        if (t.id == m_task.id) {
            m_task = t;
            break;
        }
    m_details->setTask(m_task);
    m_run->setTask(m_task);
    rebuild();
}

void TaskConversationInspector::rebuild()
{
    // Snapshots arrive often while agents work: rows are built again only
    // when what they show changed, so the focus stays where it was.
    const auto current = run();
    const auto &workspace = m_model.store().workspace();
    const bool connectionReady = workspace && workspace->agentConnectionReady.value_or(false);
    if (m_shown && m_shown->task == m_task && m_shown->run == current && m_shown->ready == connectionReady)
        return;
    m_shown = Shown{.task = m_task, .run = current, .ready = connectionReady};
    m_plan->setTask(m_task);
    m_criteria->setTask(m_task);
    m_run->show(current, connectionReady);
}

QPushButton *TaskConversationInspector::planButton() const
{
    return m_plan->button();
}

QPushButton *TaskConversationInspector::detailsButton() const
{
    return m_details->button();
}

TaskDetails *TaskConversationInspector::detailsPanel() const
{
    return m_details->detailsPanel();
}

bool TaskConversationInspector::closeDetails()
{
    return m_details->closeDetails();
}

TaskRunConnectionControls *TaskConversationInspector::accessControls() const
{
    return m_run->accessControls();
}

QStringList TaskConversationInspector::planTexts() const
{
    return m_plan->texts();
}

QString TaskConversationInspector::criteriaText() const
{
    return m_criteria->text();
}

QStringList TaskConversationInspector::runTexts() const
{
    return m_run->texts();
}

quillmere::task::inspector::RecoveryFlow &TaskConversationInspector::recovery() const
{
    return m_run->recovery();
}

task::TaskGitActions *TaskConversationInspector::gitActions() const
{
    return m_run->gitActions();
}

PanelSheet *TaskConversationInspector::recoverySheet() const
{
    return m_run->recoverySheet();
}

} // namespace quillmere::task

#include "moc_TaskConversationInspector.cpp"
