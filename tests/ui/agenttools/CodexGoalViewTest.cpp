// The Codex goal sheet on a scripted service: what it shows in each state,
// what Start, Pause and Resume send, and the waiting notice.
#include "tests/model/Fixtures.h"
#include "tests/model/ModelHarness.h"
#include "tests/support/AgentRuns.h"
#include "tests/support/AppStyle.h"
#include "tests/support/Screenshot.h"
#include "ui/agenttools/TaskCodexGoal.h"
#include "ui/theme/Palette.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using quillmere::agenttools::TaskCodexGoal;

using namespace quillmere;
using namespace quillmere::test;

namespace {

json::Value goalJson(const char *status, const char *version)
{
    return {{"objective", "Ship the login fix"}, {"status", status}, {"tokenBudget", 50000},
            {"tokensUsed", 12345}, {"timeUsedSeconds", 3605}, {"version", version}};
}

class CodexGoalView : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { useAppStyle(); }
    CodexGoalView()
        : h(true, [] {
              Workspace w = workspace({test::task("t1", "A", WorkStatus::working)});
              w.agentConnectionReady = true;
              assignRun(w, agentRun("r1", "t1", "completed", Agent::codex)).threadId = "thread-1";
              return w;
          }())
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        h.start();
        EXPECT_FALSE(run(h.store().refresh()));
        h.handlers["native_codex_goal"] = [this](const json::Value &) {
            return data({{"goal", readGoal}});
        };
        h.handlers["native_change_codex_goal"] = [this](const json::Value &) {
            return data({{"goal", changedGoal}});
        };
    }
    ~CodexGoalView() override { QLocale::setDefault(QLocale::c()); }

    std::unique_ptr<TaskCodexGoal> open()
    {
        auto sheet = std::make_unique<TaskCodexGoal>(h.model(), "t1", [this] { ++closed; });
        // Shown alone, on the background its sheet gives it in the window.
        QPalette palette = sheet->palette();
        palette.setColor(QPalette::Window, theme::paletteOf(sheet.get()).panelShade());
        sheet->setPalette(palette);
        sheet->setAutoFillBackground(true);
        sheet->show();
        return sheet;
    }

    json::Value readGoal = nullptr;
    json::Value changedGoal = nullptr;
    int closed = 0;
    ModelHarness h;
};

} // namespace

TEST_F(CodexGoalView, AStartFromTheFormWaitsForCodexThenThePauseSendsTheVersion)
{
    auto sheet = open();
    EXPECT_EQ(sheet->size(), TaskCodexGoal::kSize);
    EXPECT_EQ(sheet->shownText(), "Reading the saved Codex conversation…");
    ASSERT_TRUE(waitUntil([&] { return sheet->startButton()->isVisible(); })) << sheet->shownText().toStdString();
    EXPECT_FALSE(sheet->startButton()->isEnabled()) << "no objective yet";
    EXPECT_FALSE(sheet->pauseButton()->isVisible());

    QTest::keyClicks(sheet->objectiveEditor(), QStringLiteral(" Ship the login fix "));
    QTest::keyClicks(sheet->budgetField(), QStringLiteral("1,000"));
    auto *hint = sheet->findChild<QWidget *>(QStringLiteral("codexGoalBudgetHint"));
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_FALSE(sheet->startButton()->isEnabled());
    sheet->budgetField()->setText(QStringLiteral(" 25000"));
    EXPECT_FALSE(hint->isVisible());
    ASSERT_TRUE(sheet->startButton()->isEnabled());
    keepScreenshot(sheet.get(), QStringLiteral("codex-goal-form.png"));

    sheet->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->flow().status().has_value(); }));
    const json::Value start = h.lastRequest("native_change_codex_goal")["input"];
    EXPECT_EQ(start["action"], "start");
    EXPECT_EQ(start["objective"], " Ship the login fix ") << "as typed";
    EXPECT_EQ(start["tokenBudget"], 25000);
    EXPECT_EQ(start["expectedRevision"], h.snapshot.tasks[0].revision);
    EXPECT_EQ(start["expectedRunId"], "r1");
    EXPECT_FALSE(start.contains("expected"));
    EXPECT_TRUE(start["requestKey"].get<std::string>().starts_with("mac:"));
    EXPECT_EQ(sheet->shownText(), "Waiting for Codex to confirm the goal.");
    EXPECT_TRUE(sheet->startButton()->isVisible()) << "the form stays with its text";
    EXPECT_EQ(sheet->objectiveEditor()->toPlainText(), " Ship the login fix ");

    // Confirmed by the next read.
    readGoal = goalJson("active", "v1");
    sheet->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->pauseButton()->isVisible(); }));
    EXPECT_EQ(sheet->shownText(), "Active\nShip the login fix");
    auto *tokens = sheet->findChild<QWidget *>(QStringLiteral("codexGoalTokens"));
    EXPECT_EQ(qobject_cast<QLabel *>(tokens)->text(), "12,345 of 50,000 tokens");
    keepScreenshot(sheet.get(), QStringLiteral("codex-goal.png"));

    changedGoal = goalJson("paused", "v2");
    sheet->pauseButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->resumeButton()->isVisible(); }));
    const json::Value pause = h.lastRequest("native_change_codex_goal")["input"];
    EXPECT_EQ(pause["action"], "pause");
    EXPECT_EQ(pause["expected"], "v1");
    EXPECT_FALSE(pause.contains("objective"));
    EXPECT_NE(pause["requestKey"], start["requestKey"]);

    sheet->closeButton()->click();
    EXPECT_EQ(closed, 1);
}

TEST_F(CodexGoalView, AFailedReadLeavesOnlyTheErrorUntilARefreshSucceeds)
{
    h.handlers["native_codex_goal"] = [](const json::Value &) {
        return failure("CONFLICT", "The Codex run changed.");
    };
    auto sheet = open();
    ASSERT_TRUE(waitUntil([&] { return sheet->flow().loaded(); }));
    EXPECT_EQ(sheet->shownText(), "The Codex run changed.");
    EXPECT_FALSE(sheet->startButton()->isVisible());
    h.handlers["native_codex_goal"] = [](const json::Value &) { return data({{"goal", nullptr}}); };
    sheet->refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->startButton()->isVisible(); }));
    EXPECT_EQ(sheet->shownText(), "");
}
