#include "tests/ui/settings/SettingsHarness.h"
#include "ui/settings/AgentControls.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsView.h"
#include "ui/sheets/SendView.h"
#include "ui/theme/AgentBrandLabel.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/FittingScrollView.h"
#include "ui/theme/GlassToggle.h"
#include "ui/window/SheetHost.h"

#include <QAbstractButton>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using quillmere::settings::AgentControls;
using quillmere::settings::SettingsView;
using quillmere::sheets::SendView;
using quillmere::theme::AgentBrandLabel;
using quillmere::theme::FittingScrollView;
using quillmere::window::SheetHost;

namespace quillmere {
namespace {

using namespace test;

class AgentControlsView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.start();
        answer("codex", "/work", {{"codex", true}, {"gemini", false}});
        h.handlers["connection_status"] = [](const json::Value &) {
            return data(connectionJson(true, true, std::nullopt, "Port 7311 is in use."));
        };
        h.handlers["set_agent_settings"] = [](const json::Value &) { return data(json::Value::object()); };
        EXPECT_FALSE(run(h.store().refresh())) << "a ready snapshot";
    }

    void answer(std::string agent, std::string folder, std::vector<std::pair<std::string, bool>> installed)
    {
        h.handlers["get_agent_settings"] = [agent, folder](const json::Value &) {
            return data({{"defaultAgent", agent}, {"workingFolder", folder}, {"permissionMode", "full-access"}});
        };
        h.handlers["agent_runtime_status"] = [installed](const json::Value &) {
            json::Value out = json::Value::object();
            for (const auto &[name, is] : installed)
                out[name] = {{"installed", is}};
            return data(out);
        };
    }

    // A section shown on its own, its first load answered.
    std::unique_ptr<AgentControls> shown(bool settingUpSend)
    {
        auto controls = std::make_unique<AgentControls>(h.model(), settingUpSend, desk.desktop().chooseFolder);
        controls->resize(560, 600);
        controls->show();
        EXPECT_TRUE(waitUntil([&] { return controls->state().connection().has_value(); }));
        return controls;
    }

    void settle(AgentControls &controls)
    {
        EXPECT_TRUE(waitUntil([&] { return !controls.state().busy(); }));
        h.settle();
    }

    ModelHarness h;
    FakeDesktop desk;
};

TEST_F(AgentControlsView, TheSendFormShowsTheOnlyInstalledAgentSettingsThePicker)
{
    answer("gemini", "/work", {{"codex", true}, {"gemini", false}});
    auto settings = shown(false);
    EXPECT_FALSE(settings->singleAgentRow()->isVisible());
    EXPECT_TRUE(settings->agentPickerRow()->isVisible());
    EXPECT_EQ(settings->agentDropdown()->selection(), Agent::gemini);
    EXPECT_TRUE(settings->installLink()->isVisible());
    EXPECT_EQ(settings->installLink()->text(), QStringLiteral("Install Gemini"));
    EXPECT_TRUE(settings->geminiNote()->isVisible());
    // It names the command the service starts for Gemini.
    EXPECT_TRUE(settings->geminiNote()->text().startsWith(
        QStringLiteral("Gemini runs through Google\u2019s Gemini CLI (gemini --acp) with your Google sign-in. ")))
        << settings->geminiNote()->text().toStdString();
    EXPECT_EQ(settings->permissionExplanation()->text(),
              QStringLiteral("The agent can act outside the working folder without asking for approval."));
    EXPECT_TRUE(settings->connectionError()->isVisible());
    EXPECT_FALSE(settings->spinner()->isVisible());

    auto send = shown(true);
    EXPECT_TRUE(send->singleAgentRow()->isVisible());
    EXPECT_FALSE(send->agentPickerRow()->isVisible());
    EXPECT_EQ(send->singleAgentRow()->findChild<AgentBrandLabel *>()->text(), QStringLiteral("Codex"));
    EXPECT_FALSE(send->installLink()->isVisible());
    EXPECT_FALSE(send->geminiNote()->isVisible());

    // The link names each agent reported missing, and only those.
    const struct
    {
        const char *agent;
        std::vector<std::pair<std::string, bool>> installed;
        const char *link; // none: hidden
    } cases[] = {
        {"claude-code", {{"claude-code", false}}, "Install Claude"},
        {"codex", {{"codex", false}}, "Install Codex"},
        {"codex", {{"gemini", false}}, nullptr},
        {"codex", {{"codex", true}}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.agent);
        answer(c.agent, "", c.installed);
        EXPECT_FALSE(run(settings->state().load()));
        EXPECT_EQ(settings->installLink()->isVisible(), c.link != nullptr);
        if (c.link) {
            EXPECT_EQ(settings->installLink()->text(), QString::fromUtf8(c.link));
        }
    }
}

// Claude Code refuses full access to root: while Quillmere runs as root the
// section says so under the mode's explanation, whichever agent is chosen.
TEST_F(AgentControlsView, FullAccessAsRootSaysClaudeCodeRefusesIt)
{
    auto controls = shown(false);
    const struct
    {
        bool asRoot;
        const char *mode;
        bool note;
    } cases[] = {{true, "full-access", true}, {false, "full-access", false}, {true, "manual", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.asRoot ? " as root" : ""));
        h.handlers["get_agent_settings"] = [c](const json::Value &) {
            return data({{"defaultAgent", "codex"}, {"workingFolder", "/work"}, {"permissionMode", c.mode}});
        };
        controls->state().setRunsAsRoot(c.asRoot);
        EXPECT_FALSE(run(controls->state().load()));
        EXPECT_EQ(controls->rootFullAccessNote()->isVisible(), c.note);
        EXPECT_EQ(controls->rootFullAccessNote()->text(),
                  QStringLiteral("Quillmere runs as root, and Claude Code refuses full access to root: a full-access "
                                 "run of Claude Code fails at once."));
    }
}

