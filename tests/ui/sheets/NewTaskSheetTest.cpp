#include "tests/ui/sheets/SheetHarness.h"
#include "platform/ondevice/LocalServerModel.h"
#include "tests/support/FakeModelServer.h"
#include "ui/sheets/NewTaskView.h"
#include "ui/sheets/logic/TaskDrafting.h"
#include "ui/theme/GlassToggle.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <qcoro/qcorosignal.h>

using quillmere::sheets::NewTaskView;

namespace quillmere {
namespace {

using namespace test;

// Drafting that answers when the test opens the gate.
class FakeDrafting : public QObject, public sheets::TaskDrafting
{
    Q_OBJECT

public:
    std::optional<std::string> reason;
    sheets::SuggestedTaskDetails details{
        .title = "T", .notes = "Drafted notes", .definitionOfDone = "Drafted done", .projectName = std::nullopt};
    std::string plan = "# Drafted plan\n";
    std::vector<std::string> contexts;

    std::optional<std::string> unavailableReason() const override { return reason; }
    QCoro::Task<sheets::SuggestedTaskDetails> expand(std::string, std::optional<std::vector<std::string>>) override
    {
        co_await qCoro(this, &FakeDrafting::opened);
        co_return details;
    }
    QCoro::Task<std::string> revisePlan(std::string, std::string, std::string context) override
    {
        contexts.push_back(std::move(context));
        co_return plan;
    }

signals:
    void opened();
};

class NewTaskSheet : public SheetTest
{
protected:
    void setConnectionReady(bool ready)
    {
        h.snapshot.agentConnectionReady = ready;
        h.store().scheduleRefresh();
        h.runRefresh();
    }

    void type(NewTaskView &sheet, const QString &text) { sheet.descriptionField()->setPlainText(text); }

    FakeDrafting drafting;
};

TEST_F(NewTaskSheet, CreatesWithTheJoinedTitleAndCloses)
{
    drafting.reason = "unavailable";
    h.handlers["create_task"] = [](const json::Value &) { return data({{"task", encode(task("new"))}}); };
    h.window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::Task{.status = WorkStatus::todo}});
    NewTaskView sheet(h.model(), WorkStatus::todo, "A", drafting);
    type(sheet, QStringLiteral("  fix the bug \n\n in sync  please: write a plan for login"));
    EXPECT_EQ(sheet.displayedIssueType(), pairwell::IssueType::bug);
    click(sheet.createButton());
    settle(sheet);

    const json::Value input = h.lastRequest("create_task").at("input");
    EXPECT_EQ(input.at("title"), "fix the bug in sync  please: write a plan for login");
    EXPECT_EQ(input.at("boardId"), "A");
    EXPECT_EQ(input.at("status"), "To do");
    EXPECT_EQ(input.at("issueType"), "Bug");
    EXPECT_EQ(input.at("notes"), "");
    // Asked for in the text; without the on-device model, the starter plan.
    EXPECT_EQ(input.at("planMarkdown"),
              sheets::starterPlan("fix the bug in sync  please: write a plan for login", "", ""));
    const std::string key = keyOf(h.lastRequest("create_task"));
    EXPECT_EQ(key.rfind("mac:", 0), 0u);
    EXPECT_EQ(QString::fromStdString(key.substr(4)).toUpper().toStdString(), key.substr(4));
    EXPECT_FALSE(h.window().sheet());
}

TEST_F(NewTaskSheet, AgentSetupRefusalWithNothingToStageKeepsTheText)
{
    setConnectionReady(false);
    h.handlers["create_task"] = [](const json::Value &) {
        return failure("AGENT_SETUP_REQUIRED", "Set up an agent before creating this task.");
    };
    h.window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::Task{.status = WorkStatus::todo}});
    NewTaskView sheet(h.model(), WorkStatus::todo, "A", drafting);
    type(sheet, QStringLiteral("Ship the export"));
    click(sheet.createButton());
    settle(sheet);

    EXPECT_EQ(sheet.errorText().toStdString(), "Set up an agent before creating this task.");
    EXPECT_EQ(sheet.descriptionField()->toPlainText().toStdString(), "Ship the export");
    ASSERT_TRUE(h.window().sheet());
    EXPECT_EQ(h.window().sheet()->id(), "task");
    EXPECT_FALSE(h.window().pendingSend());
    EXPECT_TRUE(sheet.createButton()->isEnabled());
}

