#include "tests/ui/settings/SettingsHarness.h"
#include "tests/support/Readability.h"
#include "tests/support/Wait.h"
#include "ui/companion/PhoneCompanionSettings.h"
#include "ui/companion/RelaySettingsSheet.h"
#include "ui/settings/AgentModelCatalogEditor.h"
#include "ui/settings/ConnectionSetup.h"
#include "ui/settings/AgentUsageLimitsButton.h"
#include "ui/settings/AppearanceSection.h"
#include "ui/settings/BackupSection.h"
#include "ui/settings/DailyBackupView.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/logic/AgentLimitsState.h"
#include "ui/settings/logic/ModelCatalogState.h"
#include "ui/sheets/SheetOverlay.h"
#include "ui/theme/GlassToggle.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Palette.h"
#include "ui/window/SheetHost.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QPushButton>
#include <QTest>

using quillmere::settings::AgentModelCatalogEditor;
using quillmere::settings::AgentUsageLimitsButton;
using quillmere::settings::AppearanceSection;
using quillmere::settings::DailyBackupView;
using quillmere::settings::SettingsView;
using quillmere::settings::ThemeCard;
using quillmere::sheets::SheetOverlay;
using quillmere::theme::IconButton;
using quillmere::window::SheetHost;

namespace quillmere {
namespace {

using namespace test;
using pairwell::QuillmereTheme;

// The Settings sheet in the window's sheet host, over the fake service.
class SettingsSheet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.start();
        h.handlers["native_daily_status"] = [](const json::Value &) {
            return data({{"enabled", true},
                         {"folder", "/nowhere/backups"},
                         {"usesDefaultFolder", false},
                         {"lastBackupAt", "2026-03-07T03:00:00Z"},
                         {"lastError", "The disk is full."}});
        };
        h.runRefresh();
        window.resize(1400, 1200);
        window.show();
        h.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings));
        host.follow();
        settings = qobject_cast<SettingsView *>(host.content());
        ASSERT_TRUE(settings);
    }
    void TearDown() override { host.reject(); }

    ModelHarness h;
    QWidget window; // sheets show inside a window on screen
    SheetHost host{h.model(), &window};
    SettingsView *settings = nullptr;
};

TEST_F(SettingsSheet, ABackupActionHoldsTheWholeSheetAndACancelledPanelSaysNothing)
{
    QTest::mouseClick(settings->backupSection()->exportButton(), Qt::LeftButton);
    auto *panel = settings->findChild<QFileDialog *>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Export Quillmere Backup"));
    EXPECT_TRUE(panel->selectedFiles().value(0).endsWith(QStringLiteral(".json")));
    EXPECT_FALSE(settings->isEnabled());
    auto *close = settings->findChild<IconButton *>();
    ASSERT_TRUE(close);
    EXPECT_FALSE(close->isEnabled()) << "the close button waits too";
    EXPECT_TRUE(host.escape());
    EXPECT_EQ(host.content(), settings) << "Escape does not close a busy sheet";

    panel->reject();
    ASSERT_TRUE(waitUntil([&] { return settings->isEnabled(); }));
    EXPECT_TRUE(settings->backupSection()->noteLine()->isHidden());
    EXPECT_TRUE(settings->backupSection()->errorLine()->isHidden());
    EXPECT_TRUE(h.requests("create_backup").empty());
}

