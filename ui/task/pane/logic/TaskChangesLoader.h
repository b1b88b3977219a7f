#pragma once

#include "service/records/TaskWork.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

// The Changes tab's data: one "native_task_changes" reply, its diff cut per
// file, the selected file and the first load's failure. Loads again on every
// run event of the task and when the pane's run changes; a newer such load
// supersedes the one under way. "Refresh changes" loads on its own.
class TaskChangesLoader : public QObject
{
    Q_OBJECT

public:
    // Starts the first load.
    TaskChangesLoader(WorkspaceModel &model, std::string taskId, std::optional<std::string> runId,
                      QObject *parent = nullptr);

    // The run the pane shows; another one loads again.
    void setRun(std::optional<std::string> runId);
    void reload();
    void refresh();
    // Choosing the selected file again changes nothing.
    void select(const std::string &path);

    const std::optional<TaskChangesResult> &result() const { return m_result; }
    const std::map<std::string, std::string> &patches() const { return m_patches; }
    const std::optional<std::string> &selected() const { return m_selected; }
    const std::optional<QString> &error() const { return m_error; }
    bool loading() const { return m_loading; }

signals:
    void changed();

private:
    // `generation` none: the refresh, which nothing supersedes.
    static QCoro::Task<> load(QPointer<TaskChangesLoader> self, std::optional<std::uint64_t> generation);
    void setLoading(bool loading);

    WorkspaceModel &m_model;
    std::string m_taskId;
    std::optional<std::string> m_runId;
    std::uint64_t m_generation = 0;
    std::optional<TaskChangesResult> m_result;
    std::map<std::string, std::string> m_patches;
    std::optional<std::string> m_selected;
    std::optional<QString> m_error;
    bool m_loading = false;
};

} // namespace quillmere::task
