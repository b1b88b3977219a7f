#include "ui/window/ProjectActions.h"

#include "model/WorkspaceModel.h"

#include <QMenu>

#include <algorithm>

namespace quillmere::window {

void addProjectActions(QMenu *menu, WorkspaceModel &model, const Board &board)
{
    menu->addAction(QStringLiteral("Rename project"), menu, [&model, board] {
        model.window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::Project{.board = board}});
    });
    menu->addAction(QStringLiteral("Change icon"), menu,
                    [&model, board] { model.window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::Icon{.board = board}}); });
    menu->addAction(QStringLiteral("Agent folder…"), menu, [&model, board] {
        model.window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::ProjectFolder{.board = board}});
    });
    const auto &workspace = model.store().workspace();
    // The last project is never offered for deletion.
    if (!workspace || workspace->boards.size() < 2)
        return;
    menu->addSeparator();
    QAction *remove = menu->addAction(QStringLiteral("Delete empty project"), menu, [&model, board] {
        model.perform([model = &model, board]() -> QCoro::Task<> {
            co_await model->send(ops::deleteBoard(board.id, board.revision));
        });
    });
    // Any task names the project, in Trash and the archive too.
    const auto &tasks = workspace->tasks;
    remove->setEnabled(
        std::none_of(tasks.begin(), tasks.end(), [&board](const WorkItem &task) { return task.boardId == board.id; }));
}

} // namespace quillmere::window
