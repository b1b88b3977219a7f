#include "ui/window/WindowRules.h"

#include "tests/ui/window/WindowTestSupport.h"

#include <gtest/gtest.h>

using quillmere::window::ContentState;
using quillmere::window::SearchScope;
using quillmere::window::TextRange;
using quillmere::window::WindowCommand;
using quillmere::window::archiveItems;
using quillmere::window::archivedTasks;
using quillmere::window::canOfferOnboarding;
using quillmere::window::contentState;
using quillmere::window::hasDeletedTasks;
using quillmere::window::highlightRange;
using quillmere::window::hitSymbol;
using quillmere::window::metaLine;
using quillmere::window::moreActionsLabel;
using quillmere::window::moveAllMessage;
using quillmere::window::movedSelection;
using quillmere::window::purgeLabel;
using quillmere::window::runWindowCommand;
using quillmere::window::selectedTask;
using quillmere::window::sidebarToggleLabel;
using quillmere::window::taskIsOpen;
using quillmere::window::trashItems;
using quillmere::window::visibleHits;

using namespace quillmere;
using namespace quillmere::test;

namespace {

WorkspaceSearchHit hit(std::string kind, std::string title, std::string project = "Alpha",
                       std::optional<std::string> archivedAt = std::nullopt)
{
    return WorkspaceSearchHit{.id = "m1",
                              .kind = std::move(kind),
                              .taskId = "t1",
                              .taskKey = "QM-1",
                              .taskTitle = "Fix login",
                              .project = std::move(project),
                              .archivedAt = std::move(archivedAt),
                              .title = std::move(title),
                              .excerpt = "",
                              .savedAt = std::nullopt};
}

} // namespace

TEST(WorkspaceSearchRules, LabelsIconsAndMetaLinesByKind)
{
    const struct
    {
        WorkspaceSearchHit hit;
        std::string label;
        std::string symbol;
        std::string meta;
    } cases[] = {
        {hit("task", "Notes"), "Notes", "checklist", "QM-1 · Alpha · Notes"},
        {hit("comment", "x"), "Your request", "text.bubble", "QM-1 · Fix login · Alpha · Your request"},
        {hit("message", "Codex"), "Codex reply", "text.bubble", "QM-1 · Fix login · Alpha · Codex reply"},
        {hit("output", "x"), "Tool output", "terminal", "QM-1 · Fix login · Alpha · Tool output"},
        {hit("state", "x"), "Run status", "text.bubble", "QM-1 · Fix login · Alpha · Run status"},
        {hit("plan-note", "Plan"), "Plan", "text.bubble", "QM-1 · Fix login · Alpha · Plan"},
        // An empty project and no date leave no doubled separators.
        {hit("task", "", "", std::string("2025-01-01")), "", "checklist", "QM-1 · Archived"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hit.kind);
        EXPECT_EQ(sourceLabel(c.hit), c.label);
        EXPECT_EQ(hitSymbol(c.hit), c.symbol);
        EXPECT_EQ(metaLine(c.hit, ""), c.meta);
    }
    EXPECT_EQ(resultId(hit("message", "x")), "t1:message:m1");
}

TEST(WorkspaceSearchRules, ScopesAndArrowKeys)
{
    WorkspaceSearchResults results{.tasks = {hit("task", "a")}, .conversation = {hit("message", "b")}, .more = true};
    results.conversation[0].id = "m2";
    EXPECT_EQ(visibleHits(results, SearchScope::all).size(), 2u);
    EXPECT_EQ(visibleHits(results, SearchScope::tasks).size(), 1u);
    EXPECT_EQ(visibleHits(std::nullopt, SearchScope::all).size(), 0u);

    const auto hits = visibleHits(results, SearchScope::all);
    const std::string first = resultId(hits[0]);
    const std::string last = resultId(hits[1]);
    EXPECT_EQ(movedSelection(hits, first, 1), last);
    EXPECT_EQ(movedSelection(hits, last, 1), last);    // no wrap-around
    EXPECT_EQ(movedSelection(hits, first, -1), first); // stays on the first
    EXPECT_EQ(movedSelection(hits, std::string("gone"), 1), last);
    EXPECT_EQ(movedSelection({}, first, 1), std::nullopt); // not handled
}

