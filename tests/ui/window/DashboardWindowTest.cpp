// The dashboard in the real window against the real service, with two
// hundred tasks: tiles, paging, completing a task and a quick add without
// an agent, at a roomy size and at the window's minimum; and, on a fake
// service that holds its replies, the quick add's button while it is busy.

#include "tests/support/LiveWorkspace.h"
#include "tests/support/Screenshot.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/dashboard/DashboardCapture.h"
#include "ui/dashboard/DashboardParts.h"
#include "ui/dashboard/DashboardTask.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/theme/Palette.h"
#include "ui/theme/ThemedScrollView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

using quillmere::dashboard::Attention;
using quillmere::dashboard::DashboardCapture;
using quillmere::dashboard::DashboardTask;
using quillmere::dashboard::DashboardView;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;

namespace {

class DashboardWindow : public MainWindowFixture<LiveWorkspace, ::testing::TestWithParam<bool>>
{
protected:
    void SetUp() override
    {
        live.write<BoardResponse>(operation::createBoard, json::Value{{"name", "Alpha"}});
        const std::string board = live.model->store().workspace()->boards.front().id;
        // Two hundred tasks straight to the service, then one snapshot.
        const auto error = run([](WorkspaceModel *model, std::string board) -> QCoro::Task<> {
            for (int i = 0; i < 200; ++i) {
                ops::Call<ItemResponse> create{
                    .name = operation::createTask,
                    .input = {{"boardId", board},
                              {"title", "Fixture task " + std::to_string(i)},
                              {"notes", ""},
                              {"status", "To do"},
                              {"priority", i % 10 == 0 ? "Urgent" : "None"},
                              {"requestKey", "test:" + std::to_string(i)}}};
                co_await model->store().call(std::move(create));
            }
            co_await model->store().refresh();
        }(live.model.get(), board), 120000);
        ASSERT_FALSE(error);
        ASSERT_EQ(live.model->store().tasks().size(), 200u);
        ASSERT_TRUE(openWindow(GetParam() ? QSize(1480, 1000) : QSize()));
        live.model->navigate(WorkspacePage::dashboard());
        ASSERT_TRUE(waitUntil([&] { return page() && page()->isVisible(); }));
    }

    DashboardView *page() const { return window->findChild<DashboardView *>(); }
    // The page's sort menu as the window's toolbar holds it, before the
    // Dashboard button; null when the toolbar does not hold it.
    QAction *sortMenuAction() const
    {
        const QList<QAction *> actions = window->toolbar()->actions();
        for (qsizetype i = 0; i < actions.size(); ++i)
            if (actions[i]->objectName() == QLatin1String("dashboardSortMenuAction")) {
                EXPECT_TRUE(i + 1 < actions.size() && actions[i + 1]->objectName() == QLatin1String("Dashboard"));
                return actions[i];
            }
        return nullptr;
    }
};

} // namespace

