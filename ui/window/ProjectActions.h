#pragma once

#include "service/records/Board.h"

class QMenu;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::window {

// The entries of one project's menu: rename, icon, agent folder, and delete
// while it holds no task and is not the last project. Shared by the
// sidebar's context menu and the board page's project menu.
void addProjectActions(QMenu *menu, WorkspaceModel &model, const Board &board);

} // namespace quillmere::window