TEST_F(NewTaskSheet, AgentSetupRefusalStagesTheSameRequest)
{
    h.handlers["create_task"] = [](const json::Value &) { return failure("AGENT_NOT_INSTALLED", "Install codex."); };
    h.window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::Task{.status = WorkStatus::todo}});
    NewTaskView sheet(h.model(), WorkStatus::todo, "A", drafting);
    type(sheet, QStringLiteral("Ship the export"));
    click(sheet.createButton());
    settle(sheet);

    ASSERT_TRUE(h.window().pendingSend());
    const ops::Mutate staged = ops::sendStaged(h.window().pendingSend()->send);
    EXPECT_EQ(staged.name, "create_task");
    EXPECT_EQ(staged.input.at("requestKey"), keyOf(h.lastRequest("create_task")));
    EXPECT_EQ(h.window().sheet()->id(), "send");
    EXPECT_TRUE(sheet.errorText().isEmpty());
}

TEST_F(NewTaskSheet, SentToAgentStagesOrSaysTheConnectionIsDown)
{
    {
        NewTaskView sheet(h.model(), WorkStatus::sent, "B", drafting);
        EXPECT_EQ(sheet.createButton()->text(), "Create and send");
        type(sheet, QStringLiteral("Review the parser"));
        click(sheet.createButton());
        settle(sheet);
        ASSERT_TRUE(h.window().pendingSend());
        const json::Value input = ops::sendStaged(h.window().pendingSend()->send).input;
        EXPECT_EQ(input.at("status"), "Sent to agent");
        EXPECT_EQ(input.at("requestKey").get<std::string>().rfind("mac:", 0), 0u);
        EXPECT_EQ(h.window().sheet()->id(), "send");
        EXPECT_TRUE(h.requests("create_task").empty());
    }
    h.window().setPendingSend(std::nullopt);
    setConnectionReady(false);
    NewTaskView sheet(h.model(), WorkStatus::sent, "B", drafting);
    type(sheet, QStringLiteral("Review the parser"));
    click(sheet.createButton());
    settle(sheet);
    EXPECT_EQ(sheet.errorText().toStdString(), "Connect MCP in Settings on your computer to use agents.");
    EXPECT_FALSE(h.window().pendingSend());
}

TEST_F(NewTaskSheet, PickedIssueTypeOutlivesTheDescription)
{
    NewTaskView sheet(h.model(), WorkStatus::todo, "A", drafting);
    type(sheet, QStringLiteral("Bug: crash on launch"));
    EXPECT_EQ(sheet.displayedIssueType(), pairwell::IssueType::bug);
    EXPECT_EQ(sheet.issueTypeDropdown()->selection(), pairwell::IssueType::bug);
    sheet.issueTypeDropdown()->setSelection(pairwell::IssueType::issue);
    type(sheet, QStringLiteral("Bug: crash on launch, again"));
    EXPECT_EQ(sheet.displayedIssueType(), pairwell::IssueType::issue);

    // No project, an empty title or a long one cannot be saved.
    type(sheet, QString(501, QLatin1Char('x')));
    EXPECT_FALSE(sheet.createButton()->isEnabled());
    EXPECT_FALSE(sheet.limitMessage().isEmpty());
    type(sheet, QString(500, QLatin1Char('x')));
    EXPECT_TRUE(sheet.createButton()->isEnabled());
    EXPECT_TRUE(sheet.limitMessage().isEmpty());
    NewTaskView noProject(h.model(), WorkStatus::todo, std::nullopt, drafting);
    type(noProject, QStringLiteral("Anything"));
    EXPECT_FALSE(noProject.createButton()->isEnabled());
}

