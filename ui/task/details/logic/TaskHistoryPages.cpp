#include "ui/task/details/logic/TaskHistoryPages.h"

#include "service/ServiceFailure.h"

namespace quillmere::task::details {

TaskHistoryPages::TaskHistoryPages(std::string taskId, Calls calls)
    : m_taskId(std::move(taskId)), m_calls(std::move(calls))
{
}

QCoro::Task<> TaskHistoryPages::load(std::optional<std::int64_t> before)
{
    std::optional<pairwell::TaskHistoryPage> received = co_await m_calls.history(m_taskId, before);
    if (!received)
        co_return;
    if (before && m_page)
        m_page = m_page->merging(*received);
    else
        m_page = std::move(received);
}

QCoro::Task<std::string> TaskHistoryPages::restore(pairwell::TaskRevision revision)
{
    const WorkItem task = co_await m_calls.task(m_taskId);
    if (!m_page || task.revision != m_page->revision)
        throw ServiceFailure(error_code::conflict, kStale, false, std::nullopt);
    co_await m_calls.restore(m_taskId, revision.id, task.revision);
    m_page = co_await m_calls.history(m_taskId, std::nullopt);
    co_return std::string(kRestored);
}

} // namespace quillmere::task::details
