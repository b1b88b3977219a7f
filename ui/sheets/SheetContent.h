#pragma once

#include <optional>
#include <string>

class QWidget;

namespace quillmere::sheets {
class SheetView;
} // namespace quillmere::sheets

namespace quillmere {
class WorkspaceModel;
struct WorkspaceSheet;
} // namespace quillmere

namespace quillmere::sheets {

class TaskDrafting;

// The view shown inside the main window's sheet for a workspace sheet: the
// sheet of this folder that the case names, given what the case carries.
// Null for the sheets that other areas build (settings, agent chat, the
// conversation source, the connection panels, the workspace search).
//
// Presenters key the view by `WorkspaceSheet::id()`: a change of id makes a
// new view, a change that keeps it (a new project becoming a rename) keeps
// the one shown. They show it on the window's `SheetOverlay`, where a
// `SheetView` answers Escape itself.
QWidget *makeSheetContent(quillmere::WorkspaceModel &model, const quillmere::WorkspaceSheet &sheet,
                          QWidget *parent = nullptr);

// The same, drafting task details with `drafting`.
QWidget *makeSheetContent(quillmere::WorkspaceModel &model, const quillmere::WorkspaceSheet &sheet,
                          quillmere::sheets::TaskDrafting &drafting, QWidget *parent = nullptr);

// The project the new-task sheet starts with: the project page's project
// when it names one in the snapshot, else the selected project.
std::optional<std::string> newTaskBoard(const quillmere::WorkspaceModel &model);

// The sheet view inside a presented content, if it is one.
SheetView *sheetViewOf(QWidget *content);

} // namespace quillmere::sheets