TEST_F(AgentControlsView, NullSettingsKeepTheSpinnerAlone)
{
    h.handlers["get_agent_settings"] = [](const json::Value &) { return data(nullptr); };
    auto controls = shown(false);
    EXPECT_TRUE(controls->spinner()->isVisible());
    EXPECT_FALSE(controls->agentGroup()->isVisible());
    EXPECT_FALSE(controls->connectionToggle()->isVisible());
    EXPECT_FALSE(controls->errorLine()->isVisible());
}

TEST_F(AgentControlsView, PickingTheSelectedAgentWritesAgainAndClearEmptiesTheFolder)
{
    auto controls = shown(false);
    QTest::mouseClick(controls->agentDropdown(), Qt::LeftButton);
    ASSERT_TRUE(controls->agentDropdown()->popup());
    QTest::keyClick(controls->agentDropdown()->popup(), Qt::Key_Return);
    settle(*controls);
    json::Value input = h.lastRequest("set_agent_settings").at("input");
    input.erase("requestKey");
    EXPECT_EQ(input,
              (json::Value{{"defaultAgent", "codex"}, {"workingFolder", "/work"}, {"permissionMode", "full-access"}}));

    EXPECT_EQ(controls->folderLabel()->label()->text(), QStringLiteral("/work"));
    ASSERT_TRUE(controls->clearFolderButton()->isVisible());
    QTest::mouseClick(controls->clearFolderButton(), Qt::LeftButton);
    settle(*controls);
    EXPECT_EQ(h.requests("set_agent_settings").size(), 2u);
    EXPECT_EQ(h.lastRequest("set_agent_settings").at("input").at("workingFolder"), "");
    EXPECT_EQ(h.lastRequest("set_agent_settings").at("input").at("defaultAgent"), "codex");
    EXPECT_EQ(controls->folderLabel()->label()->text(), QStringLiteral("No working folder selected"));
    EXPECT_FALSE(controls->clearFolderButton()->isVisible());
}

TEST_F(AgentControlsView, NotReadyDisablesThePickersButNotTheSwitch)
{
    h.snapshot.agentConnectionReady = std::nullopt;
    EXPECT_FALSE(run(h.store().refresh()));
    auto controls = shown(false);
    for (QWidget *part :
         std::initializer_list<QWidget *>{controls->agentDropdown(), controls->permissionDropdown(),
                                          controls->chooseFolderButton(), controls->clearFolderButton()})
        EXPECT_FALSE(part->isEnabled()) << part->objectName().toStdString();
    EXPECT_TRUE(controls->connectionToggle()->isEnabled());

    // The write waits for its reply; everything waits with it.
    QTest::mouseClick(controls->connectionToggle(), Qt::LeftButton);
    EXPECT_EQ(h.lastRequest("set_connection").at("input"), (json::Value{{"enabled", false}}));
    EXPECT_FALSE(controls->connectionToggle()->isEnabled());
    EXPECT_TRUE(controls->connectionToggle()->isChecked()) << "the switch waits for a reply";
    h.handlers["connection_status"] = [](const json::Value &) { return data(connectionJson(false, false)); };
    h.reply("set_connection", data(connectionJson(false, false)));
    settle(*controls);
    EXPECT_TRUE(controls->connectionToggle()->isEnabled());
    EXPECT_FALSE(controls->connectionToggle()->isChecked());
    EXPECT_FALSE(controls->connectionError()->isVisible());

    h.snapshot.agentConnectionReady = true;
    h.snapshot.revision += 1;
    EXPECT_FALSE(run(h.store().refresh()));
    EXPECT_TRUE(controls->chooseFolderButton()->isEnabled());
}

TEST_F(AgentControlsView, BothSheetsHostTheSection)
{
    QWidget window;
    window.resize(1400, 1200);
    window.show();
    SheetHost host(h.model(), &window);
    h.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings));
    host.follow();
    auto *settings = qobject_cast<SettingsView *>(host.content());
    ASSERT_TRUE(settings);
    ASSERT_TRUE(settings->agentControls());
    EXPECT_FALSE(settings->agentControls()->state().settingUpSend());
    EXPECT_TRUE(waitUntil([&] { return settings->agentControls()->state().connection().has_value(); }));

    h.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::send));
    host.follow();
    auto *send = qobject_cast<SendView *>(host.content());
    ASSERT_TRUE(send);
    auto *section = qobject_cast<AgentControls *>(send->setupSection());
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->state().settingUpSend());
    EXPECT_FALSE(section->isVisible()) << "the group starts collapsed";
    const std::size_t loads = h.requests("get_agent_settings").size();
    auto *expand = send->findChild<QAbstractButton *>(QStringLiteral("agentSetupToggle"));
    ASSERT_TRUE(expand);
    expand->click();
    EXPECT_TRUE(section->isVisible());
    EXPECT_TRUE(waitUntil([&] { return section->state().connection().has_value(); }));
    EXPECT_EQ(h.requests("get_agent_settings").size(), loads + 1) << "expanding the group loads the section";
    // What loads after the sheet opened grows its card instead of being squeezed into it.
    EXPECT_TRUE(
        waitUntil([&] { return send->height() >= FittingScrollView::preferredSize(send, send->width()).height(); }));
    host.reject();
}

} // namespace
} // namespace quillmere
