#include "platform/backupschedule/BackupSchedule.h"
#include "tests/support/AppStyle.h"
#include "tests/ui/settings/SettingsHarness.h"
#include "ui/settings/AgentControls.h"
#include "ui/settings/AgentModelCatalogEditor.h"
#include "ui/settings/ConnectionIntroduction.h"
#include "ui/settings/ConnectionSetup.h"
#include "ui/settings/SettingsView.h"
#include "ui/sheets/SendView.h"
#include "ui/sheets/SheetChrome.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>

#include <functional>

using quillmere::settings::AgentControls;
using quillmere::settings::AgentModelCatalogEditor;
using quillmere::settings::ConnectionIntroduction;
using quillmere::settings::ConnectionSetup;
using quillmere::settings::SettingsView;
using quillmere::sheets::ConnectAgentPanel;
using quillmere::sheets::SendView;
using quillmere::theme::Palette;
using quillmere::theme::applyPalette;

namespace quillmere {
namespace {

using namespace test;

// Renders the connection sheets offscreen into the folder
// QUILLMERE_SCREENSHOTS names; otherwise only checks that they lay out.
// `loaded` says when what the sheet loads once shown (the agent controls
// load only then) has arrived.
void shoot(ModelHarness &h, QWidget &sheet, const char *name,
           pairwell::QuillmereTheme theme = pairwell::QuillmereTheme::paper,
           const std::function<bool()> &loaded = {})
{
    applyPalette(&sheet, Palette{.theme = theme});
    sheet.show();
    if (loaded) {
        EXPECT_TRUE(waitUntil(loaded)) << name;
        sheet.adjustSize();
    }
    // What the sheet loads lays it out again.
    h.settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_GT(sheet.height(), 200) << name;
    const QString folder = qEnvironmentVariable("QUILLMERE_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    EXPECT_TRUE(sheet.grab().save(
        QDir(folder).filePath(QStringLiteral("sheet-") + QString::fromUtf8(name) + QStringLiteral(".png"))));
}

TEST(SettingsPictures, ConnectionSheetsLayOut)
{
    useAppStyle();
    ModelHarness h;
    h.snapshot.agentConnectionReady = true;
    h.start();
    h.runRefresh();
    h.handlers["connection_status"] = [](const json::Value &) {
        return data(connectionJson(true, true, "http://127.0.0.1:7311/mcp"));
    };
    h.handlers["agent_setup_fields"] = [](const json::Value &) {
        return data({{{"id", "command"}, {"label", "Command"}, {"value", "/usr/bin/quillmere"}},
                     {{"id", "args"}, {"label", "Arguments"}, {"value", "--mcp-stdio --profile default"}}});
    };
    h.handlers["productivity_skill_status"] = [](const json::Value &input) {
        const bool claude = input.at("agent") == "claude-code";
        return data({{"pathLabel", claude ? "~/.claude/skills" : "~/.agents/skills"},
                     {"present", {{{"id", "quillmere-mcp"}, {"present", claude}}}}});
    };
    FakeDesktop desk;

    auto *setup = new ConnectionSetup(h.model(), false, desk.desktop());
    ConnectAgentPanel panel(h.model(), setup);
    setup->state().setClient(settings::Client::codex);
    shoot(h, panel, "connect-agent");

    ConnectionIntroduction intro(h.model());
    intro.adjustSize();
    shoot(h, intro, "connection-introduction");

    // The send sheet with its setup group open, as the sheet host builds it.
    h.handlers["native_agent_options"] = [](const json::Value &) {
        return data({{"defaultAgent", "codex"},
                     {"availableAgents", {"codex"}},
                     {"agentModels", json::Value::array()},
                     {"needsSetup", true},
                     {"workingFolder", "/home/me/Agent Work"}});
    };
    h.handlers["get_agent_settings"] = [](const json::Value &) {
        return data({{"defaultAgent", "codex"}, {"workingFolder", "/home/me/Agent Work"}, {"permissionMode", "auto"}});
    };
    h.handlers["agent_runtime_status"] = [](const json::Value &) {
        return data({{"claude-code", {{"installed", false}}},
                     {"codex", {{"installed", true}}},
                     {"gemini", {{"installed", false}}}});
    };
    SendView send(h.model());
    auto *controls = new AgentControls(h.model(), true);
    send.setSetupSection(controls);
    ASSERT_TRUE(waitUntil([&] { return send.options().has_value(); }));
    send.adjustSize();
    shoot(h, send, "send-to-agent-setup", pairwell::QuillmereTheme::paper,
          [&] { return controls->state().connection().has_value(); });

    // Settings opens on the task agent's section, always with the picker.
    platform::FakeBackupSchedule schedule;
    SettingsView page(h.model(), {.launcher = &desk.launcher, .revealer = &desk.revealer, .backupSchedule = &schedule});
    shoot(h, page, "settings-agent-controls", pairwell::QuillmereTheme::paper,
          [&] { return page.agentControls()->state().connection().has_value(); });
}

TEST(SettingsPictures, SettingsInEachThemeEveryClientAndTheCatalogEditor)
{
    useAppStyle();
    ModelHarness h;
    h.snapshot.agentConnectionReady = true;
    h.start();
    h.runRefresh();
    h.handlers["connection_status"] = [](const json::Value &) {
        return data(connectionJson(true, true, "http://127.0.0.1:7311/mcp"));
    };
    h.handlers["agent_setup_fields"] = [](const json::Value &) {
        return data({{{"id", "name"}, {"label", "Name"}, {"value", "quillmere"}},
                     {{"id", "command"}, {"label", "Command to launch"}, {"value", "/usr/lib/quillmere/quillmere-service"}},
                     {{"id", "argument-1"}, {"label", "Argument 1"}, {"value", "--mcp-stdio"}}});
    };
    h.handlers["productivity_skill_status"] = [](const json::Value &input) {
        const bool claude = input.at("agent") == "claude-code";
        return data({{"pathLabel", claude ? "~/.claude/skills" : "~/.agents/skills"},
                     {"present", {{{"id", "quillmere-mcp"}, {"present", claude}}}}});
    };
    h.handlers["get_agent_settings"] = [](const json::Value &) {
        return data({{"defaultAgent", "claude-code"}, {"workingFolder", "/home/me/Agent Work"}, {"permissionMode", "auto"}});
    };
    h.handlers["agent_runtime_status"] = [](const json::Value &) {
        return data({{"claude-code", {{"installed", true}}}, {"codex", {{"installed", true}}}, {"gemini", {{"installed", false}}}});
    };
    h.handlers["native_daily_status"] = [](const json::Value &) {
        return data({{"enabled", true}, {"folder", "/home/me/.local/share/Quillmere Native/Daily Backups"},
                     {"usesDefaultFolder", true}, {"lastBackupAt", "2026-12-14T03:00:04Z"}, {"lastError", ""}});
    };
    const json::Value codex{{"agent", "codex"}, {"id", "gpt-5-codex"}, {"title", "GPT-5 Codex"}};
    const json::Value custom{{"agent", "codex"}, {"id", "my-finetune"}, {"title", "My fine-tune"}};
    h.handlers["get_agent_models"] = [&](const json::Value &) {
        return data({{"models", {codex, custom}}, {"defaults", {codex}},
                     {"overrides", {{{"agent", "codex"}, {"id", "my-finetune"}, {"title", "My fine-tune"}, {"hidden", false}}}},
                     {"catalogRevision", 4}});
    };
    FakeDesktop desk;
    const std::pair<pairwell::QuillmereTheme, const char *> themes[] = {
        {pairwell::QuillmereTheme::graphite, "settings-graphite"},
        {pairwell::QuillmereTheme::paper, "settings-warm-paper"},
        {pairwell::QuillmereTheme::light, "settings-native-light"},
    };
    // The main profile's settings, with the desktop's services as the window hands them.
    platform::FakeBackupSchedule schedule;
    for (const auto &[theme, name] : themes) {
        SettingsView page(h.model(),
                          {.launcher = &desk.launcher, .revealer = &desk.revealer, .backupSchedule = &schedule});
        shoot(h, page, name, theme, [&] { return page.agentControls()->state().connection().has_value(); });
    }
    const std::pair<settings::Client, const char *> clients[] = {
        {settings::Client::claudeCode, "connection-setup-claude-code"},
        {settings::Client::codex, "connection-setup-codex"},
        {settings::Client::gemini, "connection-setup-gemini"},
        {settings::Client::claude, "connection-setup-claude-chat"},
    };
    for (const auto &[client, name] : clients) {
        auto *setup = new ConnectionSetup(h.model(), false, desk.desktop());
        ConnectAgentPanel panel(h.model(), setup);
        setup->state().setClient(client);
        shoot(h, panel, name);
    }
    AgentModelCatalogEditor editor(h.model());
    editor.resize(630, 620);
    shoot(h, editor, "agent-models-editor");
    waitUntil([&] { return !editor.isBusy(); });
    shoot(h, editor, "agent-models-editor");
}

} // namespace
} // namespace quillmere
