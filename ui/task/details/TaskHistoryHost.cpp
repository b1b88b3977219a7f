#include "ui/task/details/TaskHistoryHost.h"

#include "model/WorkspaceModel.h"
#include "ui/task/TaskHistoryView.h"
#include "ui/task/details/logic/TaskHistoryPages.h"

#include <QPointer>
#include <QVBoxLayout>

namespace quillmere::task {

using namespace details;

namespace {

// Free coroutines: every value they use lives in their own frame, so the
// view may drop its callbacks while a load is out.
QCoro::Task<void> loadPage(std::shared_ptr<TaskHistoryPages> pages, QPointer<TaskHistoryView> view,
                           std::optional<std::int64_t> before)
{
    co_await pages->load(before);
    if (view)
        view->setPage(pages->page());
}

QCoro::Task<std::string> restoreRevision(std::shared_ptr<TaskHistoryPages> pages,
                                         QPointer<TaskHistoryView> view, pairwell::TaskRevision revision)
{
    std::string message = co_await pages->restore(std::move(revision));
    if (view)
        view->setPage(pages->page());
    co_return message;
}

} // namespace

TaskHistoryHost::TaskHistoryHost(WorkspaceModel &model, std::string taskId, QWidget *parent) : QWidget(parent)
{
    WorkspaceModel *host = &model;
    m_pages = std::make_shared<TaskHistoryPages>(
        std::move(taskId),
        TaskHistoryPages::Calls{
            .history = [host](std::string id, std::optional<std::int64_t> before) {
                return host->send(ops::getTaskHistory(id, before));
            },
            .task = [host](std::string id) -> QCoro::Task<WorkItem> {
                auto request = ops::getTask(id);
                ItemResponse reply = co_await host->send(std::move(request));
                co_return reply.task;
            },
            .restore = [host](std::string id, std::string historyID, std::int64_t revision) -> QCoro::Task<> {
                auto request = ops::restoreTaskRevision(id, historyID, revision);
                co_await host->send(std::move(request));
            }});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    std::shared_ptr<TaskHistoryPages> pages = m_pages;
    auto view = std::make_shared<QPointer<TaskHistoryView>>();
    m_view = new TaskHistoryView(
        std::nullopt, false,
        [pages, view](std::optional<std::int64_t> before) { return loadPage(pages, *view, before); },
        [pages, view](pairwell::TaskRevision revision) { return restoreRevision(pages, *view, std::move(revision)); },
        this);
    *view = m_view;
    layout->addWidget(m_view);
    connect(m_view, &TaskHistoryView::closeRequested, this, &TaskHistoryHost::closeRequested);
}

} // namespace quillmere::task

#include "moc_TaskHistoryHost.cpp"
