#include "tests/support/AppStyle.h"
#include "tests/ui/sheets/SheetHarness.h"
#include "ui/sheets/AboutView.h"
#include "ui/sheets/IconPicker.h"
#include "ui/sheets/NewTaskView.h"
#include "ui/sheets/PreviewView.h"
#include "ui/sheets/ProjectEditor.h"
#include "ui/sheets/ProjectFolderEditor.h"
#include "ui/sheets/ReviewInvitation.h"
#include "ui/sheets/SendView.h"
#include "ui/sheets/logic/TaskDrafting.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>

using quillmere::sheets::AboutView;
using quillmere::sheets::IconPicker;
using quillmere::sheets::NewTaskView;
using quillmere::sheets::PreviewView;
using quillmere::sheets::ProjectEditor;
using quillmere::sheets::ProjectFolderEditor;
using quillmere::sheets::ReviewInvitation;
using quillmere::sheets::SendView;
using quillmere::theme::applyPalette;
using quillmere::theme::Palette;

namespace quillmere {
namespace {

using namespace test;

// Renders each sheet offscreen into docs/screenshots/ when
// QUILLMERE_SCREENSHOTS names the folder; otherwise only checks that every
// sheet lays out to a sensible size.
class SheetPictures : public SheetTest
{
protected:
    void shoot(QWidget &sheet, const char *name, const Palette &palette = Palette{}, bool fit = true)
    {
        applyPalette(&sheet, palette);
        if (fit)
            sheet.adjustSize();
        sheet.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&sheet)) << name;
        drain();
        EXPECT_GT(sheet.height(), 100) << name;
        const QString folder = qEnvironmentVariable("QUILLMERE_SCREENSHOTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            EXPECT_TRUE(sheet.grab().save(
                QDir(folder).filePath(QStringLiteral("sheet-") + QString::fromUtf8(name) + QStringLiteral(".png"))));
        }
        sheet.hide();
    }
};

TEST_F(SheetPictures, EverySheetLaysOut)
{
    useAppStyle();
    h.handlers["native_agent_options"] = [](const json::Value &) {
        return data({{"defaultAgent", "gemini"},
                     {"availableAgents", {"claude-code", "gemini"}},
                     {"agentModels", {{{"agent", "gemini"}, {"id", "g"}, {"title", "Gemini Pro"}}}},
                     {"needsSetup", false},
                     {"workingFolder", "/home/me/projects/garden"}});
    };
    h.handlers["get_project_folder"] = [](const json::Value &) {
        return data({{"workingFolder", ""}, {"effectiveFolder", "/home/me/agents"}, {"revision", 1}});
    };

    ondevice::UnavailableOnDeviceModel unavailable;
    sheets::OnDeviceDrafting drafting(unavailable);
    NewTaskView task(h.model(), WorkStatus::todo, "A", drafting);
    task.descriptionField()->setPlainText(QStringLiteral("Fix the bug in the CSV export\nwhen names have commas"));
    shoot(task, "new-task");
    NewTaskView sent(h.model(), WorkStatus::sent, "B", drafting);
    sent.detailsToggle()->click();
    shoot(sent, "new-task-details-graphite", Palette{.theme = pairwell::QuillmereTheme::graphite});

    h.model().stage(ops::stagedMove(test::task("t1"), WorkStatus::sent), "Polish the CSV export");
    SendView send(h.model());
    waitUntil([&] { return send.options().has_value(); });
    shoot(send, "send-to-agent");

    ProjectEditor project(h.model(), std::nullopt);
    project.nameField()->setText(QStringLiteral("Garden"));
    shoot(project, "project-editor", Palette{.theme = pairwell::QuillmereTheme::paper});
    ProjectFolderEditor folder(h.model(), test::board("A", "Garden"));
    waitUntil([&] { return folder.isLoaded(); });
    shoot(folder, "project-folder");

    Board iconBoard = test::board("A", "Garden");
    iconBoard.icon = "leaf";
    IconPicker icons(h.model(), iconBoard);
    shoot(icons, "icon-picker");
    shoot(icons, "icon-picker-graphite", Palette{.theme = pairwell::QuillmereTheme::graphite});

    PreviewView preview(h.model(), Preview{.token = "t",
                                           .action = "empty_trash",
                                           .summary = {.count = 7,
                                                       .boards = std::nullopt,
                                                       .tasks = std::nullopt,
                                                       .trash = std::nullopt,
                                                       .path = "/home/me/.local/share/Quillmere Native/trash",
                                                       .taskNames = {"Draft notes", "Old export", "Fix login",
                                                                     "Ship it", "Rename", "Tidy", "Plan"}}});
    shoot(preview, "preview-delete");

    ReviewInvitation review(h.model(), [](const QUrl &, const std::function<void(bool)> &opened) { opened(true); });
    review.row("tip")->click();
    shoot(review, "review-invitation");
    shoot(review, "review-invitation-graphite", Palette{.theme = pairwell::QuillmereTheme::graphite});

    AboutView about(h.model());
    about.resize(900, 760);
    shoot(about, "about", Palette{.theme = pairwell::QuillmereTheme::paper}, false);
    EXPECT_EQ(about.shownSupportColumns(), 3);
}

} // namespace
} // namespace quillmere
