#pragma once

#include "pairwell/taskviews/TaskRevision.h"
#include "ui/task/TaskPane.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quillmere::task {

// Loads the newest page (no cursor) or the page before a version; the caller
// stores it and calls `setPage`. Throws an error with a sentence.
using LoadHistory = std::function<QCoro::Task<void>(std::optional<std::int64_t> before)>;
// Restores a revision; returns the sentence to show. Throws an error with a sentence.
using RestoreRevision = std::function<QCoro::Task<std::string>(pairwell::TaskRevision revision)>;

// A task's revision history, page by page: a revision in full, and its
// restore after a confirmation. It calls no service: its caller loads,
// merges and restores.
class TaskHistoryView : public TaskPane
{
    Q_OBJECT

public:
    TaskHistoryView(std::optional<pairwell::TaskHistoryPage> page, bool waitingForComputer, LoadHistory load,
                    RestoreRevision restore, QWidget *parent = nullptr);

    void setPage(std::optional<pairwell::TaskHistoryPage> page);
    void setWaitingForComputer(bool waiting);

    bool busy() const { return m_busy; }
    const std::optional<pairwell::TaskRevision> &selected() const { return m_selected; }

signals:
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void addList();
    void addDetail(const pairwell::TaskRevision &revision);
    void addDocument(const QString &title, const std::string &text);
    QWidget *revisionRow(const pairwell::TaskRevision &revision);
    void select(std::optional<pairwell::TaskRevision> revision);
    QCoro::Task<> run(std::function<QCoro::Task<void>()> operation);

    std::optional<pairwell::TaskHistoryPage> m_page;
    bool m_waiting;
    LoadHistory m_load;
    RestoreRevision m_restore;
    std::optional<pairwell::TaskRevision> m_selected;
    bool m_confirming = false;
    bool m_busy = false;
    std::optional<std::string> m_message;
    std::optional<std::string> m_failure;
};

} // namespace quillmere::task
