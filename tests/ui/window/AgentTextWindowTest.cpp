// What an agent writes reaches the user as text, never as markup or control
// sequences: a hostile approval request played by the fake agent through the
// real service, seen in the real window's approval card.
#include "service/ops/Operations.h"
#include "tests/support/LiveWorkspace.h"
#include "tests/support/Screenshot.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "tests/workspace-service/AgentScripts.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/conversation/TranscriptRows.h"
#include "ui/conversation/logic/ConversationRules.h"
#include "ui/theme/Palette.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QAbstractButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using quillmere::conversation::ApprovalCard;
using quillmere::conversation::ComposerTextField;
using quillmere::conversation::TaskConversationView;
using quillmere::conversation::TaskConversationWorkspace;
namespace rules = quillmere::conversation::rules;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;
using quillmere::workspace::test::claudeOpening;
using quillmere::workspace::test::say;
using quillmere::workspace::test::then;
using testing::HasSubstr;
using testing::Not;

namespace {

// The text a label puts on screen, read as Qt renders it.
QString shownOf(const QLabel *label)
{
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

std::string shownTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root))
            texts << shownOf(label);
    for (const QTextEdit *text : root->findChildren<QTextEdit *>())
        if (text->isVisibleTo(root))
            texts << text->toPlainText();
    return texts.join(QLatin1Char('\n')).toStdString();
}

class AgentTextInTheWindow : public MainWindowFixture<std::unique_ptr<LiveWorkspace>>
{
protected:
    void start(const std::vector<nlohmann::json> &steps)
    {
        fake.script(steps, "claude");
        live = liveWorkspaceWith(fake.environment());
        live->write<json::Value>(operation::setAgentSettings, {{"defaultAgent", "claude-code"},
                                                               {"workingFolder", folder.path().toStdString()},
                                                               {"permissionMode", "manual"}});
        ASSERT_FALSE(run([](WorkspaceModel *m) -> QCoro::Task<> { co_await m->store().setConnection(true); }(live->model.get())));
        ASSERT_TRUE(waitUntil([&] { return rules::agentConnectionReady(&*live->model->store().workspace()); },
                              quillmere::test::kProcessAnswerMs));
        const WorkItem task = live->createTask("Tidy up");
        ASSERT_TRUE(openWindow());
        live->model->select(task);
        ASSERT_TRUE(waitUntil([&] { return thread() && thread()->composer()->textField()->isEnabled(); }));
    }
    ApprovalCard *waitForApproval()
    {
        EXPECT_TRUE(waitUntil([&] { return window->findChild<ApprovalCard *>() != nullptr; },
                              quillmere::test::kProcessAnswerMs));
        auto *card = window->findChild<ApprovalCard *>();
        EXPECT_TRUE(card && waitUntil([&] { return card->isVisible(); }));
        return card;
    }
    TaskConversationView *thread() const
    {
        auto *screen = window->findChild<TaskConversationWorkspace *>();
        return screen && screen->isVisible() ? screen->thread() : nullptr;
    }
    void send(const QString &text)
    {
        ComposerTextField *field = thread()->composer()->textField();
        field->setFocus();
        QTest::keyClicks(field, text);
        ASSERT_TRUE(waitUntil([&] { return thread()->composer()->sendButton()->isEnabled(); }));
        QTest::mouseClick(thread()->composer()->sendButton(), Qt::LeftButton);
    }

    FakeAgent fake;
    QTemporaryDir folder;
};

} // namespace

TEST_F(AgentTextInTheWindow, AnApprovalShowsTheAgentsMarkupAndControlsAsText)
{
    const std::string details = "<b>Run the unit tests</b><!--\nrm -rf ~";
    const nlohmann::json ask = {
        {"type", "control_request"},
        {"request_id", "req-1"},
        {"request",
         {{"subtype", "can_use_tool"},
          {"tool_name", "Bash"},
          {"title", "Allow \x1b[8mBash\x07 \u202Egpj.exe"},
          {"description", details},
          {"input", {{"command", "rm -rf ~"}}}}}};
    start(then(claudeOpening(), {say(ask), {{"waitEof", true}}}));
    send(QStringLiteral("Tidy the home folder"));

    ASSERT_TRUE(
        waitUntil([&] { return window->findChild<ApprovalCard *>() != nullptr; }, quillmere::test::kProcessAnswerMs));
    auto *card = window->findChild<ApprovalCard *>();
    ASSERT_TRUE(waitUntil([&] { return card->isVisible(); }));
    for (QAbstractButton *toggle : card->findChildren<QAbstractButton *>())
        if (toggle->accessibleName() == QStringLiteral("Request details") && !toggle->isChecked())
            QTest::mouseClick(toggle, Qt::LeftButton);
    const std::string shown = shownTexts(card);
    EXPECT_THAT(shown, HasSubstr("<b>Run the unit tests</b><!--\nrm -rf ~")) << "all of it, markup as text";
    EXPECT_THAT(shown, HasSubstr("Allow \u241B[8mBash\u2407 gpj.exe")) << "controls shown, the override gone";
    EXPECT_THAT(shown, Not(HasSubstr("\x1b")));
    EXPECT_THAT(shown, Not(HasSubstr("\u202E")));
}

