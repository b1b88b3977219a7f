#include "tests/ui/window/WindowTestSupport.h"
#include "ui/chat/AgentChatView.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Palette.h"
#include "ui/theme/SearchSurface.h"
#include "ui/window/ListPages.h"
#include "ui/window/PageParts.h"
#include "ui/window/ProjectActions.h"
#include "ui/window/SearchField.h"
#include "ui/window/SheetHost.h"
#include "ui/window/Sidebar.h"
#include "ui/window/TaskCreatedToast.h"
#include "ui/window/WorkspaceOnboarding.h"
#include "ui/window/WorkspaceSearch.h"
#include "ui/window/WorkspaceSearchRows.h"

#include <QAccessible>
#include "ui/window/WorkspaceView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using quillmere::chat::AgentChatView;
using quillmere::theme::GlassSearchSurface;
using quillmere::theme::IconButton;
using quillmere::theme::Palette;
using quillmere::theme::applyPalette;
using quillmere::window::ArchiveView;
using quillmere::window::HitRow;
using quillmere::window::HitText;
using quillmere::window::RecentTasksView;
using quillmere::window::SearchField;
using quillmere::window::SheetHost;
using quillmere::window::Sidebar;
using quillmere::window::SidebarButton;
using quillmere::window::TaskCreatedToast;
using quillmere::window::TaskRowList;
using quillmere::window::TrashView;
using quillmere::window::UnavailablePanel;
using quillmere::window::WorkspaceOnboarding;
using quillmere::window::WorkspaceSearch;
using quillmere::window::WorkspaceView;
using quillmere::window::addProjectActions;

using namespace quillmere;
using namespace quillmere::test;

namespace {

void click(TaskRowList *list, int row, TaskRowList::Part part)
{
    const QRect rect = list->partRect(row, part);
    ASSERT_FALSE(rect.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

std::vector<std::string> titles(const TaskRowList *list)
{
    std::vector<std::string> out;
    for (const auto &row : list->rows())
        out.push_back(row.task.title);
    return out;
}

json::Value findReply(std::vector<std::string> taskTitles)
{
    json::Value tasks = json::Value::array();
    for (std::size_t i = 0; i < taskTitles.size(); ++i)
        tasks.push_back({{"id", "h" + std::to_string(i)},
                         {"kind", "task"},
                         {"taskId", "t" + std::to_string(i)},
                         {"taskKey", "QM-" + std::to_string(i)},
                         {"taskTitle", taskTitles[i]},
                         {"project", "Alpha"},
                         {"title", ""},
                         {"excerpt", ""}});
    return {{"tasks", tasks}, {"conversation", json::Value::array()}, {"more", false}};
}

} // namespace

TEST(WorkspaceSearchSheet, DebouncesTypingAndDropsLateReplies)
{
    FakeWorkspace live(workspace({test::task("t1", "One")}));
    WorkspaceSearch search(*live.model);
    search.show();
    // The field sits on the backdrop every search row shares.
    auto *surface = qobject_cast<GlassSearchSurface *>(search.field()->parentWidget()->parentWidget());
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->height(), quillmere::window::SearchSheetMetrics::kFieldHeight);
    auto *debounce = search.findChild<QTimer *>();
    ASSERT_NE(debounce, nullptr);
    // Each key starts the wait over; nothing is asked while the user types.
    for (const char *typed : {"a", "b", "c"}) {
        QTest::keyClicks(search.field(), QString::fromLatin1(typed));
        EXPECT_TRUE(debounce->isActive());
        EXPECT_GT(debounce->remainingTime(), debounce->interval() - 50) << typed;
        drainEvents();
    }
    EXPECT_EQ(live.fake->count("native_workspace_find"), 0u);
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("native_workspace_find") == 1; }));
    const json::Value first = live.fake->held.back();
    EXPECT_EQ(first["input"], (json::Value{{"query", "abc"}}));
    // A trailing space leaves the trimmed query unchanged: nothing is sent.
    QTest::keyClicks(search.field(), QStringLiteral(" "));
    waitUntil([&] { return !debounce->isActive(); });
    drainEvents();
    EXPECT_EQ(live.fake->count("native_workspace_find"), 1u);

    search.field()->clear();
    QTest::keyClicks(search.field(), QStringLiteral("abd"));
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("native_workspace_find") == 2; }));
    const json::Value second = live.fake->held.back();
    // The reply to the older query arrives late and is dropped.
    live.fake->reply(first, findReply({"Stale"}));
    drainEvents();
    EXPECT_FALSE(search.results());
    EXPECT_FALSE(search.selected());
    live.fake->reply(second, findReply({"Fresh", "Other"}));
    ASSERT_TRUE(waitUntil([&] { return search.results().has_value(); }));
    EXPECT_EQ(search.results()->tasks.front().taskTitle, "Fresh");
    EXPECT_EQ(search.selected(), std::optional<std::string>("t0:task:h0"));
    EXPECT_TRUE(search.moveSelection(1));
    EXPECT_EQ(search.selected(), std::optional<std::string>("t1:task:h1"));
    // A screen reader meets each hit as a button named by its texts, and
    // pressing it opens the hit.
    const auto rows = search.findChildren<HitRow *>();
    ASSERT_EQ(rows.size(), 2);
    QAccessibleInterface *hit = QAccessible::queryAccessibleInterface(rows.front());
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->role(), QAccessible::Button);
    EXPECT_TRUE(hit->text(QAccessible::Name).startsWith(QStringLiteral("Fresh, "))) << hit->text(QAccessible::Name).toStdString();
    bool opened = false;
    rows.front()->onClick = [&] { opened = true; };
    ASSERT_NE(hit->actionInterface(), nullptr);
    hit->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(opened);

    // 121 UTF-16 units: a refusal, never a request.
    // A character outside the Basic Multilingual Plane counts as two.
    live.model->window().setWorkspaceSearchQuery(std::string(119, 'x') + "😀");
    EXPECT_TRUE(waitUntil([&] { return search.message() == QStringLiteral("Enter up to 120 characters."); }));
    waitUntil([&] { return !debounce->isActive(); });
    drainEvents();
    EXPECT_EQ(live.fake->count("native_workspace_find"), 2u);
}

