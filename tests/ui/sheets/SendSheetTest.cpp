#include "tests/ui/sheets/SheetHarness.h"
#include "ui/sheets/SendView.h"

#include <QPlainTextEdit>
#include <QPushButton>

using quillmere::sheets::SendView;

namespace quillmere {
namespace {

using namespace test;

json::Value agentOptions(bool needsSetup = false)
{
    return {{"defaultAgent", "codex"},
            {"availableAgents", {"claude-code", "codex", "gemini"}},
            {"agentModels",
             {{{"agent", "gemini"}, {"id", "g-pro"}, {"title", "Gemini Pro"}},
              {{"agent", "codex"}, {"id", "c-fast"}, {"title", "Fast"}}}},
            {"needsSetup", needsSetup},
            {"workingFolder", "/srv/work"}};
}

class SendSheet : public SheetTest
{
protected:
    void stage()
    {
        h.model().stage(ops::stagedMove(task("t1"), WorkStatus::sent), "Polish the export");
        ASSERT_TRUE(h.window().pendingSend());
    }
};

TEST_F(SendSheet, SendsTheChosenAgentAndModelOnTheStagedWrite)
{
    h.handlers["native_agent_options"] = [](const json::Value &) { return data(agentOptions()); };
    h.handlers["get_task"] = [](const json::Value &) { return data({{"task", encode(task("t1"))}}); };
    h.handlers["move_task"] = [](const json::Value &) { return data(nullptr); };
    stage();
    SendView sheet(h.model());
    ASSERT_TRUE(waitUntil([&] { return sheet.options().has_value(); }));
    // The task's project is asked for; the task id itself is never sent.
    EXPECT_EQ(h.lastRequest("native_agent_options").at("input"), (json::Value{{"boardId", "A"}}));
    EXPECT_EQ(sheet.choices().agent, pairwell::PhoneAgent::codex);
    EXPECT_EQ(sheet.modelDropdown()->rows().size(), 2u);
    sheet.chooseModel("c-fast");
    sheet.commentField()->setPlainText(QStringLiteral("  add a retry test \n"));
    click(sheet.sendButton());
    settle(sheet);

    const json::Value input = h.lastRequest("move_task").at("input");
    EXPECT_EQ(input.at("agent"), "codex");
    EXPECT_EQ(input.at("model"), "c-fast");
    EXPECT_EQ(input.at("dispatchComment"), "add a retry test");
    EXPECT_FALSE(h.window().pendingSend());
    EXPECT_FALSE(h.window().sheet());
}

TEST_F(SendSheet, SetupRefusalKeepsTheSendAndOpensAgentSetup)
{
    h.handlers["native_agent_options"] = [](const json::Value &) { return data(agentOptions()); };
    h.handlers["get_task"] = [](const json::Value &) { return data({{"task", encode(task("t1"))}}); };
    h.handlers["move_task"] = [](const json::Value &) { return failure("AGENT_NOT_INSTALLED", "Install Codex."); };
    stage();
    SendView sheet(h.model());
    ASSERT_TRUE(waitUntil([&] { return sheet.options().has_value(); }));
    EXPECT_FALSE(sheet.setupExpanded());
    click(sheet.sendButton());
    settle(sheet);
    EXPECT_EQ(sheet.errorText().toStdString(), "Install Codex.");
    EXPECT_TRUE(sheet.setupExpanded());
    EXPECT_TRUE(h.window().pendingSend());

    // A comment one unit over the limit cannot be sent.
    sheet.commentField()->setPlainText(QString(10001, QLatin1Char('x')));
    EXPECT_FALSE(sheet.sendButton()->isEnabled());

    sheet.requestCancel();
    EXPECT_FALSE(h.window().pendingSend());
    EXPECT_FALSE(h.window().sheet());
}

TEST_F(SendSheet, AReplyMissingAKeyLeavesNothingToSend)
{
    h.handlers["native_agent_options"] = [](const json::Value &) {
        json::Value options = agentOptions();
        options.erase("workingFolder");
        return data(options);
    };
    stage();
    SendView sheet(h.model());
    ASSERT_TRUE(waitUntil([&] { return !sheet.errorText().isEmpty(); }));
    EXPECT_FALSE(sheet.options());
    EXPECT_FALSE(sheet.sendButton()->isEnabled());
    EXPECT_TRUE(sheet.agentDropdown()->isHidden());
}

} // namespace
} // namespace quillmere
