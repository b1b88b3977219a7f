#include "platform/backupschedule/BackupSchedule.h"
#include "tests/ui/settings/SettingsHarness.h"
#include "ui/settings/AgentSkillSection.h"
#include "ui/settings/ConnectionIntroduction.h"
#include "ui/settings/ConnectionSetup.h"
#include "ui/settings/DailyBackupView.h"
#include "ui/settings/SettingsView.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/FakeSystemAppearance.h"
#include "ui/theme/GlassToggle.h"
#include "ui/window/MainWindow.h"
#include "ui/window/SheetHost.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using quillmere::settings::AgentSkillSection;
using quillmere::settings::Client;
using quillmere::settings::ConnectionIntroduction;
using quillmere::settings::ConnectionSetup;
using quillmere::settings::DailyBackupView;
using quillmere::settings::SettingsView;
using quillmere::sheets::ConnectAgentPanel;
using quillmere::window::SheetHost;

namespace quillmere {
namespace {

using namespace test;
using settings::Client;

json::Value codexFields()
{
    return data({{{"id", "command"}, {"label", "Command"}, {"value", "/usr/lib/quillmere/helpers/quillmere-service"}},
                 {{"id", "args"},
                  {"label", "Arguments"},
                  {"value", "--mcp --profile \"/home/me/.local/share/Quillmere Native\" --transport stdio"}}});
}

json::Value skillStatus(const json::Value &input)
{
    const std::string agent = input.at("agent").get<std::string>();
    return data({{"pathLabel", agent == "claude-code" ? "~/.claude/skills" : "~/.agents/skills"},
                 {"present", {{{"id", "quillmere-mcp"}, {"present", agent == "claude-code"}}}}});
}

// The `View` that shows in `window`: a sheet put away may linger until
// deleted.
template <class View> View *shownIn(QWidget &window)
{
    for (View *view : window.findChildren<View *>())
        if (view->isVisible())
            return view;
    return nullptr;
}

class ConnectionViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.start();
        h.handlers["agent_setup_fields"] = [](const json::Value &) { return codexFields(); };
        h.handlers["productivity_skill_status"] = skillStatus;
    }

    void answerRunning()
    {
        h.handlers["connection_status"] = [](const json::Value &) {
            return data(connectionJson(true, true, "http://127.0.0.1:7311/mcp"));
        };
    }

    // A setup shown on its own, its first load answered.
    std::unique_ptr<ConnectionSetup> shownSetup(bool showsTitle = false)
    {
        auto setup = std::make_unique<ConnectionSetup>(h.model(), showsTitle, desk.desktop());
        setup->resize(560, 900);
        setup->show();
        EXPECT_TRUE(waitUntil([&] { return setup->state().connection().has_value(); }));
        h.settle();
        return setup;
    }

    ModelHarness h;
    FakeDesktop desk;
};

TEST_F(ConnectionViews, ANullSwitchReplyShowsProgressUntilTheReloadAnswers)
{
    h.handlers["connection_status"] = [](const json::Value &) { return data(connectionJson(false, false)); };
    QSignalSpy connectionChanged(&h.store(), &WorkspaceStore::connectionChanged);
    auto setup = shownSetup();
    EXPECT_FALSE(setup->progress()->isVisible());
    EXPECT_FALSE(setup->runningBlock()->isVisible());
    EXPECT_FALSE(setup->testButton()->isEnabled());

    h.handlers.erase("connection_status");
    h.handlers["set_connection"] = [](const json::Value &) { return data(nullptr); };
    QTest::mouseClick(setup->enableToggle(), Qt::LeftButton);
    EXPECT_FALSE(setup->enableToggle()->isChecked()) << "the switch waits for a reply";
    ASSERT_TRUE(waitUntil([&] { return h.unanswered("connection_status") == 1; }));
    EXPECT_TRUE(setup->progress()->isVisible());
    EXPECT_FALSE(setup->enableToggle()->isVisible());

    h.reply("connection_status", data(connectionJson(true, true)));
    ASSERT_TRUE(waitUntil([&] { return setup->runningBlock()->isVisible(); }));
    EXPECT_FALSE(setup->progress()->isVisible());
    EXPECT_TRUE(setup->enableToggle()->isChecked());
    EXPECT_EQ(connectionChanged.count(), 1);
}

