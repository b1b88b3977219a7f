#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

class QSettings;

namespace quillmere::task {

// The work pane's tabs, in their order, stored by these texts.
enum class TaskWorkTab { details, changes, logs, preview, ask };
inline constexpr std::array<std::pair<TaskWorkTab, std::string_view>, 5> kTaskWorkTabs{{
    {TaskWorkTab::details, "details"},
    {TaskWorkTab::changes, "changes"},
    {TaskWorkTab::logs, "logs"},
    {TaskWorkTab::preview, "preview"},
    {TaskWorkTab::ask, "ask"},
}};
std::string_view textOf(TaskWorkTab tab);
std::optional<TaskWorkTab> taskWorkTabOf(std::string_view text);
QString titleOf(TaskWorkTab tab); // "Details", "Changes", "Logs", "Preview", "Ask"

// The task screen's three settings with their defaults, shared by every task
// and kept across launches. The window and the screen read them through this.
struct TaskScreenSettings
{
    static constexpr const char *kVisibleKey = "taskWorkPane.visible";
    static constexpr const char *kTabKey = "taskWorkPane.tab";
    static constexpr const char *kDocksLogsKey = "taskWorkPane.docksLogs";

    bool showsInspector = false;
    TaskWorkTab tab = TaskWorkTab::details;
    bool docksLogs = false;

    static TaskScreenSettings read(const QSettings *settings);
    void write(QSettings *settings) const;

    // The pane's tab shortcut: the same tab again hides the pane.
    void toggle(TaskWorkTab to);

    friend bool operator==(const TaskScreenSettings &, const TaskScreenSettings &) = default;
};

// How the screen divides its width: the work pane's width, and whether the
// project's task list still fits beside it.
struct TaskScreenLayout
{
    int paneWidth = 0;
    bool showsTaskList = true;
    friend bool operator==(const TaskScreenLayout &, const TaskScreenLayout &) = default;
};
TaskScreenLayout taskScreenLayout(int width, bool showsInspector, TaskWorkTab tab);

inline constexpr int kTaskListWidth = 264;

} // namespace quillmere::task