TEST_P(DashboardWindow, TilesPagingCompletionAndAQuickAddAgainstTheService)
{
    DashboardView &view = *page();
    EXPECT_EQ(view.openCountLabel()->text(), QLocale().toString(200));
    EXPECT_EQ(view.tiles()[1]->count(), 200);
    EXPECT_EQ(view.tiles()[0]->count(), 20);
    EXPECT_EQ(view.rows().size() % 6, 0u);
    // The column never runs past the window's edge.
    EXPECT_LE(view.column()->width(), view.scrollView()->viewport()->width());
    ASSERT_NE(sortMenuAction(), nullptr);
    EXPECT_TRUE(window->toolbar()->widgetForAction(sortMenuAction())->isVisible());
    keepScreenshot(window.get(), GetParam() ? QStringLiteral("dashboard.png") : QStringLiteral("dashboard-minimum-size.png"));
    if (GetParam()) {
        // The page follows the theme the preference names, in each of them.
        const struct
        {
            pairwell::QuillmereTheme theme;
            const char *picture;
        } themes[] = {{pairwell::QuillmereTheme::paper, "dashboard-paper.png"},
                      {pairwell::QuillmereTheme::graphite, "dashboard-graphite.png"},
                      {pairwell::QuillmereTheme::light, "dashboard-light.png"}};
        for (const auto &t : themes) {
            SCOPED_TRACE(t.picture);
            const auto error = run([](WorkspaceModel *model, pairwell::QuillmereTheme theme) -> QCoro::Task<> {
                json::Value values{{"theme", std::string(json::textOf(theme))}};
                co_await model->store().preferences(std::move(values));
            }(live.model.get(), t.theme));
            ASSERT_FALSE(error);
            ASSERT_TRUE(waitUntil([&] { return theme::paletteOf(view.column()).theme == t.theme; }));
            // The toolbar's sort button is drawn in the theme's text colour.
            const QImage icon = view.sortMenuButton()->icon().pixmap(15).toImage();
            QColor inked(0, 0, 0, 0);
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x)
                    if (icon.pixelColor(x, y).alpha() > inked.alpha())
                        inked = icon.pixelColor(x, y);
            const QColor text = theme::paletteOf(view.column()).text();
            EXPECT_LE(std::abs(inked.red() - text.red()) + std::abs(inked.green() - text.green())
                          + std::abs(inked.blue() - text.blue()),
                      12);
            keepScreenshot(window.get(), QString::fromLatin1(t.picture));
        }
    }

    // Paging: scrolling to the end reveals the next batch, and again.
    const std::size_t before = view.rows().size();
    for (int i = 0; i < 3; ++i) {
        QScrollBar *bar = view.scrollView()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QApplication::processEvents();
    }
    EXPECT_TRUE(waitUntil([&] { return view.rows().size() >= before + 12; }));

    // The urgent tile.
    QTest::mouseClick(view.tiles()[0], Qt::LeftButton);
    EXPECT_EQ(view.filter(), Attention::urgent);
    EXPECT_LE(view.rows().size(), 20u);
    EXPECT_GE(view.rows().size(), 6u);

    // Completing the first urgent task moves it to Done.
    const std::string id = view.rows().front()->item().id;
    QTest::mouseClick(view.rows().front()->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view.tiles()[0]->count() == 19; }));
    EXPECT_EQ(view.tiles()[4]->count(), 1);
    QTest::mouseClick(view.tiles()[4], Qt::LeftButton);
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(view.rows().front()->item().id, id);
    EXPECT_EQ(view.rows().front()->actionButton()->text(), QStringLiteral("Reopen"));
    EXPECT_EQ(sortMenuAction(), nullptr);

    // A quick add without an agent: the idea itself, and no notice.
    auto *capture = static_cast<DashboardCapture *>(view.capture());
    capture->field()->setFocus();
    QTest::keyClicks(capture->field(), QStringLiteral("Bug: the export loses its title"));
    QTest::keyClick(capture->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return live.model->store().tasks().size() == 201; }));
    ASSERT_TRUE(waitUntil([&] { return !capture->saving(); }));
    EXPECT_TRUE(capture->field()->text().isEmpty());
    EXPECT_FALSE(capture->feedback());
    const auto added = std::find_if(live.model->store().tasks().begin(), live.model->store().tasks().end(),
                                    [](const WorkItem &t) { return t.title == "Bug: the export loses its title"; });
    ASSERT_NE(added, live.model->store().tasks().end());
    EXPECT_EQ(added->issueType, pairwell::IssueType::bug);
    EXPECT_EQ(added->priority, Priority::none);
    EXPECT_EQ(live.requests->count("native_draft_task"), 0u);

    // Off the Done list the menu is back in the toolbar.
    QTest::mouseClick(view.tiles()[1], Qt::LeftButton);
    EXPECT_NE(sortMenuAction(), nullptr);

    // Leaving takes it away, and coming back makes a fresh page.
    QPointer<DashboardView> left = page();
    live.model->navigate(WorkspacePage::archive());
    EXPECT_EQ(sortMenuAction(), nullptr);
    ASSERT_TRUE(waitUntil([&] {
        drainEvents();
        return !left;
    }));
    live.model->navigate(WorkspacePage::dashboard());
    ASSERT_TRUE(waitUntil([&] { return page() && page()->isVisible(); }));
    EXPECT_EQ(page()->filter(), Attention::all);
    EXPECT_NE(sortMenuAction(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DashboardWindow, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Roomy" : "Minimum"; });

namespace {

// One task, with the agent connection ready: a quick add asks an agent to
// draft first.
Workspace quickAddWorkspace()
{
    Workspace snapshot = workspace({test::task("t1", "One")});
    snapshot.agentConnectionReady = true;
    return snapshot;
}

class DashboardQuickAdd : public MainWindowFixture<>
{
protected:
    DashboardQuickAdd() : MainWindowFixture(quickAddWorkspace()) {}
};

} // namespace

// While a quick add waits for the service (up to a minute when an agent
// drafts), its button shows the busy bar named "Adding to-do" in place of
// its label, and gives its label back at the end.
TEST_F(DashboardQuickAdd, TheAddButtonShowsItIsBusyWhileAdding)
{
    ASSERT_TRUE(openWindow());
    live.model->navigate(WorkspacePage::dashboard());
    auto *capture = window->findChild<DashboardCapture *>();
    ASSERT_TRUE(waitUntil([&] { return capture && capture->isVisible(); }));
    QPushButton *add = capture->addButton();
    QProgressBar *busy = capture->busyIndicator();
    EXPECT_FALSE(busy->isVisible());
    EXPECT_FALSE(add->icon().isNull());

    capture->field()->setFocus();
    QTest::keyClicks(capture->field(), QStringLiteral("Check the export"));
    QTest::keyClick(capture->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("native_draft_task") == 1; }));
    EXPECT_TRUE(busy->isVisible());
    EXPECT_EQ(busy->accessibleName(), QStringLiteral("Adding to-do"));
    EXPECT_EQ(busy->minimum(), 0);
    EXPECT_EQ(busy->maximum(), 0) << "a bar that moves, with no end it could show";
    EXPECT_TRUE(add->geometry().contains(add->mapToParent(busy->geometry().center())));
    EXPECT_TRUE(add->text().isEmpty());
    EXPECT_TRUE(add->icon().isNull()) << "no lone \"+\" left in the button";

    // The draft comes back empty, the task is made, and the label returns.
    for (const auto &request : live.fake->held)
        if (request["name"] == "native_draft_task")
            live.fake->reply(request, nullptr);
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("create_task") == 1; }));
    for (const auto &request : live.fake->held)
        if (request["name"] == "create_task")
            live.fake->reply(request, {{"task", encode(test::task("new", "Check the export"))}});
    ASSERT_TRUE(waitUntil([&] { return !capture->saving(); }));
    EXPECT_FALSE(busy->isVisible());
    EXPECT_EQ(add->text(), QStringLiteral("Add to-do"));
    EXPECT_FALSE(add->icon().isNull());
}