TEST_F(SettingsSheet, ThemeCardsAreNamedReachableAndWrite)
{
    AppearanceSection *appearance = settings->appearance();
    ThemeCard *paper = appearance->card(QuillmereTheme::paper);
    ASSERT_TRUE(paper);
    EXPECT_EQ(paper->accessibleName(), QStringLiteral("Warm Paper"));
    EXPECT_EQ(paper->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    EXPECT_TRUE(appearance->card(QuillmereTheme::light)->isChecked()) << "the fixture's stored theme";
    h.handlers["set_preferences"] = [](const json::Value &) { return data(nullptr); };
    paper->setFocus();
    QTest::keyClick(paper, Qt::Key_Space);
    EXPECT_EQ(h.lastRequest("set_preferences").at("input").at("theme"), "warm-paper");
    EXPECT_TRUE(paper->isChecked()) << "the choice shows while it is written";
    EXPECT_EQ(appearance->systemToggle()->text(), QStringLiteral("Follow the system light/dark appearance"));
}

TEST_F(SettingsSheet, TheCatalogEditorOpensOverSettingsAndHoldsWhileBusy)
{
    QTest::mouseClick(settings->manageModelsButton(), Qt::LeftButton);
    SheetOverlay *overlay = SheetOverlay::of(settings);
    ASSERT_TRUE(overlay);
    auto *editor = qobject_cast<AgentModelCatalogEditor *>(overlay->top());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(overlay->isOverAnother(editor));
    ASSERT_TRUE(waitUntil([&] { return h.unanswered("get_agent_models") == 1; }));
    EXPECT_TRUE(editor->isBusy());
    EXPECT_TRUE(overlay->escape());
    EXPECT_EQ(overlay->top(), editor) << "Escape waits for the load";

    const json::Value choice{{"agent", "codex"}, {"id", "gpt-5"}, {"title", "GPT-5"}};
    h.reply("get_agent_models", data({{"models", {choice}},
                                      {"defaults", {choice}},
                                      {"overrides", json::Value::array()},
                                      {"catalogRevision", 2}}));
    ASSERT_TRUE(waitUntil([&] { return !editor->isBusy(); }));
    ASSERT_EQ(editor->fields().size(), 1u);
    EXPECT_EQ(editor->fields().front().first->accessibleName(), QStringLiteral("Model display name"));
    EXPECT_EQ(editor->list()->height(), 180);
    QTest::keyClicks(editor->fields().front().first, QStringLiteral(" Five"));
    EXPECT_EQ(editor->state().rows().front().title, "GPT-5 Five");
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    h.handlers["set_agent_models"] = [](const json::Value &input) {
        EXPECT_EQ(input.at("overrides").size(), 1u);
        return data({{"models", json::Value::array()},
                     {"defaults", json::Value::array()},
                     {"overrides", json::Value::array()},
                     {"catalogRevision", 3}});
    };
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return overlay->top() == settings; })) << "a save closes the editor";
}

TEST_F(SettingsSheet, TheLimitsPopoverAndTheDailySection)
{
    AgentUsageLimitsButton *limits = settings->limitsButton();
    EXPECT_EQ(limits->objectName(), QStringLiteral("agentSubscriptionLimits"));
    QTest::mouseClick(limits, Qt::LeftButton);
    ASSERT_TRUE(limits->popup());
    EXPECT_TRUE(limits->popup()->isVisible());
    EXPECT_EQ(limits->popup()->width(), 338);
    EXPECT_TRUE(limits->state().loading());
    EXPECT_FALSE(limits->popup()->refreshButton()->isEnabled());
    h.reply("native_agent_limits", data({{"providers", json::Value::object()}}));
    ASSERT_TRUE(waitUntil([&] { return !limits->state().loading(); }));
    limits->popup()->close();

    DailyBackupView *daily = settings->dailyBackup();
    ASSERT_TRUE(waitUntil([&] { return daily->state().status().has_value(); }));
    EXPECT_TRUE(daily->enabledToggle()->isChecked());
    EXPECT_FALSE(daily->showBackupsButton()->isEnabled()) << "the folder does not exist";
    EXPECT_TRUE(daily->defaultFolderButton()->isVisibleTo(daily));
    EXPECT_TRUE(daily->lastSavedLine()->text().startsWith(QStringLiteral("Last saved: ")));
    EXPECT_EQ(daily->lastErrorLine()->text(), QStringLiteral("The disk is full."));
}

TEST_F(SettingsSheet, ThePhoneSectionSitsBetweenTheDailyBackupAndTheConnectionSetup)
{
    QWidget *phone = settings->phoneSync();
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->objectName(), QStringLiteral("phoneSync"));
    const auto top = [&](QWidget *w) { return w->mapTo(settings, QPoint()).y(); };
    EXPECT_LT(top(settings->dailyBackup()), top(phone));
    EXPECT_LT(top(phone), top(settings->connectionSetup()));
}

// In the dark theme too, opened by keyboard: the sheet's texts readable.
TEST_F(SettingsSheet, RelayOpensItsSheetOnTheCompanionsRelayAccount)
{
    const theme::Palette graphite{.theme = QuillmereTheme::graphite};
    theme::applyPalette(&window, graphite);
    auto *relay = settings->phoneSync()->findChild<QPushButton *>(QStringLiteral("phoneRelay"));
    ASSERT_TRUE(relay);
    ASSERT_TRUE(waitUntil([&] { return relay->isVisibleTo(settings); })) << "shown once the companion started";
    relay->setFocus(Qt::TabFocusReason);
    QTest::keyClick(relay, Qt::Key_Space);
    auto *sheet = qobject_cast<companion::RelaySettingsSheet *>(sheets::SheetOverlay::of(settings)->top());
    ASSERT_TRUE(sheet) << "a sheet over Settings";
    EXPECT_EQ(sheet->statusLine()->text(), QStringLiteral("The relay is not set up."));
    for (const Unreadable &part : unreadableParts(sheet))
        ADD_FAILURE() << part.what << ": " << part.ratio << " (needs " << part.needed << ")";
    sheet->doneButton()->click();
    EXPECT_EQ(sheets::SheetOverlay::of(settings)->top(), settings);
}

} // namespace
} // namespace quillmere
