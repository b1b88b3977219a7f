#include "ui/settings/logic/AgentLimitsState.h"
#include "ui/settings/logic/BackupSectionState.h"
#include "ui/settings/logic/ThemeChoiceState.h"

#include "tests/ui/settings/SettingsHarness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ctime>

namespace quillmere::settings {
namespace {

using namespace test;
using pairwell::QuillmereTheme;

class ThemeChoiceTest : public ::testing::Test
{
protected:
    void SetUp() override { h.start(); }

    ModelHarness h;
};

TEST_F(ThemeChoiceTest, ChoosingAThemeWritesOnceAndFallsBackToTheStoredTheme)
{
    h.snapshot.theme = QuillmereTheme::graphite;
    h.runRefresh();
    struct Case
    {
        const char *why;
        std::vector<QuillmereTheme> choices; // made before the first write ends
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"the stored theme sends nothing", {QuillmereTheme::graphite}, {}},
        {"a second choice in flight is dropped", {QuillmereTheme::paper, QuillmereTheme::light}, {"warm-paper"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        ThemeChoiceState state(h.model());
        const std::size_t before = h.requests("set_preferences").size();
        for (QuillmereTheme theme : c.choices)
            state.useTheme(theme);
        if (!c.sent.empty()) {
            EXPECT_TRUE(state.isChosen(c.choices.front())) << "the choice shows while it is written";
            h.reply("set_preferences", data(nullptr));
            EXPECT_TRUE(waitUntil([&] { return !state.pendingTheme(); }));
        }
        const auto sent = h.requests("set_preferences");
        ASSERT_EQ(sent.size() - before, c.sent.size());
        for (std::size_t i = 0; i < c.sent.size(); ++i)
            EXPECT_EQ(sent[before + i].at("input").at("theme"), c.sent[i]);
        h.settle();
    }
}

TEST_F(ThemeChoiceTest, TheSystemToggleOffStoresNativeLightAndAFailureShowsTheStoredTheme)
{
    h.snapshot.theme = QuillmereTheme::system;
    h.runRefresh();
    ThemeChoiceState state(h.model());
    EXPECT_TRUE(state.followsSystem());
    for (QuillmereTheme theme : {QuillmereTheme::graphite, QuillmereTheme::paper, QuillmereTheme::light})
        EXPECT_FALSE(state.isChosen(theme)) << "no card is marked while the system is followed";

    h.handlers["set_preferences"] = [](const json::Value &) { return failure("CONFLICT", "Preferences changed."); };
    state.setFollowsSystem(false);
    EXPECT_EQ(h.lastRequest("set_preferences").at("input").at("theme"), "native-light");
    ASSERT_TRUE(waitUntil([&] { return !state.pendingTheme(); }));
    EXPECT_EQ(state.themeError(), "Preferences changed.");
    EXPECT_TRUE(state.followsSystem()) << "the stored theme shows again";
}

TEST(ThemeChoiceWithoutSnapshot, ChoosingSendsNothingAndReportsNothing)
{
    ModelHarness h;
    h.answerSnapshots = false;
    h.start();
    ThemeChoiceState state(h.model());
    EXPECT_FALSE(state.followsSystem());
    state.useTheme(QuillmereTheme::paper);
    ASSERT_TRUE(waitUntil([&] { return !state.pendingTheme(); }));
    EXPECT_TRUE(h.requests("set_preferences").empty());
    EXPECT_FALSE(state.themeError());
}

// The backup section over fake panels.
class BackupSectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        h.start();
        h.runRefresh();
    }

    BackupPanels panels()
    {
        return {.saveFile = [this](QString title, QString name) -> QCoro::Task<std::optional<QString>> {
                    asked.push_back(title + QStringLiteral(" | ") + name);
                    co_return answer;
                },
                .openFile = [this](QString title, QStringList) -> QCoro::Task<std::optional<QString>> {
                    asked.push_back(title);
                    co_return answer;
                }};
    }
    void finish(BackupSectionState &state)
    {
        ASSERT_TRUE(waitUntil([&] { return !state.busy(); }));
        h.settle();
    }

