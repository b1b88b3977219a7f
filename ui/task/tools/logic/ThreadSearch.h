#pragma once

#include "service/records/TaskTools.h"
#include "ui/task/logic/DraftTimer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillmere::task::tools {

// The state of searching one task's thread: a query searched 180 ms after
// the last change, its results, and the whole text of a chosen match. Every
// change of the query or the choice supersedes the run before it, which then
// writes nothing, whenever its reply or failure arrives.
class ThreadSearch : public QObject
{
    Q_OBJECT

public:
    using Find = std::function<QCoro::Task<TaskFindResults>(std::string query)>;
    using Load = std::function<QCoro::Task<TaskSource>(TaskFindMatch match)>;

    static constexpr qsizetype kMaxQueryUnits = 120;
    static constexpr std::chrono::milliseconds kPause{180};

    ThreadSearch(Find find, Load load, std::unique_ptr<task::DraftTimer> timer, QObject *parent = nullptr);

    void setQuery(const QString &query);
    void choose(const TaskFindMatch &match);
    // Back to the results: they are kept as they were.
    void back();

    const QString &query() const { return m_query; }
    const QString &searched() const { return m_searched; }
    const std::optional<TaskFindResults> &results() const { return m_results; }
    // The list shows only for the query in the field.
    bool showsResults() const { return m_results && m_query == m_searched; }
    const std::optional<TaskFindMatch> &selection() const { return m_selection; }
    const std::optional<TaskSource> &source() const { return m_source; }
    const std::optional<QString> &error() const { return m_error; }
    // A search or source request is on its way (for tests and the busy look).
    bool waiting() const { return m_waiting; }

signals:
    void changed();

private:
    void search();
    static QCoro::Task<> runFind(QPointer<ThreadSearch> self, Find find, std::uint64_t generation,
                                 QString given, std::string trimmed);
    static QCoro::Task<> runLoad(QPointer<ThreadSearch> self, Load load, std::uint64_t generation,
                                 TaskFindMatch match);

    Find m_find;
    Load m_load;
    std::unique_ptr<task::DraftTimer> m_timer;
    QString m_query;
    QString m_searched;
    std::optional<TaskFindResults> m_results;
    std::optional<TaskFindMatch> m_selection;
    std::optional<TaskSource> m_source;
    std::optional<QString> m_error;
    std::uint64_t m_generation = 0;
    std::uint64_t m_sourceGeneration = 0;
    bool m_waiting = false;
};

} // namespace quillmere::task::tools
