#include "tests/ui/sheets/SheetHarness.h"
#include "ui/sheets/IconPicker.h"
#include "ui/sheets/NewTaskView.h"
#include "ui/sheets/PreviewView.h"
#include "ui/sheets/ProjectEditor.h"
#include "ui/sheets/ProjectFolderEditor.h"
#include "ui/sheets/SheetContent.h"

#include <QLineEdit>
#include <QPushButton>

using quillmere::sheets::ConnectAgentPanel;
using quillmere::sheets::IconPicker;
using quillmere::sheets::makeSheetContent;
using quillmere::sheets::newTaskBoard;
using quillmere::sheets::NewTaskView;
using quillmere::sheets::PreviewView;
using quillmere::sheets::ProjectEditor;
using quillmere::sheets::ProjectFolderEditor;
using quillmere::sheets::sheetViewOf;

namespace quillmere {
namespace {

using namespace test;

Preview preview(std::string action, std::vector<std::string> names = {})
{
    return Preview{.token = "tok-1",
                   .action = std::move(action),
                   .summary = {.count = 3,
                               .boards = std::nullopt,
                               .tasks = std::nullopt,
                               .trash = std::nullopt,
                               .path = std::nullopt,
                               .taskNames = std::move(names)}};
}

using PreviewSheet = SheetTest;

TEST_F(PreviewSheet, RetriedConfirmationRepeatsItsKey)
{
    h.window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::PreviewSheet{.preview = preview("empty_trash")}});
    h.window().setUndoTrash(task("t1"));
    int attempts = 0;
    h.handlers["confirm_destructive_action"] = [&](const json::Value &) {
        return ++attempts == 1 ? failure("CONFLICT", "The trash changed.") : data(json::Value::object());
    };
    PreviewView sheet(h.model(), preview("empty_trash"));
    click(sheet.confirmButton());
    settle(sheet);
    EXPECT_EQ(sheet.errorText().toStdString(), "The trash changed.");
    EXPECT_TRUE(h.window().sheet());

    click(sheet.confirmButton());
    settle(sheet);
    const auto confirms = h.requests("confirm_destructive_action");
    ASSERT_EQ(confirms.size(), 2u);
    // A bare UUID made once per sheet, not the model's "mac:" key.
    EXPECT_EQ(keyOf(confirms[0]), sheet.requestKey());
    EXPECT_EQ(keyOf(confirms[1]), sheet.requestKey());
    EXPECT_EQ(sheet.requestKey().size(), 36u);
    EXPECT_EQ(confirms[1].at("input").at("token"), "tok-1");
    EXPECT_FALSE(h.window().sheet());
    EXPECT_FALSE(h.window().undoTrash());
    EXPECT_EQ(h.window().banner(), "Tasks permanently deleted");
}

TEST_F(PreviewSheet, RestoreGoesToTheDashboardAndCancelReturnsToSettings)
{
    h.model().navigate(WorkspacePage::all());
    h.handlers["confirm_destructive_action"] = [](const json::Value &) { return data({{"safetyBackup", ""}}); };
    {
        PreviewView sheet(h.model(), preview("restore_backup"));
        click(sheet.confirmButton());
        settle(sheet);
        EXPECT_EQ(h.window().page(), WorkspacePage::dashboard());
        EXPECT_EQ(h.window().banner(), "Workspace restored. A safety backup was saved.");
    }

    // Unsaved task edits keep the page; the restore's banner still shows.
    h.handlers["confirm_destructive_action"] = [](const json::Value &) { return data(json::Value::object()); };
    h.model().navigate(WorkspacePage::all());
    h.window().setDraftDirty(true);
    {
        PreviewView sheet(h.model(), preview("restore_backup"));
        click(sheet.confirmButton());
        settle(sheet);
        EXPECT_EQ(h.window().page(), WorkspacePage::all());
        EXPECT_EQ(h.window().banner(), "Workspace restored");
    }
    h.window().setDraftDirty(false);

    h.handlers["native_cancel_restore"] = [](const json::Value &) { return data(nullptr); };
    PreviewView sheet(h.model(), preview("restore_backup"));
    sheet.requestCancel();
    ASSERT_TRUE(h.window().sheet());
    EXPECT_TRUE(h.window().sheet()->is(WorkspaceSheet::Plain::settings));
    EXPECT_TRUE(waitUntil([&] { return h.requests("native_cancel_restore").size() == 1; }));
    EXPECT_EQ(h.requests("native_cancel_restore").at(0).at("input"), json::Value::object());
}

