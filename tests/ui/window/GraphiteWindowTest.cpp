// The dark theme in the real window: every page and sheet drawn in Graphite
// reads as a person would read it. Text stands out from what it is drawn on
// (WCAG 4.5:1 for body text, 3:1 for large text) and no icon is drawn in the
// colour of its background.

#include "tests/support/Readability.h"
#include "tests/support/Screenshot.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/theme/Links.h"
#include "ui/theme/Palette.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QScopeGuard>
#include <QToolTip>

#include <functional>
#include <gtest/gtest.h>

using quillmere::conversation::TaskConversationWorkspace;
using quillmere::task::TaskWorkTab;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;

namespace {

// A workspace with something on every page: tasks in each status, one an
// agent works on, one archived, one in the Trash, in the Graphite theme.
Workspace graphiteWorkspace()
{
    const auto item = [](std::string id, std::string title, WorkStatus status) {
        return detailedTask(std::move(id), std::move(title), status, "Notes that say what is to be done");
    };
    WorkItem due = item("2", "Draft the onboarding copy", WorkStatus::todo);
    due.dueDate = "2026-03-02";
    due.priority = Priority::urgent;
    WorkItem archived = item("7", "Archived idea", WorkStatus::done);
    archived.archivedAt = "2026-03-02T08:00:00Z";
    WorkItem trashed = item("8", "Deleted draft", WorkStatus::todo);
    trashed.deleted = true;
    trashed.deletedAt = "2026-03-02T09:00:00Z";
    Workspace w = workspace({item("1", "Fix the flaky sign-in test", WorkStatus::working), due,
                             item("3", "Check the sign-in flow", WorkStatus::sent),
                             item("4", "Ship the beta", WorkStatus::done), archived, trashed});
    addRun(w, "1", Agent::claude, "working");
    w.theme = pairwell::QuillmereTheme::graphite;
    return w;
}

class GraphiteWindow : public MainWindowFixture<>
{
protected:
    GraphiteWindow() : MainWindowFixture(graphiteWorkspace()) {}
    void SetUp() override
    {
        ASSERT_TRUE(openWindow(MainWindow::kInitialSize));
        ASSERT_TRUE(waitUntil([&] { return theme::paletteOf(window.get()).isDark(); }));
    }

    // Lets the page settle: a change of page sets off layouts and paints.
    static void settle()
    {
        for (int pass = 0; pass < 10; ++pass)
            QApplication::processEvents();
    }
    // What reads badly in the window, or in the sheet over it.
    void expectReadable(const std::string &where)
    {
        settle();
        SCOPED_TRACE(where);
        QWidget *shown = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : window.get();
        for (const Unreadable &part : unreadableParts(window.get()))
            ADD_FAILURE() << part.what << ": " << part.ratio << " (needs " << part.needed << ")";
        if (shown != window.get())
            for (const Unreadable &part : unreadableParts(shown))
                ADD_FAILURE() << part.what << ": " << part.ratio << " (needs " << part.needed << ")";
        keepScreenshot(window.get(), QString::fromStdString("graphite-" + where + ".png"));
    }
};

} // namespace

TEST_F(GraphiteWindow, EveryPageReadsInGraphite)
{
    const struct
    {
        const char *name;
        WorkspacePage page;
    } pages[] = {
        {"dashboard", WorkspacePage::dashboard()}, {"all-tasks", WorkspacePage::all()},
        {"board", WorkspacePage::board("A")},      {"recent", WorkspacePage::recent()},
        {"archive", WorkspacePage::archive()},     {"trash", WorkspacePage::trash()},
        {"skills", WorkspacePage::skills()},       {"assistant", WorkspacePage::assistant()},
    };
    for (const auto &p : pages) {
        live.model->navigate(p.page);
        expectReadable(p.name);
    }
    // Tooltips are windows of their own: they take the theme too.
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), theme::paletteOf(window.get()).panelShade());
}

