#include "ui/task/tools/logic/ThreadSearch.h"

#include "service/ServiceFailure.h"

namespace quillmere::task::tools {

ThreadSearch::ThreadSearch(Find find, Load load, std::unique_ptr<task::DraftTimer> timer, QObject *parent)
    : QObject(parent), m_find(std::move(find)), m_load(std::move(load)), m_timer(std::move(timer))
{
    m_timer->setParent(nullptr);
    connect(m_timer.get(), &task::DraftTimer::timeout, this, &ThreadSearch::search);
}

void ThreadSearch::setQuery(const QString &query)
{
    m_query = query;
    ++m_generation;
    m_timer->stop();
    m_waiting = false;
    m_results.reset();
    m_error.reset();
    const QString trimmed = query.trimmed();
    if (trimmed.size() > kMaxQueryUnits)
        m_error = QStringLiteral("Enter up to 120 characters.");
    else if (!trimmed.isEmpty())
        m_timer->start(kPause);
    emit changed();
}

void ThreadSearch::search()
{
    const QString trimmed = m_query.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxQueryUnits)
        return;
    m_waiting = true;
    runFind(QPointer<ThreadSearch>(this), m_find, m_generation, m_query, trimmed.toStdString());
}

QCoro::Task<> ThreadSearch::runFind(QPointer<ThreadSearch> self, Find find, std::uint64_t generation, QString given,
                                    std::string trimmed)
{
    std::optional<TaskFindResults> reply;
    std::optional<QString> failure;
    try {
        reply = co_await find(std::move(trimmed));
    } catch (...) {
        failure = QString::fromStdString(describeFailure(std::current_exception()));
    }
    if (!self || self->m_generation != generation)
        co_return;
    self->m_waiting = false;
    if (reply) {
        self->m_searched = std::move(given);
        self->m_results = std::move(reply);
    } else {
        self->m_error = std::move(failure);
    }
    emit self->changed();
}

void ThreadSearch::choose(const TaskFindMatch &match)
{
    m_error.reset();
    m_source.reset();
    m_selection = match;
    const std::uint64_t generation = ++m_sourceGeneration;
    emit changed();
    runLoad(QPointer<ThreadSearch>(this), m_load, generation, match);
}

void ThreadSearch::back()
{
    ++m_sourceGeneration;
    m_selection.reset();
    m_error.reset();
    emit changed();
}

QCoro::Task<> ThreadSearch::runLoad(QPointer<ThreadSearch> self, Load load, std::uint64_t generation,
                                    TaskFindMatch match)
{
    std::optional<TaskSource> reply;
    std::optional<QString> failure;
    try {
        reply = co_await load(std::move(match));
    } catch (...) {
        failure = QString::fromStdString(describeFailure(std::current_exception()));
    }
    if (!self || self->m_sourceGeneration != generation)
        co_return;
    if (reply)
        self->m_source = std::move(reply);
    else
        self->m_error = std::move(failure);
    emit self->changed();
}

} // namespace quillmere::task::tools

#include "moc_ThreadSearch.cpp"
