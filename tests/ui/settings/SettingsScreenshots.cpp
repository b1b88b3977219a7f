#include "tests/ui/settings/SettingsHarness.h"
#include "ui/settings/ConnectionIntroduction.h"
#include "ui/settings/ConnectionSetup.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/theme/QuillmereStyle.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>

namespace quillmere {
namespace {

using namespace test;

// Renders the connection sheets offscreen into the folder
// QUILLMERE_SCREENSHOTS names; otherwise only checks that they lay out.
void shoot(QWidget &sheet, const char *name)
{
    applyPalette(&sheet, Palette{.theme = pairwell::QuillmereTheme::paper});
    sheet.show();
    waitUntil([] { return false; }, 60);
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
    if (!dynamic_cast<QuillmereStyle *>(QApplication::style()))
        QApplication::setStyle(new QuillmereStyle);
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
    shoot(panel, "connect-agent");

    ConnectionIntroduction intro(h.model());
    intro.adjustSize();
    shoot(intro, "connection-introduction");
}

} // namespace
} // namespace quillmere