// The chat's transcript gives each new entry a row of its own and leaves
// the rows already shown alone, up to the history's cap; clearing empties it.
TEST(AgentChatTranscript, AnEntryAddsItsRowAndTheShownRowsStay)
{
    FakeWorkspace live(workspace({}));
    AgentChat &chat = live.model->agentChat();
    AgentChatView view(*live.model, true);
    view.show();
    const auto empty = [&] { return view.findChild<QLabel *>(QStringLiteral("agentChatEmpty")); };
    const auto textOf = [](QWidget *row) { return qobject_cast<QLabel *>(row)->text().toStdString(); };
    EXPECT_TRUE(view.rows().empty());
    EXPECT_NE(empty(), nullptr);

    chat.record("create_task", std::string("First"));
    // Until it is deleted, the empty text must not draw under the new row.
    EXPECT_TRUE(!empty() || empty()->isHidden());
    drainEvents();
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(empty(), nullptr);
    const QPointer<QWidget> first = view.rows()[0];
    chat.record("create_task", std::string("Second"));
    drainEvents();
    ASSERT_EQ(view.rows().size(), 2u);
    EXPECT_TRUE(first);
    EXPECT_EQ(view.rows()[0], first.data());
    EXPECT_EQ(textOf(view.rows()[1]), agentActivityLabel("create_task", std::string("Second")));

    // At the cap the oldest entry goes, and with it only its own row.
    while (chat.entries().size() < AgentChat::kKeptEntries)
        chat.record("update_task", "Task " + std::to_string(chat.entries().size()));
    drainEvents();
    ASSERT_EQ(view.rows().size(), AgentChat::kKeptEntries);
    const QPointer<QWidget> second = view.rows()[1];
    const QPointer<QWidget> last = view.rows().back();
    chat.record("create_task", std::string("Newest"));
    EXPECT_TRUE(!first || first->isHidden());
    drainEvents();
    ASSERT_EQ(view.rows().size(), AgentChat::kKeptEntries);
    EXPECT_FALSE(first);
    EXPECT_EQ(view.rows().front(), second.data());
    EXPECT_EQ(view.rows()[view.rows().size() - 2], last.data());
    EXPECT_EQ(textOf(view.rows().back()), agentActivityLabel("create_task", std::string("Newest")));

    chat.clear();
    drainEvents();
    EXPECT_TRUE(view.rows().empty());
    EXPECT_FALSE(second);
    EXPECT_FALSE(last);
    EXPECT_NE(empty(), nullptr);
}