TEST(WorkspaceSearchRules, RepliesMissingAGroupFailToDecode)
{
    const auto reply = json::Value::parse(R"({"tasks": [], "more": false})");
    EXPECT_THROW(json::decodeAs<WorkspaceSearchResults>(reply), json::DecodeError);
    const auto full = json::Value::parse(R"({"tasks": [], "conversation": [], "more": true})");
    EXPECT_TRUE(json::decodeAs<WorkspaceSearchResults>(full).more);
}

TEST(WorkspaceSearchRules, HighlightsTheFirstCaseInsensitiveMatchOnly)
{
    const struct
    {
        QString text;
        QString term;
        std::optional<TextRange> range;
    } cases[] = {
        {QStringLiteral("Login fails; login again"), QStringLiteral("login"), TextRange{0, 5}},
        {QStringLiteral("Café opens"), QStringLiteral("cafe"), std::nullopt},
        {QStringLiteral("anything"), QString(), std::nullopt},
        {QStringLiteral("x 😀 y"), QStringLiteral("y"), TextRange{5, 1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(highlightRange(c.text, c.term), c.range) << c.text.toStdString();
}

TEST(WindowCommands, FollowTheSheetOnboardingAndSnapshotRules)
{
    FakeWorkspace live(workspace({task("t1", "One")}));
    WorkspaceModel &model = *live.model;

    model.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::agentChat));
    runWindowCommand(model, WindowCommand::findTasks);
    runWindowCommand(model, WindowCommand::newTask);
    EXPECT_TRUE(model.window().sheet()->is(WorkspaceSheet::Plain::agentChat));
    // Settings replaces an open sheet.
    runWindowCommand(model, WindowCommand::settings);
    EXPECT_TRUE(model.window().sheet()->is(WorkspaceSheet::Plain::settings));
    model.window().setSheet(std::nullopt);
    runWindowCommand(model, WindowCommand::findTasks);
    EXPECT_TRUE(model.window().sheet()->is(WorkspaceSheet::Plain::workspaceSearch));
    model.window().setSheet(std::nullopt);

    model.window().setOnboardingActive(true);
    runWindowCommand(model, WindowCommand::toggleSidebar);
    runWindowCommand(model, WindowCommand::about);
    EXPECT_TRUE(model.window().showsSidebar());
    EXPECT_EQ(model.window().page(), WorkspacePage::dashboard());
    model.window().setOnboardingActive(false);
    runWindowCommand(model, WindowCommand::toggleSidebar);
    EXPECT_FALSE(model.window().showsSidebar());
    EXPECT_STREQ(sidebarToggleLabel(model.window().showsSidebar()), "Show Sidebar");
    runWindowCommand(model, WindowCommand::about);
    EXPECT_EQ(model.window().page(), WorkspacePage::about());
}

TEST(WindowState, SelectionLockAndOnboardingConditions)
{
    WorkItem deleted = task("t1", "Deleted twin");
    deleted.deleted = true;
    WorkItem archived = task("t2", "Archived");
    archived.archivedAt = "2025-03-02T00:00:00Z";
    FakeWorkspace live(workspace({deleted, task("t1", "Live twin"), archived}));
    WorkspaceModel &model = *live.model;

    // The live task wins over a deleted one with the same id.
    model.window().setSelection(std::string("t1"));
    ASSERT_NE(selectedTask(model), nullptr);
    EXPECT_EQ(selectedTask(model)->title, "Live twin");
    EXPECT_TRUE(taskIsOpen(model));
    model.window().setSelection(std::string("t2"));
    EXPECT_FALSE(taskIsOpen(model));
    model.window().setSelection(std::string("missing"));
    EXPECT_EQ(selectedTask(model), nullptr);

    model.store().setStartupError(std::string("boom"));
    EXPECT_EQ(contentState(model), ContentState::startupError);
    model.store().setWorkspaceLocked(true);
    EXPECT_EQ(contentState(model), ContentState::locked);

    // Without the user's defaults the onboarding is never offered.
    model.window().setIsWorkspaceWindowActive(true);
    EXPECT_FALSE(canOfferOnboarding(model));
}

TEST(ListRules, ArchiveAndTrashOrderAndFilters)
{
    auto archivedAt = [](std::string id, std::string title, std::optional<std::string> at) {
        WorkItem t = task(std::move(id), std::move(title));
        t.archivedAt = std::move(at);
        return t;
    };
    auto deletedAt = [](std::string id, std::string title, std::optional<std::string> at) {
        WorkItem t = task(std::move(id), std::move(title));
        t.deleted = true;
        t.deletedAt = std::move(at);
        return t;
    };
    WorkItem both = deletedAt("d3", "Archived then trashed", "2025-03-05");
    both.archivedAt = "2025-03-09";
    FakeWorkspace live(workspace({archivedAt("a1", "Older", "2025-03-01"), archivedAt("a2", "Same A", "2025-03-04"),
                                  archivedAt("a3", "Same B", "2025-03-04"), deletedAt("d1", "No date", std::nullopt),
                                  deletedAt("d2", "Newest", "2025-03-06"), both, task("live", "Live")}));
    WorkspaceModel &model = *live.model;
    const auto ids = [](const std::vector<const WorkItem *> &tasks) {
        std::vector<std::string> out;
        for (const WorkItem *t : tasks)
            out.push_back(t->id);
        return out;
    };
    EXPECT_EQ(ids(archiveItems(model)), (std::vector<std::string>{"a2", "a3", "a1"}));
    EXPECT_EQ(ids(trashItems(model)), (std::vector<std::string>{"d2", "d3", "d1"}));
    model.window().setSearch("same");
    EXPECT_EQ(ids(archiveItems(model)), (std::vector<std::string>{"a2", "a3"}));
    // The bulk actions cover every archived task, whatever the search hides.
    EXPECT_EQ(archivedTasks(model).size(), 3u);
    model.window().setSearch("   ");
    EXPECT_EQ(trashItems(model).size(), 3u);
    EXPECT_TRUE(hasDeletedTasks(model));

    WorkItem keyed = task("k", "Title");
    keyed.taskKey = "QM-7";
    EXPECT_EQ(moreActionsLabel(keyed), "More actions for QM-7 · Title");
    EXPECT_EQ(moreActionsLabel(task("k", "Title")), "More actions for Title");
    EXPECT_EQ(purgeLabel(keyed), "Permanently delete Title") << "the key plays no part";
    EXPECT_EQ(moveAllMessage(1), "You can restore this archived item from Trash.");
    EXPECT_EQ(moveAllMessage(3), "You can restore these 3 archived items from Trash.");
}

TEST(WindowRules, TheTaskCreatedCardGoesAboveTheBottomRowsItWouldCover)
{
    const QSize card(300, 80);
    const QRect content(0, 0, 1000, 600);
    const struct
    {
        std::vector<QRect> rows;
        QRect place;
        const char *why;
    } cases[] = {
        {{}, QRect(680, 500, 300, 80), "the corner, 20 in"},
        {{QRect(0, 560, 1000, 40)}, QRect(680, 460, 300, 80), "above a full-width row"},
        {{QRect(0, 400, 600, 200)}, QRect(680, 500, 300, 80), "beside a row it does not meet"},
        {{QRect(0, 590, 1000, 10), QRect(300, 430, 700, 150)}, QRect(680, 330, 300, 80), "above both, lower first"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(quillmere::window::toastGeometry(card, content, c.rows, 20), c.place);
    }
}
