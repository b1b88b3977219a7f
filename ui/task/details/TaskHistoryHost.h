#pragma once

#include <QWidget>

#include <memory>
#include <string>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task::details {
class TaskHistoryPages;
} // namespace quillmere::task::details

namespace quillmere::task {

class TaskHistoryView;

// The details panel's revision history: the shared history view, fed and
// restored through the workspace service.
class TaskHistoryHost : public QWidget
{
    Q_OBJECT

public:
    TaskHistoryHost(quillmere::WorkspaceModel &model, std::string taskId, QWidget *parent = nullptr);
    TaskHistoryView *view() const { return m_view; }

signals:
    void closeRequested();

private:
    std::shared_ptr<details::TaskHistoryPages> m_pages;
    TaskHistoryView *m_view;
};

} // namespace quillmere::task