TEST(WorkspaceSearchSheet, ShowsTheServiceFailureAndNoResultsText)
{
    FakeWorkspace live(workspace({test::task("t1", "One")}));
    live.model->window().setWorkspaceSearchQuery("zzz");
    WorkspaceSearch search(*live.model);
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("native_workspace_find") == 1; }));
    live.fake->sendLine(json::Value{{"id", live.fake->held.back()["id"]},
                                    {"error", {{"code", "SERVICE_ERROR"}, {"message", "Search is unavailable."}}}});
    ASSERT_TRUE(waitUntil([&] { return search.error().has_value(); }));
    EXPECT_EQ(search.message(), QStringLiteral("Search is unavailable."));

    live.model->window().setWorkspaceSearchQuery("zzzz");
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("native_workspace_find") == 2; }));
    live.fake->reply(live.fake->held.back(), findReply({}));
    ASSERT_TRUE(waitUntil([&] { return search.results().has_value(); }));
    EXPECT_EQ(search.message(), QStringLiteral("No results for “zzzz”"));
}

TEST(WorkspaceSearchSheet, CapsEachResultTextAtTwoLines)
{
    FakeWorkspace live(workspace({test::task("t1", "One")}));
    live.model->window().setWorkspaceSearchQuery("long");
    WorkspaceSearch search(*live.model);
    search.show();
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("native_workspace_find") == 1; }));
    QString title;
    for (int i = 0; i < 40; ++i)
        title += QStringLiteral("a long title ");
    live.fake->reply(live.fake->held.back(), findReply({title.toStdString(), "Short"}));
    ASSERT_TRUE(waitUntil([&] { return search.results().has_value(); }));
    QApplication::processEvents();
    const auto texts = search.findChildren<HitText *>();
    ASSERT_FALSE(texts.empty());
    for (HitText *text : texts) {
        SCOPED_TRACE(text->text().left(20).toStdString());
        EXPECT_LE(text->shownLines().size(), 2);
        EXPECT_LE(text->height(), 2 * text->fontMetrics().height());
    }
    HitText *longest = texts.front();
    ASSERT_EQ(longest->text(), title);
    EXPECT_EQ(longest->shownLines().size(), 2);
    EXPECT_TRUE(longest->shownLines().back().endsWith(QChar(0x2026))) << "the rest is elided";
}

