#include "ui/settings/logic/DailyBackupState.h"

#include "tests/ui/settings/SettingsHarness.h"

#include <QLocale>

namespace quillmere::settings {
namespace {

using namespace test;
using platform::BackupScheduleStatus;

json::Value statusJson(bool enabled, const char *folder = "/backups", bool usesDefault = true)
{
    return encode(DailyBackupStatus{
        .enabled = enabled, .folder = folder, .usesDefaultFolder = usesDefault, .lastBackupAt = {}, .lastError = ""});
}

class DailyBackupStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.start();
        h.handlers["native_daily_status"] = [](const json::Value &) { return data(statusJson(true)); };
        h.handlers["native_daily_configure"] = [this](const json::Value &input) {
            calls.push_back("configure");
            return data(statusJson(input.value("enabled", true)));
        };
        agent.current = BackupScheduleStatus::enabled;
        EXPECT_FALSE(run(state.reload()));
    }
    void finish()
    {
        ASSERT_TRUE(waitUntil([&] { return !state.busy(); }));
        h.settle();
    }

    ModelHarness h;
    platform::FakeBackupSchedule agent;
    std::vector<std::string> calls;
    DailyBackupState state{h.model(), {.chooseFolder = {}, .openFolder = [](const QString &) { return false; },
                                       .schedule = &agent}};
};

TEST_F(DailyBackupStateTest, SwitchingOffStopsTheServiceFirstAndThenTheAgent)
{
    EXPECT_TRUE(state.offersBackground());
    EXPECT_TRUE(state.backgroundOn());
    h.handlers["native_daily_configure"] = [](const json::Value &) { return failure("SERVICE_CLOSED", "Gone."); };
    state.setEnabled(false);
    finish();
    EXPECT_EQ(agent.unscheduled, 0) << "a failed call leaves the agent registered";
    EXPECT_EQ(state.error(), "Gone.");
    EXPECT_TRUE(state.status()->enabled);

    h.handlers["native_daily_configure"] = [](const json::Value &) { return data(statusJson(false)); };
    state.setEnabled(false);
    finish();
    EXPECT_EQ(h.lastRequest("native_daily_configure").at("input"), json::Value({{"enabled", false}}));
    EXPECT_EQ(agent.unscheduled, 1);
    EXPECT_EQ(state.background(), BackupScheduleStatus::notRegistered);
    EXPECT_FALSE(state.offersBackground());
}

TEST_F(DailyBackupStateTest, TheBackgroundToggleFollowsTheAgent)
{
    agent.current = BackupScheduleStatus::notRegistered;
    state.readBackground();
    agent.failSchedule = true;
    agent.failure = "Your user systemd is not running, so daily backups can’t run while Quillmere is quit.";
    state.setBackground(true);
    finish();
    EXPECT_FALSE(state.backgroundOn());
    EXPECT_EQ(state.error(), agent.failure);

    agent.failSchedule = false;
    state.setBackground(true);
    finish();
    EXPECT_TRUE(state.backgroundOn());
    EXPECT_FALSE(state.error());
    EXPECT_TRUE(calls.empty()) << "the agent toggle calls no service operation";
}

TEST_F(DailyBackupStateTest, FolderChoicesAndTheUnavailableFolder)
{
    state.useDefaultFolder();
    finish();
    EXPECT_EQ(h.lastRequest("native_daily_configure").at("input"), json::Value({{"folder", nullptr}}));
    state.showBackups();
    EXPECT_EQ(state.error(), "The backup folder is unavailable.");
    EXPECT_FALSE(state.busy());

    h.handlers["native_daily_run"] = [](const json::Value &) { return failure("BACKUP_FAILED", "Disk full."); };
    state.backUpNow();
    finish();
    EXPECT_EQ(state.error(), "Disk full.");
}

TEST(DailyBackupText, LastSavedReadsStrictIsoTimes)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    struct Case
    {
        const char *text;
        bool localized;
    };
    const Case cases[] = {
        {"2026-03-07T03:00:00Z", true},    {"2026-03-07T03:00:00+01:00", true}, {"2026-03-07T03:00:00.125Z", true},
        {"2026-03-07T03:00:00", false},    {"yesterday", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString shown = lastSavedText(c.text);
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Last saved: ")));
        EXPECT_EQ(shown == QStringLiteral("Last saved: ") + QString::fromLatin1(c.text), !c.localized);
        if (c.localized) {
            EXPECT_TRUE(shown.contains(QStringLiteral("2026"))) << shown.toStdString();
        }
    }
    QLocale::setDefault(before);
}

} // namespace
} // namespace quillmere::settings
