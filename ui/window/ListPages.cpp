#include "ui/window/ListPages.h"

#include "model/WorkspaceModel.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/core/DateText.h"
#include "ui/window/PageParts.h"
#include "ui/window/SearchField.h"
#include "ui/window/WindowRules.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace DateText = quillmere::theme::DateText;

namespace quillmere::window {

using namespace theme;

namespace {

// The frame of the list pages; Recent Tasks sits a little tighter.
struct ListPageMetrics
{
    static constexpr int kMargin = 35;
    static constexpr int kRecentMargin = 28;
    static constexpr int kSpacing = 20;
    static constexpr int kRecentSpacing = 18;
    static constexpr int kTitleSpacing = 5;
    static constexpr TextStyle kTitleStyle = TextStyle::pageTitle;
    static constexpr TextStyle kSubtitleStyle = TextStyle::callout;
};

QString creationTime(const WorkItem &task)
{
    const auto moment = DateText::instant(task.createdAt);
    return moment ? DateText::dateAndTime(*moment) : QString();
}

} // namespace

TaskListPage::TaskListPage(WorkspaceModel &model, TaskRowList::Kind kind, QWidget *parent)
    : QWidget(parent), m_model(model), m_search(new SearchField(model, this)), m_list(new TaskRowList(kind, this)),
      m_empty(new EmptyState(kind == TaskRowList::Kind::recent    ? QStringLiteral("clock")
                             : kind == TaskRowList::Kind::archive ? QStringLiteral("archivebox")
                                                                  : QStringLiteral("trash"),
                             this)),
      m_body(nullptr)
{
    connect(m_list, &TaskRowList::activated, this,
            [this](const WorkItem &task, TaskRowList::Part part, QPoint where) { activate(task, part, where); });
    connect(&m_model.store(), &WorkspaceStore::workspaceChanged, this, &TaskListPage::reload);
    connect(&m_model.window(), &WindowState::searchChanged, this, &TaskListPage::reload);
}

void TaskListPage::setHeader(const QString &title, const QString &subtitle, QWidget *action)
{
    const bool recent = m_list->kind() == TaskRowList::Kind::recent;
    auto *column = new QVBoxLayout(this);
    const int margin = recent ? ListPageMetrics::kRecentMargin : ListPageMetrics::kMargin;
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(recent ? ListPageMetrics::kRecentSpacing : ListPageMetrics::kSpacing);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(ListPageMetrics::kTitleSpacing);
    auto *heading = new DisplayTitle(title, ListPageMetrics::kTitleStyle, this);
    heading->setObjectName(QStringLiteral("pageTitle"));
    titles->addWidget(heading);
    if (!subtitle.isEmpty()) {
        // Wraps rather than being cut off beside the search field of a narrow window.
        auto *line = new RoleLabel(subtitle, ListPageMetrics::kSubtitleStyle, RoleLabel::Role::muted, this);
        line->setObjectName(QStringLiteral("pageSubtitle"));
        line->setWordWrap(true);
        titles->addWidget(line);
    }
    header->addLayout(titles, 1);
    header->addWidget(m_search);
    if (action)
        header->addWidget(action);
    column->addLayout(header);

    auto *body = new QWidget(this);
    m_body = new QStackedLayout(body);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_list);
    column->addWidget(body, 1);
    reload();
}

void TaskListPage::reload()
{
    if (!m_body)
        return;
    const auto tasks = items();
    std::vector<TaskRowList::Row> rows;
    rows.reserve(tasks.size());
    const bool recent = m_list->kind() == TaskRowList::Kind::recent;
    for (const WorkItem *task : tasks) {
        rows.push_back(TaskRowList::Row{.task = *task,
                                        .project = QString::fromStdString(m_model.store().projectName(task->boardId)),
                                        .time = recent ? creationTime(*task) : QString()});
    }
    m_list->setRows(std::move(rows));
    updateEmptyState();
    m_body->setCurrentWidget(tasks.empty() ? static_cast<QWidget *>(m_empty) : m_list);
}

// Recent tasks.

RecentTasksView::RecentTasksView(WorkspaceModel &model, QWidget *parent)
    : TaskListPage(model, TaskRowList::Kind::recent, parent)
{
    setObjectName(QStringLiteral("recentPage"));
    setHeader(QStringLiteral("Recent Tasks"), {}, nullptr);
}

std::vector<const WorkItem *> RecentTasksView::items() const
{
    return m_model.recentTasks();
}

void RecentTasksView::updateEmptyState()
{
    m_empty->setTitle(m_model.window().search().empty() ? QStringLiteral("No recent tasks")
                                               : QStringLiteral("No matching tasks"));
}

void RecentTasksView::activate(const WorkItem &task, TaskRowList::Part part, QPoint)
{
    if (part == TaskRowList::Part::row)
        m_model.select(task);
}

// Archive.

ArchiveView::ArchiveView(WorkspaceModel &model, QWidget *parent)
    : TaskListPage(model, TaskRowList::Kind::archive, parent), m_actions(new QPushButton(this))
{
    setObjectName(QStringLiteral("archivePage"));
    // A glass button of the theme, as the page's others, that opens its menu.
    m_actions->setText(QStringLiteral("Archive actions"));
    m_actions->setAccessibleName(QStringLiteral("Archive actions"));
    theme::setButtonSymbol(m_actions, QStringLiteral("ellipsis"));
    auto *menu = new QMenu(m_actions);
    menu->addAction(QStringLiteral("Move All to Trash"), this, &ArchiveView::moveAllToTrash);
    menu->addAction(QStringLiteral("Delete All Permanently…"), this, &ArchiveView::deleteAllPermanently);
    m_actions->setMenu(menu);
    setHeader(QStringLiteral("Archive"),
              QStringLiteral("Tasks you archive appear here. Completed tasks also move here after seven days."),
              m_actions);
}