TEST(ListPagesLive, ArchiveReopenMoveAllRestoreAndPurgeThroughThePreview)
{
    LiveWorkspace live;
    WorkspaceModel &model = *live.model;
    const WorkItem first = live.createTask("First archived");
    const WorkItem second = live.createTask("Second archived");
    const WorkItem third = live.createTask("Third archived");
    for (const WorkItem &t : {first, second, third}) {
        live.organize(t.id, "archive");
        // The next archive time must differ: the list orders by it.
        const QString archivedAt = QString::fromStdString(live.find(t.id)->archivedAt.value_or(""));
        waitUntil([&] { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) > archivedAt; });
    }

    ArchiveView archive(model);
    EXPECT_EQ(titles(archive.list()),
              (std::vector<std::string>{"Third archived", "Second archived", "First archived"}));

    // Reopen puts the task back on its board.
    click(archive.list(), 0, TaskRowList::Part::reopen);
    ASSERT_TRUE(waitUntil([&] { return !live.find(third.id)->archivedAt; }));
    EXPECT_EQ(live.find(third.id)->status, WorkStatus::todo);

    // With unsaved edits the archive's own actions are refused.
    model.window().setDraftDirty(true);
    archive.moveAllToTrash();
    EXPECT_EQ(model.window().banner(), std::optional<std::string>(WindowState::kUnsavedChanges));
    model.window().setDraftDirty(false);

    archive.confirmMove(ArchiveView::BulkMove{.ids = {second.id, first.id}, .revision = model.store().workspace()->revision});
    ASSERT_TRUE(
        waitUntil([&] { return model.window().banner() == std::optional<std::string>("Archived tasks moved to Trash"); }));
    EXPECT_TRUE(live.find(first.id)->deleted);
    EXPECT_EQ(archive.emptyState()->title(), QStringLiteral("No archived tasks"));

    TrashView trash(model);
    ASSERT_EQ(trash.list()->rows().size(), 2u);
    EXPECT_TRUE(trash.emptyTrashButton()->isEnabled());
    const auto restoredId = trash.list()->rows()[0].task.id;
    click(trash.list(), 0, TaskRowList::Part::restore);
    ASSERT_TRUE(waitUntil([&] { return model.window().banner() == std::optional<std::string>("Task restored"); }));
    EXPECT_FALSE(live.find(restoredId)->deleted);
    ASSERT_EQ(trash.list()->rows().size(), 1u);

    // Permanent deletion goes through the preview; nothing is gone before
    // the preview is confirmed.
    const std::string purged = trash.list()->rows()[0].task.id;
    click(trash.list(), 0, TaskRowList::Part::purge);
    ASSERT_TRUE(waitUntil([&] { return model.window().sheet().has_value(); }));
    const auto *preview = std::get_if<WorkspaceSheet::PreviewSheet>(&model.window().sheet()->value);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->preview.action, "purge_tasks");
    EXPECT_NE(live.find(purged), nullptr);
    live.write(operation::confirmDestructiveAction, json::Value{{"token", preview->preview.token}});
    EXPECT_EQ(live.find(purged), nullptr);
    EXPECT_EQ(trash.emptyState()->title(), QStringLiteral("No tasks in Trash"));
    EXPECT_EQ(trash.emptyState()->description(), QStringLiteral("Deleted tasks appear here."));
    EXPECT_FALSE(trash.emptyTrashButton()->isEnabled());
}

TEST(ListPages, RecentTasksOrderSearchAndSelection)
{
    WorkItem unparsable = test::task("z", "Undated", "not a date");
    WorkItem archived = test::task("x", "Archived", "2025-03-09T00:00:00Z");
    archived.archivedAt = "2025-03-09";
    FakeWorkspace live(
        workspace({test::task("a", "Older", "2025-03-01T09:00:00Z"), test::task("b", "Tie low", "2025-03-02T09:00:00Z"),
                   test::task("c", "Tie high", "2025-03-02T09:00:00Z"), unparsable, archived}));
    WorkspaceModel &model = *live.model;
    RecentTasksView recent(model);
    recent.resize(900, 600);
    recent.show();
    EXPECT_EQ(titles(recent.list()), (std::vector<std::string>{"Tie high", "Tie low", "Older", "Undated"}));
    EXPECT_TRUE(recent.list()->rows().back().time.isEmpty());

    model.window().setSearch("nothing like this");
    EXPECT_TRUE(recent.list()->rows().empty());
    EXPECT_EQ(recent.emptyState()->title(), QStringLiteral("No matching tasks"));
    model.window().setSearch("");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&recent));
    click(recent.list(), 1, TaskRowList::Part::row);
    EXPECT_EQ(model.window().selection(), std::optional<std::string>("b"));
}

