// The council sheet offscreen over a fake service.
#include "tests/model/ModelHarness.h"
#include "tests/support/AppStyle.h"
#include "tests/support/Screenshot.h"
#include "ui/council/TaskAgentCouncilSheet.h"
#include "ui/theme/AgentThinkingText.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/GlassToggle.h"
#include "ui/theme/ThemedScrollView.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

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

pairwell::TaskFile taskFile(const std::string &id, const std::string &name)
{
    return {.id = id,
            .taskId = "t1",
            .name = name,
            .contentType = "text/plain",
            .byteCount = 12,
            .sha256 = std::string(64, 'a'),
            .createdAt = "2025-03-01T09:00:00.000Z"};
}

// How strongly `button` is drawn over its footer, 0 to 1: where the button
// drawn whole differs most from the bare footer, the share of that difference
// the footer shows now.
double drawnStrength(QPushButton *button)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect());
    if (!effect)
        return 1.0; // nothing dims it
    QWidget *footer = button->parentWidget();
    const auto drawn = [&](std::optional<qreal> opacity) {
        const qreal shown = effect->opacity();
        if (opacity)
            effect->setOpacity(*opacity);
        QImage image = footer->grab(button->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
        effect->setOpacity(shown);
        return image;
    };
    const QImage now = drawn(std::nullopt), bare = drawn(0.0), whole = drawn(1.0);
    int most = 0;
    double strength = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
            const int full = qGray(whole.pixel(x, y)) - qGray(bare.pixel(x, y));
            if (std::abs(full) > std::abs(most)) {
                most = full;
                strength = double(qGray(now.pixel(x, y)) - qGray(bare.pixel(x, y))) / full;
            }
        }
    return strength;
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
    ASSERT_EQ(quillmere::test::run(h.store().refresh()), nullptr);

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

// The run page is built anew on each change; the keyboard and the reader's
// place stay where they were.
TEST(CouncilSheet, TheKeyboardStaysOnItsControlWhileTheRunChanges)
{
    ModelHarness h;
    Options options{.seats = {{.agent = Agent::claude, .installed = true, .choices = {}, .model = "m", .effort = "high"}},
                    .files = {}};
    Seat working = answered(Agent::codex, "");
    working.state = "working";
    working.answer.reset();
    council::Run run;
    run.id = "run-1";
    run.state = "consulting";
    run.question = "Which queue?";
    run.synthesis = Agent::claude;
    run.seats = {answered(Agent::claude, longAnswer("claude")), working, answered(Agent::gemini, longAnswer("gemini"))};
    h.handlers["native_task_council_options"] = [&](const json::Value &) { return data(encode(options)); };
    h.handlers["native_task_council_status"] = [&](const json::Value &) { return data(encode(Status{.run = run})); };
    h.handlers["native_task_council_retry"] = [&](const json::Value &) { return data(encode(run)); };
    h.handlers["native_agent_efforts"] = [](const json::Value &) { return data(nullptr); };
    h.start();
    ASSERT_EQ(quillmere::test::run(h.store().refresh()), nullptr);
    TaskAgentCouncilSheet sheet(h.model(),
                                {.task = h.store().tasks().front(),
                                 .initialQuestion = "",
                                 .initialRunID = std::nullopt,
                                 .submitted = {}},
                                [] {});
    sheet.resize(TaskAgentCouncilSheet::kSide, TaskAgentCouncilSheet::kSide);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &sheet; }));
    ASSERT_TRUE(waitUntil([&] { return sheet.seatCard(Agent::gemini) != nullptr; }));
    const auto control = [&](Agent agent, const char *name) {
        QWidget *card = sheet.seatCard(agent);
        return card ? card->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
    };

    // Gemini's answer opened from the keyboard: the new page's button has it.
    QPushButton *read = control(Agent::gemini, "councilAnswer");
    ASSERT_NE(read, nullptr);
    read->setFocus(Qt::TabFocusReason);
    QTest::keyClick(read, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return control(Agent::gemini, "councilAnswer")->text() == "Hide answer"; }));
    EXPECT_EQ(QApplication::focusWidget(), control(Agent::gemini, "councilAnswer"));
    QScrollBar *bar = sheet.scrollView()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->value() > 0; }));
    QCoreApplication::processEvents();
    const int place = bar->value();

    // A poll brings Codex's answer: focus and place stay.
    run.seats[1] = answered(Agent::codex, "Use the durable queue.");
    ASSERT_TRUE(waitUntil([&] { return control(Agent::codex, "councilAnswer") != nullptr; }));
    EXPECT_EQ(QApplication::focusWidget(), control(Agent::gemini, "councilAnswer"));
    EXPECT_EQ(bar->value(), place);

    // The run ends partial; Codex, failed, offers a retry. The keyboard on
    // it stays through a redraw that another control causes.
    run.state = "partial";
    run.seats[1] = working;
    run.seats[1].state = "failed";
    run.seats[1].failure = "The model is overloaded.";
    ASSERT_TRUE(waitUntil([&] { return control(Agent::codex, "councilRetry") != nullptr; }));
    control(Agent::codex, "councilRetry")->setFocus(Qt::TabFocusReason);
    control(Agent::claude, "councilAnswer")->click();
    ASSERT_TRUE(waitUntil([&] { return control(Agent::claude, "councilAnswer")->text() == "Hide answer"; }));
    EXPECT_EQ(QApplication::focusWidget(), control(Agent::codex, "councilRetry"));

    // Pressed, it is disabled while the request runs and has the keyboard
    // back once it is enabled again.
    QTest::keyClick(control(Agent::codex, "councilRetry"), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] {
        QPushButton *retry = control(Agent::codex, "councilRetry");
        return retry && retry->isEnabled() && h.lastRequest("native_task_council_retry").is_object();
    }));
    EXPECT_EQ(QApplication::focusWidget(), control(Agent::codex, "councilRetry"));
}