    ModelHarness h;
    std::optional<QString> answer;
    std::vector<QString> asked;
};

TEST_F(BackupSectionTest, ExportShowsThePathWrittenEvenWhenTheRefreshAfterItFails)
{
    BackupSectionState state(h.model(), panels());
    answer = QStringLiteral("/tmp/out.json");
    h.handlers["create_backup"] = [](const json::Value &) { return data({{"path", "/tmp/out.json"}}); };
    h.handlers["snapshot"] = [](const json::Value &) { return failure("SERVICE_ERROR", "Snapshot failed."); };
    state.exportBackup();
    finish(state);
    EXPECT_EQ(h.lastRequest("create_backup").at("input").at("format"), "json");
    EXPECT_EQ(state.note(), "Backup saved: /tmp/out.json");
    EXPECT_FALSE(state.error());
}

TEST_F(BackupSectionTest, ACancelledPanelSendsNothingAndAFailedExportClearsTheNote)
{
    BackupSectionState state(h.model(), panels());
    answer = QStringLiteral("/tmp/a.json");
    h.handlers["create_backup"] = [](const json::Value &) { return data({{"path", "/tmp/a.json"}}); };
    state.exportBackup();
    finish(state);
    ASSERT_TRUE(state.note());

    answer.reset();
    state.exportBackup();
    finish(state);
    EXPECT_FALSE(state.note()) << "starting an action clears the note";
    EXPECT_FALSE(state.error());
    EXPECT_EQ(h.requests("create_backup").size(), 1u);

    answer = QStringLiteral("/tmp/b.json");
    h.handlers["create_backup"] = [](const json::Value &) { return failure("BACKUP_FAILED", "Disk full."); };
    state.exportBackup();
    finish(state);
    EXPECT_EQ(state.error(), "Disk full.");
    EXPECT_FALSE(state.note());
}

TEST_F(BackupSectionTest, RestoreAndCopyAreRefusedWithUnsavedEditsAndKeepTheNote)
{
    BackupSectionState state(h.model(), panels());
    answer = QStringLiteral("/tmp/a.json");
    h.handlers["create_backup"] = [](const json::Value &) { return data({{"path", "/tmp/a.json"}}); };
    state.exportBackup();
    finish(state);
    h.window().setDraftDirty(true);
    const std::size_t panelsBefore = asked.size();
    state.importBackup();
    EXPECT_EQ(state.error(), "Save or discard your task changes before restoring.");
    EXPECT_EQ(h.window().banner(), "Save or discard your task changes before leaving.");
    state.copyLegacyWorkspace();
    EXPECT_EQ(state.error(), "Save or discard your task changes before importing.");
    EXPECT_EQ(state.note(), "Backup saved: /tmp/a.json");
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(asked.size(), panelsBefore);
}

TEST_F(BackupSectionTest, RestoreAndCopyOpenThePreviewSheet)
{
    BackupSectionState state(h.model(), panels());
    const json::Value preview{{"token", "t"}, {"action", "restore_backup"}, {"title", "Restore"},
                              {"message", "m"}, {"summary", json::Value::object()}};
    h.handlers["preview_destructive_action"] = [&](const json::Value &) { return data(preview); };
    h.handlers["native_preview_electron"] = [&](const json::Value &) { return data(preview); };
    answer = QStringLiteral("/tmp/backup.quillmere");
    state.importBackup();
    finish(state);
    EXPECT_EQ(h.lastRequest("preview_destructive_action").at("input").at("path"), "/tmp/backup.quillmere");
    ASSERT_TRUE(h.window().sheet());
    EXPECT_EQ(h.window().sheet()->id(), "preview");

    h.window().setSheet(std::nullopt);
    state.copyLegacyWorkspace();
    finish(state);
    EXPECT_EQ(h.lastRequest("native_preview_electron").at("input"), json::Value::object());
    ASSERT_TRUE(h.window().sheet());
    EXPECT_EQ(h.window().sheet()->id(), "preview");

    h.window().setSheet(std::nullopt);
    h.handlers["native_preview_electron"] = [](const json::Value &) {
        return failure("NOT_FOUND", "No earlier Quillmere workspace was found on this computer.");
    };
    state.copyLegacyWorkspace();
    finish(state);
    EXPECT_EQ(state.error(), "No earlier Quillmere workspace was found on this computer.");
    EXPECT_FALSE(h.window().sheet());
}

TEST(BackupRules, TheEarlierWorkspaceNeedsTheWholeSqliteHeader)
{
    QTemporaryDir root;
    const QString profile = root.filePath(QStringLiteral("Quillmere Native"));
    const QString folder = root.filePath(QStringLiteral("Quillmere Prototype"));
    const QString file = folder + QStringLiteral("/quillmere.sqlite");
    const QByteArray header("SQLite format 3\0", 16);
    struct Case
    {
        const char *why;
        std::optional<QByteArray> content; // none: a folder at that path
        bool present;
    };
    const Case cases[] = {
        {"the header and more", header + QByteArray("rest of the page"), true},
        {"fifteen bytes", header.left(15), false},
        {"another header", QByteArray("SQLite format 2\0xxxx", 20), false},
        {"a folder", std::nullopt, false},
    };
    EXPECT_FALSE(legacyWorkspaceAvailable(profile)) << "nothing there";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        QDir(folder).removeRecursively();
        QDir().mkpath(c.content ? folder : file);
        if (c.content) {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(*c.content);
        }
        EXPECT_EQ(legacyWorkspaceAvailable(profile), c.present);
        EXPECT_EQ(legacyWorkspaceAvailable(profile + QStringLiteral("/")), c.present);
    }
}