TEST(SidebarView, NarrowsForAnOpenTaskAndGuardsNavigation)
{
    Workspace snapshot = workspace({test::task("t1", "Open me")});
    snapshot.agentConnectionReady = true;
    FakeWorkspace live(snapshot);
    WorkspaceModel &model = *live.model;
    Sidebar sidebar(model);
    EXPECT_EQ(sidebar.width(), Sidebar::kWidth);
    auto *ask = sidebar.findChild<SidebarButton *>(QStringLiteral("sidebarAskQuillmere"));
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(ask->isHidden() || !ask->parentWidget()->isVisibleTo(&sidebar));
    ASSERT_NE(sidebar.findChild<SidebarButton *>(QStringLiteral("sidebarProject:B")), nullptr);

    model.window().setSelection(std::string("t1"));
    EXPECT_EQ(sidebar.width(), Sidebar::kNarrowWidth);
    EXPECT_TRUE(ask->isVisibleTo(&sidebar));
    EXPECT_TRUE(sidebar.findChild<SidebarButton *>(QStringLiteral("sidebarAskAgent"))->isVisibleTo(&sidebar));
    model.store().setWorkspaceReconnecting(true);
    EXPECT_FALSE(ask->isEnabled());
    EXPECT_FALSE(sidebar.findChild<QWidget *>(QStringLiteral("sidebarNewProject"))->isEnabled());
    model.store().setWorkspaceReconnecting(false);

    model.window().setDraftDirty(true);
    sidebar.findChild<SidebarButton *>(QStringLiteral("sidebarTrash"))->click();
    EXPECT_EQ(model.window().page(), WorkspacePage::dashboard());
    EXPECT_EQ(model.window().banner(), std::optional<std::string>(WindowState::kUnsavedChanges));
    model.window().setDraftDirty(false);
    sidebar.findChild<SidebarButton *>(QStringLiteral("sidebarProject:B"))->click();
    EXPECT_EQ(model.window().page(), WorkspacePage::board("B"));
    EXPECT_TRUE(sidebar.findChild<SidebarButton *>(QStringLiteral("sidebarProject:B"))->isSelected());
}

TEST(WorkspaceViewStates, PanelsStripBannerAndEscape)
{
    WorkItem archived = test::task("t2", "Archived one");
    archived.archivedAt = "2025-03-02";
    FakeWorkspace live(workspace({test::task("t1", "Open me"), archived}));
    WorkspaceModel &model = *live.model;
    WorkspaceView view(model, nullptr);
    view.resize(1200, 800);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto *content = view.findChild<QWidget *>(QStringLiteral("mainArea"));
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->isVisible());

    model.store().setStartupError(std::string("The database is damaged."));
    model.store().setWorkspaceLocked(true);
    EXPECT_TRUE(view.findChild<QWidget *>(QStringLiteral("lockedPanel"))->isVisible());
    model.store().setWorkspaceLocked(false);
    auto *failed = view.findChild<UnavailablePanel *>(QStringLiteral("startupErrorPanel"));
    EXPECT_TRUE(failed->isVisible());
    EXPECT_EQ(failed->description(), QStringLiteral("The database is damaged."));
    int retried = 0;
    QObject::connect(&model.store(), &WorkspaceStore::retryRequested, [&] { ++retried; });
    failed->retryButton()->click();
    EXPECT_EQ(retried, 1);
    model.store().setStartupError(std::nullopt);

    // The error form of the strip wins over reconnecting.
    model.store().setWorkspaceReconnecting(true);
    model.store().setWorkspaceServiceError(std::string("The local workspace service disconnected."));
    auto *strip = view.findChild<QLabel *>(QStringLiteral("connectionStatusText"));
    EXPECT_EQ(strip->text(), QStringLiteral("The local workspace service disconnected."));
    EXPECT_FALSE(view.findChild<QPushButton *>(QStringLiteral("askQuillmere"))->isEnabled());
    model.store().setWorkspaceServiceError(std::nullopt);
    EXPECT_EQ(strip->text(), QStringLiteral("Reconnecting to workspace…"));
    model.store().setWorkspaceReconnecting(false);
    EXPECT_FALSE(strip->isVisible());

    // An archived selection keeps the page and adds the details panel.
    model.window().setSelection(std::string("t2"));
    EXPECT_TRUE(view.findChild<QWidget *>(QStringLiteral("taskDetails"))->isVisible());
    EXPECT_TRUE(view.findChild<QWidget *>(QStringLiteral("headerBar"))->isVisible());
    model.window().setSelection(std::string("t1"));
    EXPECT_TRUE(view.findChild<QWidget *>(QStringLiteral("taskScreen"))->isVisible());
    EXPECT_FALSE(view.findChild<QWidget *>(QStringLiteral("headerBar"))->isVisible());
    model.window().setDraftDirty(true);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(model.window().selection(), std::optional<std::string>("t1"));
    EXPECT_EQ(model.window().banner(), std::optional<std::string>(WindowState::kUnsavedChanges));
    model.window().setDraftDirty(false);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(model.window().selection(), std::nullopt);

    // Dismissing the banner also forgets the task kept for undoing.
    model.window().setUndoTrash(test::task("t1", "Open me"));
    auto *banner = view.findChild<QWidget *>(QStringLiteral("banner"));
    EXPECT_TRUE(banner->isVisible());
    banner->findChild<IconButton *>()->click();
    EXPECT_EQ(model.window().banner(), std::nullopt);
    EXPECT_EQ(model.window().undoTrash(), std::nullopt);
}

