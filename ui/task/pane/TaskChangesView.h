#pragma once

#include "service/records/WorkItem.h"

#include <QWidget>

#include <optional>
#include <string>
#include <utility>

class QAbstractButton;
class QListView;
class QVBoxLayout;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

class FileListModel;
class TaskChangesLoader;
class TaskDiffView;

// The Changes tab: what the task's agent changed, read-only: the totals, the
// changed files and the selected file's diff, loaded again on every run
// event of the task.
class TaskChangesView : public QWidget
{
    Q_OBJECT

public:
    TaskChangesView(WorkspaceModel &model, const WorkItem &task, std::optional<std::string> runId,
                    QWidget *parent = nullptr);
    ~TaskChangesView() override;

    void setRun(std::optional<std::string> runId);
    TaskChangesLoader &loader() const { return *m_loader; }

    // The parts while they show (tests).
    QListView *fileList() const { return m_list; }
    QAbstractButton *refreshButton() const { return m_refresh; }
    TaskDiffView *diffView() const;
    QWidget *diffArea() const { return m_diffArea; }

private:
    void render();
    void buildSkeleton();
    void renderSummary();
    void renderDiff();

    TaskChangesLoader *m_loader;
    QVBoxLayout *m_column;
    QWidget *m_body = nullptr;
    int m_shownKind = -1;
    QString m_shownNotice;
    QWidget *m_count = nullptr;
    QWidget *m_since = nullptr;
    QWidget *m_unlisted = nullptr;
    QAbstractButton *m_refresh = nullptr;
    QListView *m_list = nullptr;
    FileListModel *m_files = nullptr;
    QWidget *m_diffArea = nullptr;
    QVBoxLayout *m_diffSlot = nullptr;
    // What the diff area shows: rebuilt only when it changes, so a reload
    // that leaves the selected file's patch as it was keeps its scroll.
    std::optional<std::pair<QString, std::string>> m_shownDiff;
};

} // namespace quillmere::task