std::vector<const WorkItem *> ArchiveView::items() const
{
    return archiveItems(m_model);
}

void ArchiveView::updateEmptyState()
{
    m_empty->setTitle(QStringLiteral("No archived tasks"));
    m_empty->setDescription(m_model.window().search().empty() ? QString() : QStringLiteral("Try a different search."));
    m_actions->setEnabled(!archivedTasks(m_model).empty());
}

bool ArchiveView::refuseWhileDirty()
{
    if (!m_model.window().draftDirty())
        return false;
    m_model.window().setBanner(std::string(WindowState::kUnsavedChanges));
    return true;
}

void ArchiveView::activate(const WorkItem &task, TaskRowList::Part part, QPoint where)
{
    switch (part) {
    case TaskRowList::Part::row:
        m_model.select(task);
        return;
    case TaskRowList::Part::reopen:
        if (!refuseWhileDirty())
            m_model.move(task, quillmere::WorkStatus::todo, std::nullopt, std::nullopt, true);
        return;
    case TaskRowList::Part::more: {
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(QStringLiteral("Move to Trash"), this, [this, task] { m_model.trash(task); });
        menu->addAction(QStringLiteral("Delete permanently"), this, [this, task] {
            if (refuseWhileDirty())
                return;
            m_model.perform([model = &m_model, id = task.id]() -> QCoro::Task<> {
                std::vector<std::string> ids{id};
                co_await model->preview("purge_archived_tasks", std::nullopt, std::move(ids));
            });
        });
        menu->popup(where);
        return;
    }
    default:
        return;
    }
}

void ArchiveView::moveAllToTrash()
{
    if (refuseWhileDirty() || !m_model.store().workspace())
        return;
    BulkMove move{.ids = {}, .revision = m_model.store().workspace()->revision};
    for (const WorkItem *task : archivedTasks(m_model))
        move.ids.push_back(task->id);
    auto *alert =
        new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Move all archived tasks to Trash?"),
                        moveAllMessage(move.ids.size()),
                        QMessageBox::NoButton, window());
    alert->setObjectName(QStringLiteral("moveAllAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *confirm = alert->addButton(QStringLiteral("Move All to Trash"), QMessageBox::AcceptRole);
    connect(confirm, &QPushButton::clicked, this, [this, move] { confirmMove(move); });
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

void ArchiveView::confirmMove(const BulkMove &move)
{
    m_model.perform([model = &m_model, move]() -> QCoro::Task<> {
        QPointer<WorkspaceModel> guard(model);
        co_await model->send(quillmere::ops::manageArchivedTasks(move.ids, move.revision, false));
        if (guard)
            guard->window().setBanner(std::string("Archived tasks moved to Trash"));
    });
}

void ArchiveView::deleteAllPermanently()
{
    if (refuseWhileDirty())
        return;
    std::vector<std::string> ids;
    for (const WorkItem *task : archivedTasks(m_model))
        ids.push_back(task->id);
    m_model.perform([model = &m_model, ids]() -> QCoro::Task<> {
        std::vector<std::string> taskIds = ids;
        co_await model->preview("purge_archived_tasks", std::nullopt, std::move(taskIds));
    });
}

// Trash.

TrashView::TrashView(WorkspaceModel &model, QWidget *parent)
    : TaskListPage(model, TaskRowList::Kind::trash, parent),
      m_emptyTrash(new QPushButton(QStringLiteral("Empty Trash"), this))
{
    setObjectName(QStringLiteral("trashPage"));
    setGlassAction(m_emptyTrash, GlassAction{.prominent = false,
                                             .height = 30,
                                             .cornerRadius = std::nullopt,
                                             .usesAccentOutline = false,
                                             .destructive = true});
    connect(m_emptyTrash, &QPushButton::clicked, this, [this] {
        m_model.perform([model = &m_model]() -> QCoro::Task<> { co_await model->preview("empty_trash"); });
    });
    setHeader(QStringLiteral("Trash"), QStringLiteral("Restore a task or permanently remove it."), m_emptyTrash);
}

std::vector<const WorkItem *> TrashView::items() const
{
    return trashItems(m_model);
}

void TrashView::updateEmptyState()
{
    m_empty->setTitle(QStringLiteral("No tasks in Trash"));
    m_empty->setDescription(m_model.window().search().empty() ? QStringLiteral("Deleted tasks appear here.")
                                                     : QStringLiteral("Try a different search."));
    m_emptyTrash->setEnabled(hasDeletedTasks(m_model));
}

void TrashView::activate(const WorkItem &task, TaskRowList::Part part, QPoint)
{
    if (part == TaskRowList::Part::restore) {
        m_model.restore(task);
    } else if (part == TaskRowList::Part::purge) {
        m_model.perform([model = &m_model, id = task.id]() -> QCoro::Task<> {
            std::vector<std::string> ids{id};
            co_await model->preview("purge_tasks", std::nullopt, std::move(ids));
        });
    }
}

} // namespace quillmere::window

#include "moc_ListPages.cpp"
