#include "ui/sheets/SheetContent.h"

#include "model/WorkspaceModel.h"
#include "ui/sheets/IconPicker.h"
#include "ui/sheets/NewTaskView.h"
#include "ui/sheets/PreviewView.h"
#include "ui/sheets/ProjectEditor.h"
#include "ui/sheets/ProjectFolderEditor.h"
#include "ui/sheets/ReviewInvitation.h"
#include "ui/sheets/SendView.h"
#include "ui/sheets/logic/TaskDrafting.h"

namespace quillmere::sheets {

std::optional<std::string> newTaskBoard(const WorkspaceModel &model)
{
    if (const Board *board = model.board())
        return board->id;
    return model.store().selectedBoard();
}

namespace {

// Every sheet of this folder but the new-task sheet.
QWidget *makeOtherContent(WorkspaceModel &model, const WorkspaceSheet &sheet, QWidget *parent)
{
    using Plain = WorkspaceSheet::Plain;
    if (const auto *project = std::get_if<WorkspaceSheet::Project>(&sheet.value))
        return new ProjectEditor(model, project->board, parent);
    if (const auto *folder = std::get_if<WorkspaceSheet::ProjectFolder>(&sheet.value))
        return new ProjectFolderEditor(model, folder->board, parent);
    if (const auto *icon = std::get_if<WorkspaceSheet::Icon>(&sheet.value))
        return new IconPicker(model, icon->board, parent);
    if (const auto *preview = std::get_if<WorkspaceSheet::PreviewSheet>(&sheet.value))
        return new PreviewView(model, preview->preview, parent);
    if (sheet.is(Plain::review))
        return new ReviewInvitation(model, {}, parent);
    if (sheet.is(Plain::send))
        return new SendView(model, parent);
    return nullptr;
}

} // namespace

QWidget *makeSheetContent(WorkspaceModel &model, const WorkspaceSheet &sheet, QWidget *parent)
{
    if (const auto *task = std::get_if<WorkspaceSheet::Task>(&sheet.value)) {
        // The sheet owns its drafting, which stops with it.
        auto *drafting = new OnDeviceDrafting(model.onDeviceModel());
        auto *view = new NewTaskView(model, task->status, newTaskBoard(model), *drafting, parent);
        drafting->setParent(view);
        return view;
    }
    return makeOtherContent(model, sheet, parent);
}

QWidget *makeSheetContent(WorkspaceModel &model, const WorkspaceSheet &sheet, sheets::TaskDrafting &drafting,
                          QWidget *parent)
{
    if (const auto *task = std::get_if<WorkspaceSheet::Task>(&sheet.value))
        return new NewTaskView(model, task->status, newTaskBoard(model), drafting, parent);
    return makeOtherContent(model, sheet, parent);
}

SheetView *sheetViewOf(QWidget *content)
{
    return qobject_cast<SheetView *>(content);
}

} // namespace quillmere::sheets