using IconSheet = SheetTest;

TEST_F(IconSheet, WritesTheChosenKeyOrNullForTheDefault)
{
    Board project = test::board("A", "Garden");
    project.icon = "leaf";
    project.revision = 6;
    h.handlers["set_board_icon"] = [](const json::Value &) { return data(nullptr); };

    IconPicker sheet(h.model(), project);
    EXPECT_TRUE(sheet.tile(std::string("leaf"))->isChecked());
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    click(sheet.tile(std::nullopt));
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    click(sheet.saveButton());
    settle(sheet);
    const json::Value input = h.lastRequest("set_board_icon").at("input");
    EXPECT_EQ(input.at("id"), "A");
    EXPECT_EQ(input.at("expectedRevision"), 6);
    EXPECT_TRUE(input.at("icon").is_null());
    EXPECT_FALSE(h.window().sheet());

    // A key the catalogue lacks selects nothing; any tile then is a change.
    project.icon = "retired-icon";
    IconPicker other(h.model(), project);
    for (const auto &key : sheets::iconTiles())
        EXPECT_FALSE(other.tile(key)->isChecked());
    click(other.tile(std::string("graduation-cap")));
    EXPECT_EQ(other.tile(std::string("graduation-cap"))->toolTip(), "graduation-cap");
    click(other.saveButton());
    settle(other);
    EXPECT_EQ(h.lastRequest("set_board_icon").at("input").at("icon"), "graduation-cap");
}

TEST_F(IconSheet, RefusedWriteKeepsTheSheetAndTheChoice)
{
    h.handlers["set_board_icon"] = [](const json::Value &) { return failure("CONFLICT", "The project changed."); };
    h.window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::Icon{.board = test::board("A")}});
    IconPicker sheet(h.model(), test::board("A"));
    click(sheet.tile(std::string("zap")));
    click(sheet.saveButton());
    settle(sheet);
    EXPECT_EQ(sheet.errorText().toStdString(), "The project changed.");
    EXPECT_EQ(sheet.selected(), "zap");
    EXPECT_TRUE(h.window().sheet());
}

TEST_F(IconSheet, NothingCancelsWhileTheWriteIsInFlight)
{
    h.window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::Icon{.board = test::board("A")}});
    IconPicker sheet(h.model(), test::board("A"));
    click(sheet.tile(std::string("zap")));
    click(sheet.saveButton());
    ASSERT_TRUE(sheet.isBusy());
    EXPECT_FALSE(sheet.canDismiss());
    sheet.requestCancel();
    EXPECT_TRUE(h.window().sheet());
    h.reply("set_board_icon", data(nullptr));
    settle(sheet);
    EXPECT_FALSE(h.window().sheet());
}

using ProjectSheet = SheetTest;

TEST_F(ProjectSheet, CreatesWithTheNameAsTypedAndOpensTheProject)
{
    h.handlers["create_board"] = [](const json::Value &input) {
        Board created = test::board("new", input.at("name").get<std::string>());
        return data({{"board", encode(created)}});
    };
    ProjectEditor sheet(h.model(), std::nullopt);
    sheet.nameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    sheet.nameField()->setText(QStringLiteral("  Garden  "));
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    settle(sheet);
    EXPECT_EQ(h.lastRequest("create_board").at("input").at("name"), "  Garden  ");
    EXPECT_EQ(h.window().page(), WorkspacePage::board("new"));
    EXPECT_FALSE(h.window().sheet());
}

