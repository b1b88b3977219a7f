#pragma once

#include "ui/window/TaskRowList.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::window {
class EmptyState;
} // namespace quillmere::window

class QStackedLayout;
class QPushButton;
class QPushButton;

namespace quillmere::window {
class SearchField;
} // namespace quillmere::window

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::window {

// The shared frame of the three task-list pages: title, subtitle, search
// field, the page's action, and either its list or its empty state.
class TaskListPage : public QWidget
{
    Q_OBJECT

public:
    TaskListPage(quillmere::WorkspaceModel &model, TaskRowList::Kind kind, QWidget *parent = nullptr);

    TaskRowList *list() const { return m_list; }
    EmptyState *emptyState() const { return m_empty; }

protected:
    virtual std::vector<const quillmere::WorkItem *> items() const = 0;
    virtual void updateEmptyState() = 0;
    virtual void activate(const quillmere::WorkItem &task, TaskRowList::Part part, QPoint where) = 0;
    void setHeader(const QString &title, const QString &subtitle, QWidget *action);
    void reload();

    quillmere::WorkspaceModel &m_model;
    SearchField *m_search;
    TaskRowList *m_list;
    EmptyState *m_empty;

private:
    QStackedLayout *m_body;
};

class RecentTasksView : public TaskListPage
{
    Q_OBJECT

public:
    explicit RecentTasksView(quillmere::WorkspaceModel &model, QWidget *parent = nullptr);

protected:
    std::vector<const quillmere::WorkItem *> items() const override;
    void updateEmptyState() override;
    void activate(const quillmere::WorkItem &task, TaskRowList::Part part, QPoint where) override;
};

class ArchiveView : public TaskListPage
{
    Q_OBJECT

public:
    // The move of every archived task to Trash, captured when it was asked.
    struct BulkMove
    {
        std::vector<std::string> ids;
        std::int64_t revision = 0;
    };

    explicit ArchiveView(quillmere::WorkspaceModel &model, QWidget *parent = nullptr);

    QPushButton *actionsButton() const { return m_actions; }
    // The menu's items, also reached by tests.
    void moveAllToTrash();
    void deleteAllPermanently();
    // The alert's answer.
    void confirmMove(const BulkMove &move);

protected:
    std::vector<const quillmere::WorkItem *> items() const override;
    void updateEmptyState() override;
    void activate(const quillmere::WorkItem &task, TaskRowList::Part part, QPoint where) override;

private:
    bool refuseWhileDirty();
    QPushButton *m_actions;
};

class TrashView : public TaskListPage
{
    Q_OBJECT

public:
    explicit TrashView(quillmere::WorkspaceModel &model, QWidget *parent = nullptr);

    QPushButton *emptyTrashButton() const { return m_emptyTrash; }

protected:
    std::vector<const quillmere::WorkItem *> items() const override;
    void updateEmptyState() override;
    void activate(const quillmere::WorkItem &task, TaskRowList::Part part, QPoint where) override;

private:
    QPushButton *m_emptyTrash;
};

} // namespace quillmere::window