TEST_F(ConnectionViews, TheRunningViewShowsEachClientsInstructions)
{
    answerRunning();
    auto setup = shownSetup();
    EXPECT_FALSE(setup->findChild<QWidget *>(QStringLiteral("connectionHeading")));
    EXPECT_FALSE(setup->advanced()->isVisible()) << "the advanced group starts closed";
    EXPECT_TRUE(setup->instructions(Client::claudeCode)->isVisible());
    EXPECT_TRUE(setup->clientButton(Client::claudeCode)->isChecked());

    QTest::mouseClick(setup->clientButton(Client::codex), Qt::LeftButton);
    EXPECT_TRUE(setup->instructions(Client::codex)->isVisible());
    EXPECT_FALSE(setup->instructions(Client::claudeCode)->isVisible());
    EXPECT_TRUE(setup->clientButton(Client::codex)->isChecked());
    EXPECT_FALSE(setup->clientButton(Client::claudeCode)->isChecked());
    EXPECT_EQ(setup->terminalDropdown()->selection(), Client::claudeCode) << "the dropdown keeps its own client";

    QWidget *args = setup->fieldRow("args");
    ASSERT_TRUE(args);
    auto *copy = args->findChild<QPushButton *>(QStringLiteral("fieldCopy"));
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("Copy Arguments"));
    auto *value = args->findChild<QLabel *>(QStringLiteral("fieldValue"));
    EXPECT_TRUE(value->text().contains(QChar(0x2026))) << "a long value is shortened on one line";
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(desk.copied.back(),
              QStringLiteral("--mcp --profile \"/home/me/.local/share/Quillmere Native\" --transport stdio"));
    EXPECT_EQ(setup->noteLine()->text(), QStringLiteral("Copied Arguments."));

    QTest::mouseClick(setup->advancedToggle(), Qt::LeftButton);
    EXPECT_TRUE(setup->advanced()->isVisible());
    EXPECT_EQ(setup->terminalDropdown()->choices(),
              (std::vector<Client>{Client::claudeCode, Client::codex, Client::gemini}));
}

// Linux has no desktop application of Claude's or Codex's own: the steps say
// what to do in a terminal, and a button to open one shows only where a
// community package installed it.
TEST_F(ConnectionViews, OpenButtonsShowOnlyWhereTheirApplicationIsInstalled)
{
    answerRunning();
    const auto openButton = [](QWidget *page, const QString &title) -> QPushButton * {
        for (QPushButton *b : page->findChildren<QPushButton *>())
            if (b->text() == title)
                return b;
        return nullptr;
    };
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed" : "not installed");
        desk.launcher.outcomes.clear();
        desk.launcher.opened.clear();
        if (installed)
            for (const char *id : {"com.anthropic.claudefordesktop", "com.openai.codex"})
                desk.launcher.outcomes[QString::fromLatin1(id)] = {.kind = platform::LaunchOutcome::Kind::opened,
                                                                   .description = {}};
        auto setup = shownSetup();
        QWidget *claudeCode = setup->instructions(Client::claudeCode);
        QStringList steps;
        for (QLabel *label : claudeCode->findChildren<QLabel *>())
            steps << label->text();
        EXPECT_TRUE(steps.contains(QStringLiteral("2. Run claude in that folder from a terminal. Approve the "
                                                  "project\u2019s Quillmere connection when prompted.")));
        for (const auto &[client, title] :
             {std::pair{Client::claudeCode, "Open Claude"}, std::pair{Client::claude, "Open Claude"},
              std::pair{Client::codex, "Open Codex"}}) {
            QTest::mouseClick(setup->clientButton(client), Qt::LeftButton);
            QPushButton *open = openButton(setup->instructions(client), QString::fromLatin1(title));
            ASSERT_TRUE(open);
            EXPECT_EQ(open->isVisible(), installed) << title;
            if (installed)
                QTest::mouseClick(open, Qt::LeftButton);
        }
        const std::vector<QString> opened{"com.anthropic.claudefordesktop", "com.anthropic.claudefordesktop",
                                          "com.openai.codex"};
        EXPECT_EQ(desk.launcher.opened, installed ? opened : std::vector<QString>{});
    }
}