TEST_F(ProjectSheet, RenameSendsTheOpeningRevisionAndKeepsTheNameOnRefusal)
{
    h.handlers["rename_board"] = [](const json::Value &) { return failure("CONFLICT", "Renamed elsewhere."); };
    Board project = test::board("B", "Shed");
    project.revision = 12;
    ProjectEditor sheet(h.model(), project);
    EXPECT_EQ(sheet.nameField()->text(), "Shed");
    click(sheet.saveButton());
    settle(sheet);
    const json::Value input = h.lastRequest("rename_board").at("input");
    EXPECT_EQ(input.at("name"), "Shed");
    EXPECT_EQ(input.at("expectedRevision"), 12);
    EXPECT_EQ(sheet.errorText().toStdString(), "Renamed elsewhere.");
    EXPECT_EQ(sheet.nameField()->text(), "Shed");
}

using FolderSheet = SheetTest;

TEST_F(FolderSheet, SavesTheGlobalFolderAgainstTheLoadedRevision)
{
    h.handlers["get_project_folder"] = [](const json::Value &) {
        return data({{"workingFolder", "/srv/garden"}, {"effectiveFolder", "/srv/garden"}, {"revision", 4}});
    };
    int saves = 0;
    h.handlers["set_project_folder"] = [&](const json::Value &) {
        return ++saves == 1 ? failure("CONFLICT", "The folder changed.")
                            : data({{"workingFolder", ""}, {"effectiveFolder", ""}, {"revision", 5}});
    };
    ProjectFolderEditor sheet(h.model(), test::board("A"));
    ASSERT_TRUE(waitUntil([&] { return sheet.isLoaded(); }));
    EXPECT_EQ(sheet.folder(), "/srv/garden");
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    click(sheet.useGlobalButton());
    EXPECT_FALSE(sheet.useGlobalButton()->isEnabled());
    click(sheet.saveButton());
    settle(sheet);
    EXPECT_EQ(sheet.errorText().toStdString(), "The folder changed.");
    // No reload after a conflict: the retry carries the same revision.
    click(sheet.saveButton());
    settle(sheet);
    const auto writes = h.requests("set_project_folder");
    ASSERT_EQ(writes.size(), 2u);
    for (const auto &write : writes) {
        EXPECT_EQ(write.at("input").at("workingFolder"), "");
        EXPECT_EQ(write.at("input").at("expectedRevision"), 4);
    }
    EXPECT_FALSE(h.window().sheet());
}

TEST_F(FolderSheet, AReplyWithoutARevisionFailsTheLoad)
{
    h.handlers["get_project_folder"] = [](const json::Value &) {
        return data({{"workingFolder", ""}, {"effectiveFolder", "/home/me"}});
    };
    ProjectFolderEditor sheet(h.model(), test::board("A"));
    ASSERT_TRUE(waitUntil([&] { return !sheet.errorText().isEmpty(); }));
    EXPECT_FALSE(sheet.isLoaded());
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
}

using SheetContentTest = SheetTest;

TEST_F(SheetContentTest, NewTaskStartsInTheProjectOnScreenElseTheSelectedOne)
{
    h.model().navigate(WorkspacePage::board("B"));
    EXPECT_EQ(newTaskBoard(h.model()), "B");
    h.model().navigate(WorkspacePage::board("gone"));
    EXPECT_EQ(newTaskBoard(h.model()), h.store().selectedBoard());
    h.model().navigate(WorkspacePage::all());
    EXPECT_EQ(newTaskBoard(h.model()), h.store().selectedBoard());

    const WorkspaceSheet task{.value = WorkspaceSheet::Task{.status = WorkStatus::done}};
    std::unique_ptr<QWidget> content(makeSheetContent(h.model(), task));
    EXPECT_TRUE(qobject_cast<NewTaskView *>(content.get()));
    EXPECT_TRUE(sheetViewOf(content.get()));
    EXPECT_EQ(makeSheetContent(h.model(), WorkspaceSheet::plain(WorkspaceSheet::Plain::settings)), nullptr);
}

TEST_F(SheetContentTest, ConnectPanelIsTallOnlyWhenTheConnectionIsReady)
{
    ConnectAgentPanel panel(h.model(), nullptr);
    EXPECT_EQ(panel.size(), QSize(610, 535));
    for (const std::optional<bool> ready : {std::optional(false), std::optional<bool>()}) {
        h.snapshot.agentConnectionReady = ready;
        h.store().scheduleRefresh();
        h.runRefresh();
        EXPECT_EQ(panel.size(), QSize(610, 250));
    }
}

} // namespace
} // namespace quillmere