// From the configuration through the review to a running consultation, as
// the sheet offers each step.
TEST(CouncilSheet, TheConfigurationReviewAndRunOfferWhatTheyMay)
{
    useAppStyle();
    WorkItem item = test::task("t1");
    item.title = "Move uploads to a queue";
    item.notes = ""; // nothing to share: its toggle stays off
    item.planMarkdown = "1. Add the queue";
    ModelHarness h(true, workspace({item}));
    const auto seat = [](Agent agent, bool installed, std::string model, std::string effort) {
        return SeatOptions{.agent = agent, .installed = installed, .choices = {}, .model = model, .effort = effort};
    };
    const Options options{.seats = {seat(Agent::claude, true, "opus", "high"), seat(Agent::codex, false, "gpt-5", "xhigh"),
                                    seat(Agent::gemini, true, "pro", "")}, // Gemini takes no effort
                          .files = {taskFile("f1", "upload-log.txt"), taskFile("f2", "limits.md"),
                                    taskFile("f3", "sizes.csv")}};
    Review review{.question = "Which queue should uploads use?",
                  .context = {{.name = "Plan", .text = "1. Add the queue"}},
                  .seats = {},
                  .synthesis = Agent::gemini,
                  .fingerprint = "f"};
    for (const SeatOptions &s : options.seats)
        review.seats.push_back({.agent = s.agent,
                                .modelTitle = s.model,
                                .effectiveModel = s.model,
                                .effort = s.effort,
                                .installed = s.installed,
                                .state = std::nullopt,
                                .attempts = std::nullopt,
                                .failure = std::nullopt,
                                .answer = std::nullopt,
                                .usage = std::nullopt});
    council::Run run;
    run.id = "run-1";
    run.state = "consulting";
    run.question = review.question;
    run.synthesis = Agent::gemini;
    run.seats = review.seats;
    run.seats[0].state = "working";
    run.seats[1].state = "unavailable";
    run.seats[1].failure = "Codex isn’t installed.";
    run.seats[2].state = "answered";
    run.seats[2].answer = "Use the durable queue.";
    AgentRun::Usage usage;
    usage.inputTokens = 12345;
    usage.outputTokens = 678;
    usage.costEstimateUSD = 0.004;
    run.seats[2].usage = usage;
    std::optional<council::Run> current;
    h.handlers["native_task_council_options"] = [&](const json::Value &) { return data(encode(options)); };
    h.handlers["native_task_council_status"] = [&](const json::Value &) { return data(encode(Status{.run = current})); };
    h.handlers["native_agent_efforts"] = [](const json::Value &) { return data(nullptr); };
    h.handlers["native_task_council_preview"] = [&](const json::Value &) { return data(encode(review)); };
    h.handlers["native_task_council_start"] = [&](const json::Value &) {
        current = run;
        return data(encode(run));
    };
    h.start();
    ASSERT_EQ(quillmere::test::run(h.store().refresh()), nullptr);

    std::vector<std::string> submitted;
    TaskAgentCouncilSheet sheet(h.model(),
                                {.task = h.store().tasks().front(),
                                 .initialQuestion = "",
                                 .initialRunID = std::nullopt,
                                 .submitted = [&](const std::string &q) { submitted.push_back(q); }},
                                [] {});
    sheet.resize(TaskAgentCouncilSheet::kSide, TaskAgentCouncilSheet::kSide);
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return sheet.questionEditor() && sheet.questionEditor()->isVisible(); }));
    const auto toggle = [&](const QString &label) -> theme::GlassToggle * {
        for (auto *t : sheet.findChildren<theme::GlassToggle *>())
            if (t->text() == label)
                return t;
        return nullptr;
    };
    EXPECT_TRUE(toggle("Task title")->isEnabled());
    EXPECT_FALSE(toggle("Notes")->isEnabled()) << "empty notes cannot be shared";
    EXPECT_TRUE(toggle("Plan")->isEnabled());
    const auto effortPicker = [&](const QString &title) -> QWidget * {
        for (auto *d : sheet.findChildren<theme::BoardDropdownBase *>())
            if (d->accessibleName() == title)
                return d;
        return nullptr;
    };
    ASSERT_TRUE(effortPicker("Claude reasoning effort") && effortPicker("Gemini reasoning effort"));
    EXPECT_TRUE(effortPicker("Claude reasoning effort")->isVisibleTo(&sheet));
    EXPECT_FALSE(effortPicker("Gemini reasoning effort")->isVisibleTo(&sheet)) << "Gemini takes no effort";
    QPushButton *reviewButton = sheet.footerButton(FooterButton::review);
    EXPECT_FALSE(reviewButton->isEnabled()) << "no question yet";
    EXPECT_NEAR(drawnStrength(reviewButton), TaskAgentCouncilSheet::kReviewDisabledOpacity, 0.03) << "dimmed";

    // At most two files: the third waits until one is let go.
    QTest::mouseClick(toggle("upload-log.txt"), Qt::LeftButton);
    QTest::mouseClick(toggle("limits.md"), Qt::LeftButton);
    EXPECT_FALSE(toggle("sizes.csv")->isEnabled());
    EXPECT_TRUE(toggle("limits.md")->isEnabled());
    QTest::mouseClick(toggle("limits.md"), Qt::LeftButton);
    EXPECT_TRUE(toggle("sizes.csv")->isEnabled());
    QTest::mouseClick(toggle("Plan"), Qt::LeftButton);

    QTest::keyClicks(sheet.questionEditor(), QStringLiteral("Which queue should uploads use?"));
    ASSERT_TRUE(reviewButton->isEnabled());
    EXPECT_NEAR(drawnStrength(reviewButton), 1.0, 0.03) << "drawn whole once the question can be reviewed";
    keepScreenshot(&sheet, QStringLiteral("council-configuration.png"));
    reviewButton->click();
    ASSERT_TRUE(waitUntil([&] { return sheet.footerButton(FooterButton::start)->isVisible(); }));
    const json::Value input = h.lastRequest("native_task_council_preview")["input"];
    EXPECT_EQ(input["files"], (json::Value{"f1"}));
    EXPECT_EQ(input["includePlan"], true);
    EXPECT_EQ(input["includeNotes"], false);
    EXPECT_EQ(input["question"], "Which queue should uploads use?");
    EXPECT_TRUE(sheet.footerButton(FooterButton::start)->isEnabled());
    EXPECT_EQ(input["seats"]["gemini"], (json::Value{{"model", "pro"}, {"effort", ""}}));
    const auto seatLines = [&] {
        QStringList lines;
        for (auto *label : sheet.findChildren<QLabel *>())
            if (label->text().startsWith("opus") || label->text().startsWith("pro"))
                lines << label->text();
        lines.sort();
        return lines;
    };
    EXPECT_TRUE(waitUntil([&] { return seatLines() == QStringList{"opus · High", "pro"}; }))
        << "no effort beside Gemini's model: " << seatLines().join(" | ").toStdString();
    keepScreenshot(&sheet, QStringLiteral("council-review.png"));

    sheet.footerButton(FooterButton::start)->click();
    ASSERT_TRUE(waitUntil([&] { return sheet.seatCard(Agent::gemini) != nullptr; }));
    EXPECT_EQ(submitted, std::vector<std::string>{"Which queue should uploads use?"});
    EXPECT_EQ(sheet.headerButton()->text(), "Run in background");
    EXPECT_TRUE(sheet.footerButton(FooterButton::cancel)->isVisible());
    EXPECT_FALSE(sheet.footerButton(FooterButton::newConsultation)->isVisible());
    EXPECT_NE(sheet.seatCard(Agent::claude)->findChild<theme::AgentThinkingText *>(), nullptr)
        << "a working adviser's state gleams";
    EXPECT_EQ(sheet.seatCard(Agent::codex)->findChild<QPushButton *>(QStringLiteral("councilRetry")), nullptr)
        << "no retry while the run is active";
    keepScreenshot(&sheet, QStringLiteral("council-run.png"));
}
