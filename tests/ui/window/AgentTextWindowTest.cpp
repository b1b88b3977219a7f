// What an agent writes reaches the user as text, never as markup or control
// sequences: a hostile approval request played by the fake agent through the
// real service, seen in the real window's approval card.
#include "model/Operations.h"
#include "tests/support/LiveWorkspace.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/workspace-service/AgentScripts.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/conversation/TranscriptRows.h"
#include "ui/conversation/logic/ConversationRules.h"
#include "ui/theme/FakeSystemAppearance.h"
#include "ui/theme/QuillmereStyle.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QAbstractButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using quillmere::conversation::ApprovalCard;
using quillmere::conversation::ComposerTextField;
using quillmere::conversation::TaskConversationView;
using quillmere::conversation::TaskConversationWorkspace;
namespace rules = quillmere::conversation::rules;
using quillmere::theme::FakeSystemAppearance;
using quillmere::theme::QuillmereStyle;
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
    return texts.join(QLatin1Char('\n')).toStdString();
}

class AgentTextInTheWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!qobject_cast<QuillmereStyle *>(QApplication::style()))
            QApplication::setStyle(new QuillmereStyle);
    }
    void start(const std::vector<nlohmann::json> &steps)
    {
        fake.script(steps, "claude");
        live = liveWorkspaceWith(fake.environment());
        live->write<json::Value>(operation::setAgentSettings, {{"defaultAgent", "claude-code"},
                                                               {"workingFolder", folder.path().toStdString()},
                                                               {"permissionMode", "manual"}});
        ASSERT_FALSE(run([](WorkspaceModel *m) -> QCoro::Task<> { co_await m->store().setConnection(true); }(live->model.get())));
        ASSERT_TRUE(waitUntil([&] { return rules::agentConnectionReady(&*live->model->store().workspace()); }, 10000));
        const WorkItem task = live->createTask("Tidy up");
        window = std::make_unique<MainWindow>(*live->model, &appearance);
        window->resize(window->minimumSize());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        live->model->select(task);
        ASSERT_TRUE(waitUntil([&] { return thread() && thread()->composer()->textField()->isEnabled(); }));
    }
    void TearDown() override
    {
        window.reset();
        live.reset();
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
    std::unique_ptr<LiveWorkspace> live;
    FakeSystemAppearance appearance;
    std::unique_ptr<MainWindow> window;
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

    ASSERT_TRUE(waitUntil([&] { return window->findChild<ApprovalCard *>() != nullptr; }, 20000));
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