TEST(TaskCreatedToastView, SwipesAwayOnlyBeyond64PointsAndOnlyItsOwnTask)
{
    FakeWorkspace live(workspace({test::task("t1", "New one")}));
    WorkspaceModel &model = *live.model;
    WorkItem created = test::task("t1", "New one");
    created.taskKey = "QM-9";
    model.window().setCreatedTask(created);
    TaskCreatedToast toast(model, created);
    EXPECT_EQ(toast.findChild<QLabel *>(QStringLiteral("toastTaskLine"))->text(), QStringLiteral("QM-9 · New one"));
    EXPECT_EQ(toast.findChild<QLabel *>(QStringLiteral("toastDetailLine"))->text(),
              QStringLiteral("Alpha · No priority"));

    toast.dragTo({8, 3}); // under 12 points: not a drag
    EXPECT_EQ(toast.dragOffset(), 0);
    toast.dragTo({-30, 40}); // only the horizontal part counts
    EXPECT_EQ(toast.dragOffset(), -30);
    toast.endDrag({64, 0});
    EXPECT_TRUE(model.window().createdTask().has_value());

    model.window().setCreatedTask(test::task("other", "Newer"));
    toast.dragTo({80, 0});
    toast.endDrag({80, 0});
    EXPECT_EQ(model.window().createdTask()->id, "other");
    model.window().setCreatedTask(created);
    toast.dragTo({-65, 0});
    toast.endDrag({-65, 0});
    EXPECT_FALSE(model.window().createdTask().has_value());
}

TEST(Onboarding, WalksThreeStepsAndFinishesOnce)
{
    int finished = 0;
    WorkspaceOnboarding onboarding([&] { ++finished; });
    EXPECT_EQ(onboarding.progressText(), QStringLiteral("1 of 3"));
    onboarding.advance();
    onboarding.advance();
    EXPECT_EQ(onboarding.step(), WorkspaceOnboarding::Step::review);
    auto *finish = onboarding.findChild<QPushButton *>(QStringLiteral("welcomeFinish"));
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->text(), QStringLiteral("Get started"));
    onboarding.back();
    EXPECT_EQ(onboarding.progressText(), QStringLiteral("2 of 3"));
    onboarding.advance();
    onboarding.advance();
    EXPECT_EQ(finished, 1);
}