TEST_F(ConnectionViews, EverythingWaitsWhileAnActionRuns)
{
    answerRunning();
    auto setup = shownSetup();
    ASSERT_TRUE(waitUntil([&] { return setup->skillSection() && setup->skillSection()->line("codex"); }));
    setup->state().testConnection(); // unanswered: stays busy
    EXPECT_TRUE(setup->state().busy());
    for (QWidget *part : std::initializer_list<QWidget *>{
             setup->enableToggle(), setup->clientButton(Client::gemini), setup->terminalDropdown(),
             setup->skillSection()->showInFilesButton(),
             setup->skillSection()->line("codex")->findChild<QPushButton *>(QStringLiteral("skillInstall"))})
        EXPECT_FALSE(part->isEnabled()) << part->objectName().toStdString();
    h.reply("native_test_connection", data(nullptr));
    ASSERT_TRUE(waitUntil([&] { return !setup->state().busy(); }));
    EXPECT_TRUE(setup->clientButton(Client::gemini)->isEnabled());
    EXPECT_TRUE(setup->testResultLine()->isVisible());
}

TEST_F(ConnectionViews, TheKeyResetAndAReplacementAreConfirmedFirst)
{
    answerRunning();
    auto setup = shownSetup();
    QTest::mouseClick(setup->advancedToggle(), Qt::LeftButton);
    QTest::mouseClick(setup->findChild<QPushButton *>(QStringLiteral("resetConnectionKey")), Qt::LeftButton);
    ASSERT_TRUE(setup->resetAlert());
    EXPECT_EQ(setup->resetAlert()->informativeText(),
              QStringLiteral("This revokes the old direct HTTP key and all task agent connections."));
    h.handlers["reset_connection_key"] = [](const json::Value &) { return data(connectionJson(true, true)); };
    const auto buttonOf = [](QMessageBox *alert, const QString &text) {
        for (QAbstractButton *b : alert->buttons())
            if (b->text() == text)
                return b;
        return static_cast<QAbstractButton *>(nullptr);
    };
    buttonOf(setup->resetAlert(), QStringLiteral("Reset key"))->click();
    ASSERT_TRUE(waitUntil([&] { return setup->state().note().has_value(); }));
    EXPECT_EQ(h.requests("reset_connection_key").size(), 1u);
    EXPECT_FALSE(setup->state().confirmReset());

    h.handlers["native_prepare_project"] = [](const json::Value &) { return data({{"id", "p"}, {"replacing", true}}); };
    h.handlers["native_write_project"] = [](const json::Value &) { return data(nullptr); };
    desk.folder = QStringLiteral("/home/me/work");
    QTest::mouseClick(setup->findChild<QPushButton *>(QStringLiteral("saveProjectConnection")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return setup->replacementAlert() != nullptr; }));
    EXPECT_TRUE(h.requests("native_write_project").empty());
    buttonOf(setup->replacementAlert(), QStringLiteral("Replace Quillmere connection"))->click();
    ASSERT_TRUE(waitUntil([&] { return setup->state().note() == "Project connection saved."; }));
    EXPECT_EQ(h.lastRequest("native_write_project").at("input"), (json::Value{{"id", "p"}}));
}

TEST_F(ConnectionViews, TheSkillSectionShowsEachAgentsState)
{
    AgentSkillSection section(h.model(), &desk.revealer);
    section.show();
    ASSERT_TRUE(waitUntil([&] { return section.state().rows().size() == 3; }));
    h.settle();
    const auto pathOf = [&](const char *id) {
        return section.line(id)->findChild<QLabel *>(QStringLiteral("skillPath"))->toolTip();
    };
    EXPECT_EQ(pathOf("claude-code"), QStringLiteral("~/.claude/skills/quillmere-mcp"));
    EXPECT_TRUE(section.line("claude-code")->findChild<QWidget *>(QStringLiteral("skillInstalled")));
    auto *install = section.line("gemini")->findChild<QPushButton *>(QStringLiteral("skillInstall"));
    ASSERT_TRUE(install);
    EXPECT_EQ(install->accessibleName(), QStringLiteral("Install the Quillmere skill for Gemini CLI"));
    EXPECT_FALSE(section.sessionNote()->isVisible());

    QTest::mouseClick(install, Qt::LeftButton);
    EXPECT_TRUE(waitUntil(
        [&] { return section.line("gemini")->findChild<QProgressBar *>(QStringLiteral("skillInstalling")); }));
    EXPECT_FALSE(section.line("codex")->findChild<QPushButton *>(QStringLiteral("skillInstall"))->isEnabled());
    h.reply("install_productivity_skills", data({{"outcomes", json::Value::array()}}));
    ASSERT_TRUE(waitUntil([&] { return !section.state().busy(); }));
    h.settle();
    EXPECT_TRUE(section.sessionNote()->isVisible());

    QTest::mouseClick(section.showInFilesButton(), Qt::LeftButton);
    EXPECT_EQ(desk.revealer.revealed.back(), QDir::homePath() + QStringLiteral("/.claude/skills/quillmere-mcp"));
}