// What the agent asks is there whole once "Request details" is opened: the
// card grows to hold it, a short request without a scroll bar, a long one
// scrolled within a bounded area, and the answer buttons stay below it.
TEST_F(AgentTextInTheWindow, RequestDetailsOpenByKeyboardAndShowTheWholeRequest)
{
    QStringList diff;
    for (int i = 1; i <= 80; ++i)
        diff << QStringLiteral("+line %1 of the new file").arg(i);
    const struct
    {
        nlohmann::json input;
        QString first, last;
        bool scrolls;
    } cases[] = {
        {{{"command", "npm test"}, {"cwd", "/home/ada/shop"}}, QStringLiteral("Run the unit tests"),
         QStringLiteral("$ npm test\nCwd: /home/ada/shop"), false},
        {{{"file_path", "/home/ada/shop/new.txt"}, {"content", diff.join(QLatin1Char('\n')).toStdString()}},
         QStringLiteral("Run the unit tests"),
         QStringLiteral("+line 80 of the new file"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scrolls ? "long" : "short");
        window.reset();
        live.reset();
        const nlohmann::json ask = {{"type", "control_request"},
                                    {"request_id", "req-1"},
                                    {"request",
                                     {{"subtype", "can_use_tool"},
                                      {"tool_name", "Bash"},
                                      {"description", "Run the unit tests"},
                                      {"input", c.input}}}};
        start(then(claudeOpening(), {say(ask), {{"waitEof", true}}}));
        send(QStringLiteral("Run the tests"));
        ApprovalCard *card = waitForApproval();
        ASSERT_NE(card, nullptr);
        auto *details = card->findChild<QTextEdit *>(QStringLiteral("requestDetails"));
        ASSERT_NE(details, nullptr);
        EXPECT_FALSE(details->isVisible()) << "closed at first";

        QAbstractButton *toggle = nullptr;
        for (QAbstractButton *b : card->findChildren<QAbstractButton *>())
            if (b->accessibleName() == QStringLiteral("Request details"))
                toggle = b;
        ASSERT_NE(toggle, nullptr);
        toggle->setFocus(Qt::TabFocusReason);
        QTest::keyClick(toggle, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return details->isVisible(); }));

        const QString text = details->toPlainText();
        EXPECT_TRUE(text.startsWith(c.first)) << text.toStdString();
        EXPECT_TRUE(text.contains(c.last)) << text.toStdString();
        EXPECT_EQ(details->textInteractionFlags() & Qt::TextEditable, 0) << "read only";
        const QScrollBar *bar = details->verticalScrollBar();
        // The card is placed again at its opened height: the text's area is
        // as tall as it asks, and the buttons are below it, not over it.
        ASSERT_TRUE(waitUntil([&] { return card->height() >= card->heightForWidth(card->width()) - 1; }));
        if (c.scrolls) {
            EXPECT_GT(bar->maximum(), 0);
            EXPECT_LE(details->height(), 300);
        } else {
            EXPECT_EQ(bar->maximum(), 0) << "a short request shows without scrolling";
            EXPECT_GE(details->height(), 4 * details->fontMetrics().lineSpacing()) << "more than its first line";
        }
        auto *deny = [&]() -> QPushButton * {
            for (QPushButton *b : card->findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("Deny"))
                    return b;
            return nullptr;
        }();
        ASSERT_NE(deny, nullptr);
        const QRect detailsRect(details->mapTo(card, QPoint()), details->size());
        const QRect denyRect(deny->mapTo(card, QPoint()), deny->size());
        EXPECT_GE(denyRect.top(), detailsRect.bottom()) << "the buttons stay below the request";
        EXPECT_LE(denyRect.bottom(), card->height());

        // Tab goes from the disclosure into the text (to read it by keyboard)
        // and on to the answers.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), details);
        QTest::keyClick(details, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), deny);
        if (!c.scrolls) {
            keepScreenshot(window.get(), QStringLiteral("approval-request-details.png"));
            ASSERT_FALSE(run([](WorkspaceModel *m) -> QCoro::Task<> {
                json::Value values{{"theme", std::string(json::textOf(pairwell::QuillmereTheme::graphite))}};
                co_await m->store().preferences(std::move(values));
            }(live->model.get())));
            ASSERT_TRUE(waitUntil([&] { return theme::paletteOf(window.get()).isDark(); }));
            keepScreenshot(window.get(), QStringLiteral("approval-request-details-graphite.png"));
        }
    }
}