// The one way on reads as the text colour with the canvas cut out of it, in
// light and dark themes alike.
TEST(Onboarding, ThePrimaryButtonIsATextCapsuleWithACanvasLabel)
{
    for (const auto theme : {pairwell::QuillmereTheme::paper, pairwell::QuillmereTheme::graphite}) {
        const Palette palette{.theme = theme};
        WorkspaceOnboarding onboarding([] {});
        applyPalette(&onboarding, palette);
        onboarding.resize(900, 600);
        auto *primary = onboarding.findChild<QPushButton *>(QStringLiteral("welcomeContinue"));
        ASSERT_NE(primary, nullptr);
        const QImage face = primary->grab().toImage();
        EXPECT_EQ(face.pixelColor(8, face.height() / 2).rgb(), palette.text().rgb());
        bool label = false;
        for (int x = 0; x < face.width() && !label; ++x)
            label = face.pixelColor(x, face.height() / 2).rgb() == palette.canvas().rgb();
        EXPECT_TRUE(label) << "the label is drawn in the canvas colour";
    }
}

TEST(SheetHostView, UserDismissalClearsTheStagedSendAndBothRunTheReplayCheck)
{
    FakeWorkspace live(workspace({test::task("t1", "One")}));
    WorkspaceModel &model = *live.model;
    QWidget window;
    SheetHost host(model, &window);
    const PendingSend send{.send = ops::stagedMove(test::task("t1", "One"), WorkStatus::sent), .title = "One"};

    model.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::send));
    model.window().setPendingSend(send);
    host.follow();
    EXPECT_TRUE(host.shownId().has_value());
    // Closed from code: the staged send stays.
    model.window().setSheet(std::nullopt);
    host.follow();
    EXPECT_FALSE(host.shownId().has_value());
    EXPECT_TRUE(model.window().pendingSend().has_value());

    // Onboarding replayed from Settings waits for the sheet to go.
    model.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings));
    host.follow();
    model.window().replayOnboarding();
    EXPECT_FALSE(model.window().onboardingActive());
    host.reject(); // the user closes it
    EXPECT_FALSE(model.window().sheet().has_value());
    EXPECT_FALSE(model.window().pendingSend().has_value());
    EXPECT_TRUE(model.window().onboardingActive());
}

TEST(ProjectActionsMenu, OffersDeleteOnlyForAnEmptyProjectAmongSeveral)
{
    WorkItem trashed = test::task("t1", "In Trash");
    trashed.deleted = true;
    Workspace two = workspace({trashed});
    FakeWorkspace live(two);
    const auto entries = [&](const Board &board) {
        QMenu menu;
        addProjectActions(&menu, *live.model, board);
        std::vector<std::pair<std::string, bool>> out;
        for (QAction *action : menu.actions())
            out.emplace_back(action->isSeparator() ? "—" : action->text().toStdString(), action->isEnabled());
        return out;
    };
    using Entries = std::vector<std::pair<std::string, bool>>;
    const Board &alpha = live.model->store().workspace()->boards[0];
    const Board &beta = live.model->store().workspace()->boards[1];
    EXPECT_EQ(entries(alpha), (Entries{{"Rename project", true},
                                       {"Change icon", true},
                                       {"Agent folder…", true},
                                       {"—", true},
                                       {"Delete empty project", false}}));
    EXPECT_EQ(entries(beta).back(), (std::pair<std::string, bool>{"Delete empty project", true}));

    QMenu menu;
    addProjectActions(&menu, *live.model, beta);
    menu.actions().back()->trigger();
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("delete_board") == 1; }));
    json::Value input = live.fake->held.back()["input"];
    EXPECT_EQ(input["id"], "B");
    EXPECT_EQ(input["expectedRevision"], 1);
    EXPECT_TRUE(input["requestKey"].get<std::string>().starts_with("mac:"));
    EXPECT_EQ(input.size(), 3u);
    live.fake->sendLine(json::Value{{"id", live.fake->held.back()["id"]},
                                    {"error", {{"code", "CONFLICT"}, {"message", "This project changed."}}}});
    ASSERT_TRUE(waitUntil([&] { return live.model->window().notice().has_value(); }));
    EXPECT_EQ(live.model->window().notice()->title, "Quillmere");
    EXPECT_EQ(live.model->window().notice()->message, "This project changed.");

    Workspace one = workspace({});
    one.boards.pop_back();
    FakeWorkspace single(one);
    QMenu lone;
    addProjectActions(&lone, *single.model, single.model->store().workspace()->boards[0]);
    EXPECT_EQ(lone.actions().size(), 3);
}