TEST_F(ConnectionViews, TheIntroductionLeadsOnOrCloses)
{
    const std::optional<std::string> setUp = WorkspaceSheet::plain(WorkspaceSheet::Plain::connectionSetup).id();
    const struct
    {
        const char *button;
        Qt::Key key;
        std::optional<std::string> after;
    } cases[] = {
        {"introductionNotNow", Qt::Key_unknown, std::nullopt},
        {"introductionSetUp", Qt::Key_unknown, setUp},
        {nullptr, Qt::Key_Escape, std::nullopt},
        {nullptr, Qt::Key_Return, setUp},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button ? c.button : "key");
        h.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::connectionIntroduction));
        ConnectionIntroduction intro(h.model());
        EXPECT_EQ(intro.width(), 480);
        for (const QLabel *example : intro.findChildren<QLabel *>(QStringLiteral("introductionExample")))
            EXPECT_TRUE(example->textInteractionFlags() & Qt::TextSelectableByMouse);
        if (c.button) {
            QTest::mouseClick(intro.findChild<QPushButton *>(QString::fromUtf8(c.button)), Qt::LeftButton);
        } else {
            intro.show();
            intro.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&intro));
            QTest::keyClick(&intro, c.key);
        }
        const auto &sheet = h.window().sheet();
        EXPECT_EQ(sheet ? std::optional(sheet->id()) : std::nullopt, c.after);
    }
}

TEST_F(ConnectionViews, TheSheetHostPresentsBothSheets)
{
    answerRunning();
    QWidget window; // sheets show inside a window on screen
    window.resize(1400, 1200);
    window.show();
    SheetHost host(h.model(), &window);
    h.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::connectionIntroduction));
    host.follow();
    EXPECT_TRUE(qobject_cast<ConnectionIntroduction *>(host.content()));

    h.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::connectionSetup));
    host.follow();
    auto *panel = qobject_cast<ConnectAgentPanel *>(host.content());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size(), QSize(610, 250)) << "no snapshot yet";
    auto *setup = panel->findChild<ConnectionSetup *>();
    ASSERT_TRUE(setup);
    EXPECT_FALSE(setup->findChild<QWidget *>(QStringLiteral("connectionHeading")));
    EXPECT_TRUE(waitUntil([&] { return setup->state().connection().has_value(); }));

    h.snapshot.agentConnectionReady = true;
    h.store().scheduleRefresh();
    h.runRefresh();
    EXPECT_EQ(panel->size(), QSize(610, 535));
    host.reject();
}

