// The quick capture on a fake service: drafting only with a ready agent,
// the idea as the fallback, the bare key kept for a retry and renewed by
// any edit.

#include "tests/ui/window/WindowTestSupport.h"
#include "ui/dashboard/DashboardCapture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace quillmere;
using namespace quillmere::test;
using quillmere::dashboard::DashboardCapture;

namespace {

const QRegularExpression kBareKey(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

Workspace ready(bool agent)
{
    Workspace w = workspace({test::task("t1", "One")});
    w.agentConnectionReady = agent;
    return w;
}

// A copy: the fake's list grows as requests arrive.
std::optional<json::Value> waitFor(FakeTransport &fake, const std::string &name, std::size_t index = 0)
{
    std::optional<json::Value> found;
    waitUntil([&] {
        std::size_t seen = 0;
        for (const auto &request : fake.held)
            if (request["name"] == name && seen++ == index) {
                found = request;
                return true;
            }
        return false;
    });
    return found;
}

json::Value createdTask()
{
    return json::Value{{"task", encode(test::task("new", "New"))}};
}

void failWith(FakeTransport &fake, const json::Value &request, const char *message)
{
    fake.sendLine({{"id", request["id"]}, {"error", {{"code", "SERVICE_ERROR"}, {"message", message}}}});
}

} // namespace

TEST(DashboardCapture, WithoutAReadyAgentTheIdeaIsSavedAsItIsWithNoNotice)
{
    FakeWorkspace live(ready(false));
    DashboardCapture capture(*live.model, "");
    capture.field()->setText(QStringLiteral("  Fix   the\nlogin  "));
    EXPECT_EQ(capture.addButton()->toolTip(), QStringLiteral("Save your task"));
    const std::string key = capture.requestKey();
    EXPECT_TRUE(kBareKey.match(QString::fromStdString(key)).hasMatch());
    capture.add();
    EXPECT_TRUE(capture.saving());
    EXPECT_TRUE(live.model->window().isQuickAdding());
    const auto create = waitFor(*live.fake, "create_task");
    ASSERT_TRUE(create.has_value());
    EXPECT_EQ(live.fake->count("native_draft_task"), 0u);
    EXPECT_EQ((*create)["input"], (json::Value{{"requestKey", key},
                                               {"boardId", "A"},
                                               {"status", "To do"},
                                               {"priority", "None"},
                                               {"title", "Fix the login"},
                                               {"notes", ""},
                                               {"definitionOfDone", ""},
                                               {"issueType", "Issue"}}));
    live.fake->reply(*create, createdTask());
    ASSERT_TRUE(waitUntil([&] { return !capture.saving(); }));
    EXPECT_FALSE(live.model->window().isQuickAdding());
    EXPECT_TRUE(capture.field()->text().isEmpty());
    EXPECT_NE(capture.requestKey(), key);
    EXPECT_FALSE(capture.feedback());
    EXPECT_TRUE(capture.message()->isHidden());
}

TEST(DashboardCapture, ADraftThatFailsOrIsUnusableFallsBackToTheIdeaWithTheNotice)
{
    const std::vector<std::pair<const char *, std::function<void(FakeTransport &, const json::Value &)>>> answers{
        {"null", [](FakeTransport &fake, const json::Value &r) { fake.reply(r, nullptr); }},
        {"failure", [](FakeTransport &fake, const json::Value &r) { failWith(fake, r, "No agent."); }},
        {"undecodable", [](FakeTransport &fake, const json::Value &r) { fake.reply(r, json::Value{{"title", 3}}); }},
        {"unusable",
         [](FakeTransport &fake, const json::Value &r) {
             fake.reply(r, json::Value{{"title", "T"}, {"notes", "N"}, {"definitionOfDone", ""}, {"priority", "High"}});
         }},
    };
    for (const auto &[name, answer] : answers) {
        SCOPED_TRACE(name);
        FakeWorkspace live(ready(true));
        DashboardCapture capture(*live.model, "B");
        EXPECT_EQ(capture.addButton()->toolTip(), QStringLiteral("Draft with your default task agent"));
        capture.field()->setText(QStringLiteral("write the notes"));
        capture.add();
        const auto draft = waitFor(*live.fake, "native_draft_task");
        ASSERT_TRUE(draft.has_value());
        EXPECT_EQ((*draft)["input"], (json::Value{{"idea", "write the notes"}, {"autoProject", true},
                                                 {"autoPriority", true}}));
        answer(*live.fake, *draft);
        const auto create = waitFor(*live.fake, "create_task");
        ASSERT_TRUE(create.has_value());
        EXPECT_EQ((*create)["input"]["title"], "write the notes");
        EXPECT_EQ((*create)["input"]["boardId"], "B");
        EXPECT_EQ((*create)["input"]["priority"], std::string(name) == "unusable" ? "High" : "None");
        live.fake->reply(*create, createdTask());
        ASSERT_TRUE(waitUntil([&] { return !capture.saving(); }));
        EXPECT_EQ(capture.feedback(), QStringLiteral("Agent drafting was unavailable. Your original idea was saved."));
        EXPECT_FALSE(capture.failed());
        EXPECT_FALSE(capture.message()->isHidden());
    }
}

TEST(DashboardCapture, APickedProjectIsSentToTheDraftAndADraftedOneIsIgnored)
{
    FakeWorkspace live(ready(true));
    DashboardCapture capture(*live.model, "");
    capture.projectPicker()->setSelection(std::string("B"));
    capture.priorityPicker()->setSelection(Priority::low);
    capture.field()->setText(QStringLiteral("plan the launch"));
    capture.add();
    const auto draft = waitFor(*live.fake, "native_draft_task");
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ((*draft)["input"], (json::Value{{"idea", "plan the launch"}, {"autoProject", false},
                                             {"autoPriority", false}, {"boardId", "B"}}));
    live.fake->reply(*draft, json::Value{{"title", "Plan the launch"},
                                         {"notes", "Dates and owners."},
                                         {"definitionOfDone", "A dated plan."},
                                         {"projectId", "A"},
                                         {"newProjectName", "Launch"},
                                         {"priority", "Urgent"}});
    const auto create = waitFor(*live.fake, "create_task");
    ASSERT_TRUE(create.has_value());
    EXPECT_EQ((*create)["input"]["title"], "Plan the launch");
    EXPECT_EQ((*create)["input"]["boardId"], "B");
    EXPECT_EQ((*create)["input"]["priority"], "Low");
    EXPECT_EQ(live.fake->count("capture_task"), 0u);
    live.fake->reply(*create, createdTask());
    ASSERT_TRUE(waitUntil([&] { return !capture.saving(); }));
    EXPECT_FALSE(capture.feedback());
    EXPECT_EQ(capture.projectPicker()->selection(), std::nullopt);
    EXPECT_EQ(capture.priorityPicker()->selection(), std::nullopt);
}

TEST(DashboardCapture, AFailedCreationIsSentAgainUnderItsKeyUntilAnEdit)
{
    FakeWorkspace live(ready(true));
    DashboardCapture capture(*live.model, "");
    capture.field()->setText(QStringLiteral("ship it"));
    const std::string key = capture.requestKey();
    capture.add();
    const auto draft = waitFor(*live.fake, "native_draft_task");
    ASSERT_TRUE(draft.has_value());
    live.fake->reply(*draft, json::Value{{"title", "Ship it"}, {"notes", "N"}, {"definitionOfDone", "D"},
                                         {"newProjectName", "Launch"}});
    const auto first = waitFor(*live.fake, "capture_task");
    ASSERT_TRUE(first.has_value());
    failWith(*live.fake, *first, "The service stopped.");
    ASSERT_TRUE(waitUntil([&] { return !capture.saving(); }));
    EXPECT_TRUE(capture.failed());
    EXPECT_EQ(capture.message()->text(), QStringLiteral("The service stopped."));
    EXPECT_EQ(capture.field()->text(), QStringLiteral("ship it"));
    ASSERT_TRUE(capture.retryDraft());
    EXPECT_EQ(capture.requestKey(), key);

    capture.add();
    const auto second = waitFor(*live.fake, "capture_task", 1);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(live.fake->count("native_draft_task"), 1u);
    json::Value a = (*first)["input"], b = (*second)["input"];
    EXPECT_EQ(a, b);
    EXPECT_EQ(b["requestKey"], key);
    EXPECT_EQ(b["newProjectName"], "Launch");
    failWith(*live.fake, *second, "Still stopped.");
    ASSERT_TRUE(waitUntil([&] { return !capture.saving(); }));

    capture.field()->setText(QStringLiteral("ship it!"));
    EXPECT_NE(capture.requestKey(), key);
    EXPECT_FALSE(capture.retryDraft());
    EXPECT_TRUE(capture.message()->isHidden());
}

TEST(DashboardCapture, TheLimitCountsUtf16UnitsOfTheTrimmedIdea)
{
    FakeWorkspace live(ready(false));
    DashboardCapture capture(*live.model, "");
    const QString pair = QString::fromUtf8("\xF0\x9F\x90\x9B"); // two units
    const QString atLimit = QStringLiteral("  ") + QString(1998, QLatin1Char('x')) + pair + QStringLiteral("\n ");
    capture.field()->setText(atLimit);
    EXPECT_TRUE(capture.addButton()->isEnabled());
    EXPECT_TRUE(capture.message()->isHidden());
    capture.field()->setText(atLimit.trimmed() + QLatin1Char('y'));
    EXPECT_FALSE(capture.addButton()->isEnabled());
    EXPECT_EQ(capture.message()->text(), QStringLiteral("Keep your idea to 2,000 characters."));
    capture.add();
    capture.field()->setText(QStringLiteral(" \n  "));
    EXPECT_FALSE(capture.addButton()->isEnabled());
    capture.add();
    ASSERT_TRUE(processEventsPast());
    EXPECT_TRUE(live.fake->held.empty());
}

TEST(DashboardCapture, TheProjectPickFollowsTheScopeAndTheBoards)
{
    Workspace snapshot = ready(false);
    FakeWorkspace live(snapshot);
    DashboardCapture capture(*live.model, "");
    capture.projectPicker()->setSelection(std::string("B"));
    capture.setScope("A");
    EXPECT_EQ(capture.projectPicker()->selection(), std::nullopt);
    EXPECT_EQ(capture.project(), "A");

    capture.projectPicker()->setSelection(std::string("B"));
    capture.field()->setText(QStringLiteral("x"));
    const std::string key = capture.requestKey();
    snapshot.boards.pop_back();
    snapshot.revision = 2;
    live.fake->snapshot = snapshot;
    live.model->store().scheduleRefresh();
    ASSERT_TRUE(waitUntil([&] { return !capture.projectPicker()->selection(); }));
    EXPECT_NE(capture.requestKey(), key);

    snapshot.boards.clear();
    snapshot.revision = 3;
    live.fake->snapshot = snapshot;
    live.model->store().scheduleRefresh();
    ASSERT_TRUE(waitUntil([&] { return !capture.project(); }));
    EXPECT_FALSE(capture.addButton()->isEnabled());
}