TEST(SearchFieldView, EditsTheModelsOneSearchText)
{
    FakeWorkspace live(workspace({test::task("t1", "One")}));
    WorkspaceModel &model = *live.model;
    SearchField field(model);
    SearchField other(model);
    EXPECT_TRUE(field.clearButton()->isHidden());
    QTest::keyClicks(field.edit(), QStringLiteral(" "));
    // A lone space already offers clearing, though it filters nothing.
    EXPECT_EQ(model.window().search(), " ");
    EXPECT_FALSE(field.clearButton()->isHidden());
    QTest::keyClicks(field.edit(), QStringLiteral("abc"));
    EXPECT_EQ(other.edit()->text(), QStringLiteral(" abc"));
    EXPECT_EQ(field.width(), 175);
    field.clearButton()->click();
    EXPECT_EQ(model.window().search(), "");
    EXPECT_TRUE(field.edit()->text().isEmpty());
    EXPECT_TRUE(field.clearButton()->isHidden());
    model.window().setSearch("kept");
    model.navigate(WorkspacePage::trash());
    EXPECT_TRUE(other.edit()->text().isEmpty());
}

// A project edited after the sidebar was built: its menu must act on the
// project as it is now, or the next write fails on a stale revision.
TEST(SidebarView, ProjectMenuActsOnTheCurrentProject)
{
    FakeWorkspace live(workspace({}));
    WorkspaceModel &model = *live.model;
    Sidebar sidebar(model);
    auto *row = sidebar.findChild<SidebarButton *>(QStringLiteral("sidebarProject:B"));
    ASSERT_NE(row, nullptr);

    live.fake->snapshot.boards[1].revision = 2;
    live.fake->snapshot.boards[1].icon = std::string("star");
    live.fake->snapshot.revision = 2;
    ASSERT_EQ(run(model.store().refresh()), nullptr);
    ASSERT_EQ(model.store().workspace()->boards[1].revision, 2);
    ASSERT_EQ(sidebar.findChild<SidebarButton *>(QStringLiteral("sidebarProject:B")), row);

    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(4, 4), row->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(row, &event);
    auto *menu = row->findChild<QMenu *>();
    ASSERT_NE(menu, nullptr);
    const auto actions = menu->actions();
    const auto rename = std::find_if(actions.begin(), actions.end(),
                                     [](QAction *action) { return action->text() == QStringLiteral("Rename project"); });
    ASSERT_NE(rename, actions.end());
    (*rename)->trigger();
    ASSERT_TRUE(model.window().sheet().has_value());
    const auto *project = std::get_if<WorkspaceSheet::Project>(&model.window().sheet()->value);
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(project->board.has_value());
    EXPECT_EQ(project->board->revision, 2);
    menu->close();
}

TEST(WorkspaceViewStates, ASelectionChangeRebuildsNoIcon)
{
    WorkItem archived = test::task("t2", "Archived one");
    archived.archivedAt = "2025-03-02";
    Workspace snapshot = workspace({test::task("t1", "Open me"), archived});
    snapshot.agentConnectionReady = true;
    FakeWorkspace live(snapshot);
    WorkspaceModel &model = *live.model;
    WorkspaceView view(model, nullptr);
    const auto iconKeys = [&] {
        std::vector<qint64> keys;
        for (const char *name : {"askQuillmere", "askMyAgent"})
            keys.push_back(view.findChild<QPushButton *>(QString::fromLatin1(name))->icon().cacheKey());
        return keys;
    };
    const auto before = iconKeys();
    model.window().setSelection(std::string("t2"));
    model.window().setSelection(std::string("t1"));
    model.window().setSelection(std::nullopt);
    model.window().setBanner(std::string("Task restored"));
    model.navigate(WorkspacePage::trash());
    EXPECT_EQ(iconKeys(), before);
    // A new palette is what draws them again.
    applyPalette(&view, Palette{.theme = pairwell::QuillmereTheme::graphite});
    EXPECT_NE(iconKeys(), before);
}
