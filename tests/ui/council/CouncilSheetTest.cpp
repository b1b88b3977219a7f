// The council sheet offscreen over a fake service.
#include "tests/model/ModelHarness.h"
#include "tests/support/Screenshot.h"
#include "ui/council/TaskAgentCouncilSheet.h"
#include "ui/theme/ThemedScrollView.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::council;
using namespace quillmere::test;

namespace {

Seat answered(Agent agent, const std::string &answer)
{
    return {.agent = agent,
            .modelTitle = "Model",
            .effectiveModel = "model-1",
            .effort = "high",
            .installed = true,
            .state = "answered",
            .attempts = 1,
            .failure = std::nullopt,
            .answer = answer,
            .usage = std::nullopt};
}

std::string longAnswer(const std::string &word)
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "- " + word + " point " + std::to_string(i) + "\n";
    return text;
}

} // namespace

TEST(CouncilSheet, OpeningAnAnswerScrollsItsCardToTheTop)
{
    ModelHarness h;
    Options options{.seats = {{.agent = Agent::claude, .installed = true, .choices = {}, .model = "m", .effort = "high"}},
                    .files = {}};
    council::Run run;
    run.id = "run-1";
    run.state = "complete";
    run.question = "Which queue?";
    run.synthesis = Agent::claude;
    run.recommendation = "## Recommendation\nUse the durable queue.";
    run.seats = {answered(Agent::claude, longAnswer("claude")), answered(Agent::codex, longAnswer("codex")),
                 answered(Agent::gemini, longAnswer("gemini"))};
    h.handlers["native_task_council_options"] = [&](const json::Value &) { return data(encode(options)); };
    h.handlers["native_task_council_status"] = [&](const json::Value &) {
        return data(encode(Status{.run = run}));
    };
    h.handlers["native_agent_efforts"] = [](const json::Value &) { return data(nullptr); };
    h.start();
    ASSERT_EQ(ModelHarness::run(h.store().refresh()), nullptr);

    int closed = 0;
    TaskAgentCouncilSheet sheet(h.model(),
                                {.task = h.store().tasks().front(),
                                 .initialQuestion = "",
                                 .initialRunID = std::nullopt,
                                 .submitted = {}},
                                [&closed] { ++closed; });
    sheet.resize(TaskAgentCouncilSheet::kSide, TaskAgentCouncilSheet::kSide);
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return sheet.seatCard(Agent::gemini) != nullptr; }));
    EXPECT_EQ(sheet.headerButton()->text(), "Close");
    EXPECT_TRUE(sheet.footerButton(FooterButton::newConsultation)->isVisibleTo(&sheet));
    QScrollBar *bar = sheet.scrollView()->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    keepScreenshot(&sheet, QStringLiteral("council-run.png"));

    const auto openAnswer = [&](Agent agent) {
        auto *button = sheet.seatCard(agent)->findChild<QPushButton *>(QStringLiteral("councilAnswer"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), "Read answer");
        QTest::mouseClick(button, Qt::LeftButton);
    };
    openAnswer(Agent::codex);
    const auto cardTop = [&](Agent agent) {
        QWidget *card = sheet.seatCard(agent);
        return card ? card->mapTo(sheet.scrollView()->widget(), QPoint(0, 0)).y() : -1;
    };
    ASSERT_TRUE(waitUntil([&] { return bar->value() > 0 && bar->value() == cardTop(Agent::codex); }))
        << "scrolled to " << bar->value() << ", the card is at " << cardTop(Agent::codex);
    auto *hide = sheet.seatCard(Agent::codex)->findChild<QPushButton *>(QStringLiteral("councilAnswer"));
    EXPECT_EQ(hide->text(), "Hide answer");

    // The first card, higher up, comes to the top too.
    openAnswer(Agent::claude);
    ASSERT_TRUE(waitUntil([&] { return bar->value() == cardTop(Agent::claude); }));

    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
}