TEST_F(NewTaskSheet, DraftFillsOnlyEmptyFieldsAndACancelledDraftNothing)
{
    NewTaskView sheet(h.model(), WorkStatus::todo, "A", drafting);
    type(sheet, QStringLiteral("Tidy the settings"));
    sheet.notesField()->setPlainText(QStringLiteral("Mine"));
    click(sheet.draftButton());
    EXPECT_TRUE(sheet.isDrafting());
    EXPECT_FALSE(sheet.createButton()->isEnabled());
    emit drafting.opened();
    EXPECT_TRUE(waitUntil([&] { return !sheet.isDrafting(); }));
    EXPECT_EQ(sheet.notesField()->toPlainText(), "Mine");
    EXPECT_EQ(sheet.definitionOfDoneField()->toPlainText(), "Drafted done");
    EXPECT_TRUE(sheet.detailsExpanded());
    EXPECT_FALSE(sheet.draftButton()->isEnabled()) << "both fields are filled";

    auto second = std::make_unique<NewTaskView>(h.model(), WorkStatus::todo, "A", drafting);
    type(*second, QStringLiteral("Another"));
    click(second->draftButton());
    second.reset(); // the sheet goes away while drafting
    emit drafting.opened();
    drain(); // the late answer finds no sheet, and nothing breaks
}

TEST_F(NewTaskSheet, PlanIsDraftedWhenTheModelCanRun)
{
    h.handlers["create_task"] = [](const json::Value &) { return data({{"task", encode(task("new"))}}); };
    NewTaskView sheet(h.model(), WorkStatus::todo, "A", drafting);
    type(sheet, QStringLiteral("Tidy up"));
    sheet.planToggle()->setChecked(true);
    sheet.definitionOfDoneField()->setPlainText(QStringLiteral("Done when tidy"));
    click(sheet.createButton());
    settle(sheet);
    EXPECT_EQ(h.lastRequest("create_task").at("input").at("planMarkdown"), "# Drafted plan\n");
    ASSERT_EQ(drafting.contexts.size(), 1u);
    EXPECT_EQ(drafting.contexts[0], "Tidy up\n\nDefinition of done: Done when tidy");
}

TEST_F(NewTaskSheet, DraftWithTheLocalModelServerFillsTheDetails)
{
    FakeModelServer server;
    ondevice::LocalServerModel model(server.base(), std::nullopt);
    QSignalSpy probed(&model, &ondevice::LocalServerModel::probed);
    ASSERT_TRUE(probed.wait(10000));
    auto *onDevice = new sheets::OnDeviceDrafting(model);
    NewTaskView sheet(h.model(), WorkStatus::todo, "A", *onDevice);
    onDevice->setParent(&sheet);
    sheet.show();
    type(sheet, QStringLiteral("Quote CSV names"));
    server.answer(json::Value{{"title", "Quote CSV names"},
                              {"summary", "Names with commas break the export."},
                              {"steps", {"Quote each field"}},
                              {"checks", {"A name with a comma survives"}},
                              {"projectName", nullptr}});
    click(sheet.draftButton());
    ASSERT_TRUE(waitUntil([&] { return !sheet.isDrafting(); }));
    EXPECT_EQ(sheet.notesField()->toPlainText(), "Names with commas break the export.\n\nSteps\n1. Quote each field");
    EXPECT_EQ(sheet.definitionOfDoneField()->toPlainText(), "• A name with a comma survives");

    // A second draft that the model answers off its schema says so and changes nothing.
    sheet.notesField()->clear();
    server.answerContent("Sure! Notes: quote it.");
    click(sheet.draftButton());
    ASSERT_TRUE(waitUntil([&] { return !sheet.isDrafting(); }));
    EXPECT_EQ(sheet.draftErrorText().toStdString(), sheets::kDraftFailed);
    EXPECT_TRUE(sheet.notesField()->toPlainText().isEmpty());

    // Closing the sheet stops a draft that is still running.
    server.answerRaw(200, {}, /*held=*/true);
    click(sheet.draftButton());
    ASSERT_TRUE(waitUntil([&] { return server.waiting() == 1; }));
    sheet.hide();
    EXPECT_TRUE(waitUntil([&] { return server.abandoned() == 1; }));
}

} // namespace
} // namespace quillmere

#include "NewTaskSheetTest.moc"
