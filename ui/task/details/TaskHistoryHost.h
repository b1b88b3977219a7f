#pragma once

#include <QWidget>

#include <memory>
#include <string>

namespace quillmere {
class WorkspaceModel;
namespace details {
class TaskHistoryPages;
}
} // namespace quillmere
namespace taskviews {
class TaskHistoryView;
}

// The details panel's revision history: the shared history view, fed and
// restored through the workspace service.
class TaskHistoryHost : public QWidget
{
    Q_OBJECT

public:
    TaskHistoryHost(quillmere::WorkspaceModel &model, std::string taskId, QWidget *parent = nullptr);
    taskviews::TaskHistoryView *view() const { return m_view; }

signals:
    void closeRequested();

private:
    std::shared_ptr<quillmere::details::TaskHistoryPages> m_pages;
    taskviews::TaskHistoryView *m_view;
};
