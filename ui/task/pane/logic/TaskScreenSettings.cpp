#include "ui/task/pane/logic/TaskScreenSettings.h"

#include <QSettings>

#include <algorithm>

namespace quillmere::task {

std::string_view textOf(TaskWorkTab tab)
{
    for (const auto &[t, text] : kTaskWorkTabs)
        if (t == tab)
            return text;
    return "details";
}

std::optional<TaskWorkTab> taskWorkTabOf(std::string_view text)
{
    for (const auto &[t, name] : kTaskWorkTabs)
        if (name == text)
            return t;
    return std::nullopt;
}

QString titleOf(TaskWorkTab tab)
{
    QString text = QString::fromUtf8(textOf(tab).data(), qsizetype(textOf(tab).size()));
    text[0] = text[0].toUpper();
    return text;
}

TaskScreenSettings TaskScreenSettings::read(const QSettings *settings)
{
    TaskScreenSettings out;
    if (!settings)
        return out;
    out.showsInspector = settings->value(kVisibleKey, false).toBool();
    out.tab = taskWorkTabOf(settings->value(kTabKey, "details").toString().toStdString()).value_or(TaskWorkTab::details);
    out.docksLogs = settings->value(kDocksLogsKey, false).toBool();
    return out;
}

void TaskScreenSettings::write(QSettings *settings) const
{
    if (!settings)
        return;
    settings->setValue(kVisibleKey, showsInspector);
    settings->setValue(kTabKey, QString::fromUtf8(textOf(tab).data(), qsizetype(textOf(tab).size())));
    settings->setValue(kDocksLogsKey, docksLogs);
}

void TaskScreenSettings::toggle(TaskWorkTab to)
{
    if (showsInspector && tab == to) {
        showsInspector = false;
        return;
    }
    tab = to;
    showsInspector = true;
}

TaskScreenLayout taskScreenLayout(int width, bool showsInspector, TaskWorkTab tab)
{
    // In fifths of a pixel: 40 % of the width is exact, so the list's 844
    // is measured against 562.4 at 1,406, not against a rounded 562.
    const int pane5 = tab == TaskWorkTab::details ? 390 * 5 : std::clamp(width * 2, 410 * 5, 640 * 5);
    const int pane = (pane5 + 2) / 5;
    if (!showsInspector)
        return {.paneWidth = pane, .showsTaskList = true};
    return {.paneWidth = pane, .showsTaskList = width * 5 - pane5 >= 844 * 5};
}

} // namespace quillmere::task