TEST_F(GraphiteWindow, TheTaskScreenAndItsWorkPaneReadInGraphite)
{
    live.model->select(live.model->store().workspace()->tasks.front());
    ASSERT_TRUE(waitUntil([&] { return taskScreen() != nullptr; }));
    expectReadable("task-screen");
    for (const auto &[tab, name] :
         {std::pair{TaskWorkTab::details, "details"}, std::pair{TaskWorkTab::changes, "changes"},
          std::pair{TaskWorkTab::logs, "logs"}, std::pair{TaskWorkTab::ask, "ask"}}) {
        taskScreen()->shortcut(tab);
        expectReadable(std::string("task-pane-") + name);
        taskScreen()->shortcut(tab);
    }
}

TEST_F(GraphiteWindow, EverySheetReadsInGraphite)
{
    const struct
    {
        const char *name;
        WorkspaceSheet sheet;
    } sheets[] = {
        {"settings", WorkspaceSheet::plain(WorkspaceSheet::Plain::settings)},
        {"new-task", WorkspaceSheet{.value = WorkspaceSheet::Task{.status = WorkStatus::todo}}},
        {"new-project", WorkspaceSheet{.value = WorkspaceSheet::Project{.board = std::nullopt}}},
        {"agent-chat", WorkspaceSheet::plain(WorkspaceSheet::Plain::agentChat)},
        {"search", WorkspaceSheet::plain(WorkspaceSheet::Plain::workspaceSearch)},
        {"connection-setup", WorkspaceSheet::plain(WorkspaceSheet::Plain::connectionSetup)},
    };
    for (const auto &s : sheets) {
        live.model->window().setSheet(s.sheet);
        expectReadable(std::string("sheet-") + s.name);
        live.model->window().setSheet(std::nullopt);
        settle();
    }
}

// The windows of their own that the toolkit would draw in its colours: a
// tooltip is a rounded panel of the theme with its border along the round
// corners, and the notice of a link no browser opened is the theme's alert,
// its buttons words without stock symbols.
TEST_F(GraphiteWindow, ATooltipAndTheLinkNoticeWearTheTheme)
{
    const theme::Palette palette = theme::paletteOf(window.get());
    QWidget *over = window->view();
    QToolTip::showText(over->mapToGlobal(QPoint(200, 200)), QStringLiteral("Search this task"), over);
    QWidget *tip = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                tip = w;
        return tip != nullptr;
    }));
    settle();
    EXPECT_EQ(tip->palette().color(QPalette::ToolTipBase), palette.panelShade());
    EXPECT_EQ(tip->palette().color(QPalette::ToolTipText), palette.text());
    EXPECT_FALSE(tip->mask().isEmpty());
    EXPECT_FALSE(tip->mask().contains(QPoint(0, 0))) << "the corners are round";
    EXPECT_TRUE(tip->mask().contains(tip->rect().center()));
    const QImage drawn = tip->grab().toImage();
    const QColor fill = drawn.pixelColor(3, drawn.height() / 2);
    EXPECT_EQ(fill.rgb(), palette.panelShade().rgb()) << fill.name().toStdString();
    EXPECT_NE(drawn.pixelColor(drawn.width() / 2, 0).rgb(), fill.rgb()) << "a border runs along the edge";
    keepScreenshotWithPopup(window.get(), tip, QStringLiteral("graphite-tooltip.png"));
    QToolTip::hideText();

    theme::setLinkOpener([](const QUrl &) { return false; });
    const auto restore = qScopeGuard([] { theme::setLinkOpener({}); });
    theme::openLink(over, QUrl(QStringLiteral("https://example.com/help")));
    QMessageBox *notice = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        notice = window->findChild<QMessageBox *>(QStringLiteral("linkNotOpened"));
        return notice && notice->isVisible();
    }));
    settle();
    EXPECT_EQ(notice->palette().color(QPalette::Window), palette.canvas());
    EXPECT_TRUE(notice->iconPixmap().isNull());
    for (QAbstractButton *button : notice->buttons())
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
    for (const Unreadable &part : unreadableParts(notice))
        ADD_FAILURE() << part.what << ": " << part.ratio << " (needs " << part.needed << ")";
    keepScreenshotWithPopup(window.get(), notice, QStringLiteral("graphite-link-notice.png"));
    notice->accept();
}