// Sets the process's time zone for one test.
class LocalZone
{
public:
    explicit LocalZone(const char *zone) : m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        qputenv("TZ", m_old);
        tzset();
    }

private:
    QByteArray m_old;
};

TEST(BackupRules, TheExportNameCarriesTheLocalDay)
{
    const LocalZone zone("Asia/Tokyo");
    // 00:30 on 8 March in Tokyo is still 7 March in UTC.
    const QDateTime justAfterMidnight(QDate(2025, 3, 7), QTime(15, 30), Qt::UTC);
    EXPECT_EQ(backupFileName(justAfterMidnight), QStringLiteral("Quillmere-2025-03-08.json"));
}

TEST(AgentLimitsText, FormatsInTheLocale)
{
    const LocalZone zone("UTC");
    const QLocale us(QStringLiteral("en_US"));
    const QLocale de(QStringLiteral("de_DE"));
    EXPECT_EQ(remainingText(42, us), QStringLiteral("42% remaining"));
    EXPECT_EQ(remainingText(42.5, us), QStringLiteral("42.5% remaining"));
    EXPECT_EQ(remainingText(42, de), QStringLiteral("42\u00a0% remaining"));
    EXPECT_EQ(remainingText(42.5, de), QStringLiteral("42,5\u00a0% remaining"));
    // 15 December 2026 was a Tuesday.
    EXPECT_EQ(resetText("2026-12-15T15:45:00Z", us), QStringLiteral("Resets Tue 3:45\u202fPM"));
    EXPECT_EQ(resetText("2026-12-15T15:45:00.250Z", de), QStringLiteral("Resets Di., 15:45"));
    EXPECT_FALSE(resetText("next Tuesday", us));
    EXPECT_FALSE(resetText("", us));
}

TEST(AgentLimitsStateTest, KeepsTheFixedOrderAndAFailureClearsTheRows)
{
    ModelHarness h;
    h.start();
    AgentLimitsState state(h.model());
    for (Agent agent : kLimitAgents)
        EXPECT_TRUE(state.windows(agent).empty());
    EXPECT_EQ(noWindowsText(Agent::claude), "Available after Claude reports a limit during a run.");
    EXPECT_EQ(noWindowsText(Agent::gemini), "Unavailable");

    h.handlers["native_agent_limits"] = [](const json::Value &) {
        return data({{"providers",
                      {{"gemini", json::Value::array()},
                       {"codex", {{{"label", "5h"}, {"remaining", 42.5}}, {{"label", "5h"}, {"remaining", 10}}}},
                       {"other", {{{"label", "x"}, {"remaining", 1}}}}}}});
    };
    state.refresh();
    EXPECT_TRUE(state.loading());
    state.refresh(); // one request at a time
    ASSERT_TRUE(waitUntil([&] { return !state.loading(); }));
    EXPECT_EQ(h.requests("native_agent_limits").size(), 1u);
    ASSERT_EQ(state.windows(Agent::codex).size(), 2u) << "equal labels are both shown";
    EXPECT_TRUE(state.windows(Agent::gemini).empty());

    h.handlers["native_agent_limits"] = [](const json::Value &) { return failure("SERVICE_ERROR", "x"); };
    ASSERT_FALSE(run(state.refresh()));
    EXPECT_FALSE(state.report());
    EXPECT_TRUE(state.windows(Agent::codex).empty());
}

} // namespace
} // namespace quillmere::settings