// The main window hands the application's launcher and file manager to the
// connection setup wherever it opens (the settings, its own sheet), and the
// daily backup's schedule to the settings of the main profile alone, whose
// backups the schedule runs.
TEST_F(ConnectionViews, TheWindowsServicesReachTheSheetsTheUserOpens)
{
    answerRunning();
    const auto dailyStatus = [](const json::Value &) {
        return data(
            {{"enabled", true}, {"folder", "/nowhere/backups"}, {"usesDefaultFolder", false}, {"lastError", ""}});
    };
    h.handlers["native_daily_status"] = dailyStatus;
    desk.launcher.outcomes[QStringLiteral("com.openai.codex")] = {.kind = platform::LaunchOutcome::Kind::opened,
                                                                  .description = {}};
    platform::FakeBackupSchedule schedule;
    window::WindowServices services;
    services.settings = {.launcher = &desk.launcher, .revealer = &desk.revealer, .backupSchedule = &schedule};
    theme::FakeSystemAppearance appearance;
    window::MainWindow window(h.model(), &appearance, services);
    window.resize(1400, 1000);
    window.show();
    if (h.window().onboardingActive())
        h.window().finishOnboarding();

    for (const auto sheet : {WorkspaceSheet::Plain::settings, WorkspaceSheet::Plain::connectionSetup}) {
        SCOPED_TRACE(sheet == WorkspaceSheet::Plain::settings ? "settings" : "connection setup");
        h.window().setSheet(WorkspaceSheet::plain(sheet));
        ConnectionSetup *setup = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            setup = shownIn<ConnectionSetup>(window);
            return setup && setup->runningBlock()->isVisible();
        }));
        setup->clientButton(Client::codex)->click();
        QPushButton *open = nullptr;
        for (QPushButton *b : setup->instructions(Client::codex)->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Open Codex"))
                open = b;
        ASSERT_TRUE(open && open->isVisible()) << "the launcher says Codex is installed";
        open->click();
        EXPECT_EQ(desk.launcher.opened, std::vector<QString>{QStringLiteral("com.openai.codex")});
        desk.launcher.opened.clear();

        AgentSkillSection *skills = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (skills = setup->skillSection()) && skills->showInFilesButton()->isEnabled(); }));
        skills->showInFilesButton()->click();
        EXPECT_EQ(desk.revealer.revealed.size(), 1u);
        desk.revealer.revealed.clear();

        if (sheet == WorkspaceSheet::Plain::settings) {
            DailyBackupView *daily = shownIn<SettingsView>(window)->dailyBackup();
            ASSERT_TRUE(waitUntil([&] { return daily->backgroundToggle()->isVisibleTo(daily); }));
            daily->backgroundToggle()->click();
            EXPECT_TRUE(waitUntil([&] { return schedule.scheduled == 1; }));
        }
        h.window().setSheet(std::nullopt);
        h.settle();
    }

    // Another profile's settings offer no schedule, though the window has one.
    ModelHarness other(false);
    other.handlers["native_daily_status"] = dailyStatus;
    other.start();
    window::MainWindow second(other.model(), &appearance, services);
    second.resize(1400, 1000);
    second.show();
    other.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings));
    SettingsView *settings = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (settings = second.findChild<SettingsView *>()) != nullptr; }));
    DailyBackupView *daily = settings->dailyBackup();
    ASSERT_TRUE(waitUntil([&] { return daily->state().status().has_value(); }));
    EXPECT_FALSE(daily->backgroundToggle()->isVisibleTo(daily));
    other.window().setSheet(std::nullopt);
}

TEST_F(ConnectionViews, SettingsHoldsTheConnectionAndLeadsToItsGuide)
{
    answerRunning();
    QWidget window; // sheets show inside a window on screen
    window.resize(1400, 1200);
    window.show();
    SheetHost host(h.model(), &window);
    h.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings));
    host.follow();
    auto *settings = qobject_cast<SettingsView *>(host.content());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->size(), QSize(690, 640));
    EXPECT_TRUE(settings->findChild<QWidget *>(QStringLiteral("connectionHeading"))) << "the page shows its heading";
    EXPECT_TRUE(waitUntil([&] { return settings->connectionSetup()->state().connection().has_value(); }));

    // The guide takes the place of Settings.
    QTest::mouseClick(settings->guideButton(), Qt::LeftButton);
    ASSERT_TRUE(h.window().sheet());
    EXPECT_TRUE(h.window().sheet()->is(WorkspaceSheet::Plain::connectionIntroduction));
    host.follow();
    EXPECT_TRUE(qobject_cast<ConnectionIntroduction *>(host.content()));
    host.reject();
}

// The Claude chat page's second step installs the extension in Claude's
// desktop app: said only where one is installed; elsewhere it leads to the
// terminal's road.
TEST_F(ConnectionViews, TheExtensionStepNamesTheDesktopAppOnlyWhereItIsInstalled)
{
    answerRunning();
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed" : "not installed");
        desk.launcher.outcomes.clear();
        if (installed)
            desk.launcher.outcomes[QStringLiteral("com.anthropic.claudefordesktop")] = {
                .kind = platform::LaunchOutcome::Kind::opened, .description = {}};
        auto setup = shownSetup();
        QTest::mouseClick(setup->clientButton(Client::claude), Qt::LeftButton);
        QStringList steps;
        for (QLabel *label : setup->instructions(Client::claude)->findChildren<QLabel *>())
            if (label->text().startsWith(QStringLiteral("2. ")))
                steps << label->text();
        EXPECT_EQ(steps, QStringList{installed ? QStringLiteral("2. Open Claude Settings \u2192 Extensions and install "
                                                                "the local .mcpb file.")
                                               : QStringLiteral("2. Claude\u2019s desktop app installs this file from "
                                                                "its Settings \u2192 Extensions, and it is not on this "
                                                                "computer. To use Quillmere from claude in a terminal, "
                                                                "choose Claude above.")});
    }
}

} // namespace
} // namespace quillmere
