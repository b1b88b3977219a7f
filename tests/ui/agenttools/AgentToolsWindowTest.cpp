// The skills and commands sheet and the Codex goal sheet inside the real
// main window against the real service: a temporary home's skills and
// commands, reached and used from the keyboard at the window's minimum size;
// a goal started, paused and resumed with the fake agent as Codex.
#include "service/ops/Operations.h"
#include "tests/support/LiveWorkspace.h"
#include "tests/support/Screenshot.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "tests/workspace-service/AgentScripts.h"
#include "ui/agenttools/TaskAgentActions.h"
#include "ui/agenttools/TaskCodexGoal.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/task/details/PanelSheet.h"
#include "ui/theme/IconButton.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using quillmere::agenttools::TaskAgentActions;
using quillmere::agenttools::TaskCodexGoal;
using quillmere::conversation::ComposerTextField;
using quillmere::conversation::ConversationComposer;
using quillmere::conversation::TaskConversationView;
using quillmere::conversation::TaskConversationWorkspace;
using quillmere::conversation::ThreadState;
using quillmere::task::PanelSheet;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;

namespace {

void writeAgentFile(const QString &path, const QByteArray &text)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

class AgentToolsInWindow : public MainWindowFixture<std::unique_ptr<LiveWorkspace>>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid() && project.isValid());
        // Claude's own folders in the service's home: a skill and a command.
        writeAgentFile(home.filePath(QStringLiteral(".claude/skills/tidy-imports/SKILL.md")),
                  "---\nname: tidy-imports\ndescription: Sorts and prunes the imports\n---\nDo it.\n");
        writeAgentFile(home.filePath(QStringLiteral(".claude/commands/ship.md")),
                  "---\ndescription: Builds and tags a release\n---\nShip it.\n");
        QProcessEnvironment environment = fake.environment();
        environment.insert(QStringLiteral("HOME"), home.path());
        live = liveWorkspaceWith(environment);
        live->write<json::Value>(operation::setAgentSettings, {{"defaultAgent", "claude-code"},
                                                               {"workingFolder", project.path().toStdString()},
                                                               {"permissionMode", "manual"}});
        task = live->createTask("Tidy the sources");
        ASSERT_TRUE(openWindow());
        live->model->select(task);
        ASSERT_TRUE(waitUntil([&] { return thread() && field()->isEnabled(); }));
    }

    TaskConversationView *thread() const
    {
        auto *screen = window->findChild<TaskConversationWorkspace *>();
        return screen && screen->isVisible() ? screen->thread() : nullptr;
    }
    ConversationComposer *composer() const { return thread()->composer(); }
    ComposerTextField *field() const { return composer()->textField(); }
    const ThreadState &state() const { return thread()->thread().state(); }
    // The sheet up over the window with the focus inside it.
    TaskAgentActions *openSheet()
    {
        QAbstractButton *button = composer()->agentActionsButton();
        if (!waitUntil([&] { return button->isVisible(); }))
            return nullptr;
        EXPECT_EQ(button->accessibleName(), "Skills and commands");
        EXPECT_EQ(composer()->agentActionsButton()->symbol(), "slash.square") << "what the button does, not a ⌘ key";
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        if (!waitUntil([&] { return thread()->agentActionsSheet() && thread()->agentActionsSheet()->isVisible(); }))
            return nullptr;
        PanelSheet *sheet = thread()->agentActionsSheet();
        EXPECT_TRUE(waitUntil([&] { return sheet->isAncestorOf(QApplication::focusWidget()); }));
        return sheet->findChild<TaskAgentActions *>();
    }
    static void press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

    FakeAgent fake;
    QTemporaryDir home;
    QTemporaryDir project;
    WorkItem task;
};

} // namespace

TEST_F(AgentToolsInWindow, TheHomesSkillGoesInFrontOfTheDraftFromTheKeyboard)
{
    field()->setFocus();
    QTest::keyClicks(field(), QStringLiteral("then run the tests"));
    ASSERT_TRUE(waitUntil([&] { return state().draft == "then run the tests"; }));

    TaskAgentActions *sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(state().actionProvider, Agent::claude) << "the composer's agent";
    EXPECT_EQ(sheet->size(), TaskAgentActions::kSize);
    const QRect inside = window->rect();
    EXPECT_TRUE(inside.contains(QRect(sheet->mapTo(window.get(), QPoint(0, 0)), sheet->size())))
        << "whole inside the minimum window";
    ASSERT_TRUE(waitUntil([&] { return sheet->rowButtons().size() == 2; })) << sheet->notice().toStdString();
    keepScreenshot(thread()->agentActionsSheet(), QStringLiteral("skills-and-commands.png"));
    EXPECT_EQ(sheet->rowButtons()[0]->text(), "Copy") << "commands sort before skills";
    EXPECT_EQ(sheet->rowButtons()[1]->text(), "Insert");

    // Typed into the search field, which has the focus; Tab to the row.
    EXPECT_EQ(QApplication::focusWidget(), sheet->queryField());
    QTest::keyClicks(sheet->queryField(), QStringLiteral("IMPORTS"));
    ASSERT_EQ(sheet->rowButtons().size(), 1);
    for (int i = 0; i < 10 && QApplication::focusWidget() != sheet->rowButtons()[0]; ++i)
        press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), sheet->rowButtons()[0]);
    press(Qt::Key_Space);

    ASSERT_TRUE(waitUntil([&] { return !thread()->agentActionsSheet() && !state().actionProvider; }));
    EXPECT_EQ(state().draft, "/tidy-imports then run the tests");
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field(); })) << "back in the composer";
}

TEST_F(AgentToolsInWindow, ACommandIsCopiedAndEscapeClosesTheSheet)
{
    TaskAgentActions *sheet = openSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->rowButtons().size() == 2; })) << sheet->notice().toStdString();
    QPushButton *copy = sheet->rowButtons()[0];
    copy->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/ship");
    ASSERT_TRUE(waitUntil([&] { return sheet->rowButtons().size() == 2 && sheet->rowButtons()[0]->text() == "Copied"; }));
    EXPECT_TRUE(sheet->rowButtons()[0]->hasFocus()) << "the pressed row keeps the focus";
    EXPECT_TRUE(state().draft.empty());

    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !thread()->agentActionsSheet() && !state().actionProvider; }));
}

namespace {

// The fake agent as Codex's app server: it says at its handshake that it
// keeps goals, and its turn runs until the test ends.
class CodexGoalInWindow : public AgentToolsInWindow
{
protected:
    void SetUp() override
    {
        using namespace quillmere::workspace::test;
        ASSERT_TRUE(project.isValid());
        fake.script(then(codexOpening("thr-goal"), {{{"waitEof", true}}}), "codex");
        live = liveWorkspaceWith(fake.environment());
        live->write<json::Value>(operation::setAgentSettings, {{"defaultAgent", "codex"},
                                                               {"workingFolder", project.path().toStdString()},
                                                               {"permissionMode", "manual"}});
        ASSERT_FALSE(run([](WorkspaceModel *m) -> QCoro::Task<> { co_await m->store().setConnection(true); }(
            live->model.get())));
        ASSERT_TRUE(
            waitUntil([&] { return live->model->store().agentConnectionReady(); }, quillmere::test::kProcessAnswerMs));
        task = live->createTask("Fix the login loop");
        ASSERT_TRUE(openWindow());
        live->model->select(task);
        ASSERT_TRUE(waitUntil([&] { return thread() && field()->isEnabled(); }));
    }

    // The service ends and starts again on the same profile, with the fake
    // agent on its PATH; the window stays open on the conversation.
    void restartService()
    {
        stopService(*live->model);
        const QProcessEnvironment environment = fake.environment(QProcessEnvironment());
        std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved;
        for (const QString &key : environment.keys()) {
            const QByteArray name = key.toLocal8Bit();
            saved.emplace_back(name, qEnvironmentVariableIsSet(name.constData())
                                         ? std::optional(qgetenv(name.constData()))
                                         : std::nullopt);
            qputenv(name.constData(), environment.value(key).toLocal8Bit());
        }
        live->model->store().service().start(live->profile, false);
        for (const auto &[name, value] : saved) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
        ASSERT_TRUE(
            waitUntil([&] { return live->model->store().service().isReady(); }, quillmere::test::kProcessAnswerMs));
    }

    // The sheet's text once `shown` holds, else a failure naming what it said.
    bool sheetShows(TaskCodexGoal *sheet, const QString &text)
    {
        const bool shown =
            waitUntil([&] { return sheet->shownText().contains(text); }, quillmere::test::kProcessAnswerMs);
        EXPECT_TRUE(shown) << sheet->shownText().toStdString();
        return shown;
    }
};

} // namespace

TEST_F(CodexGoalInWindow, TheGoalIsStartedPausedAndResumedWhileTheConversationStaysOpen)
{
    QPushButton *goalButton = composer()->codexGoalButton();
    EXPECT_FALSE(goalButton->isVisible()) << "no Codex has said it keeps goals yet";

    // The first message starts Codex, whose handshake says it keeps goals:
    // the button shows in this same conversation, without opening it again.
    field()->setFocus();
    QTest::keyClicks(field(), QStringLiteral("Find the loop"));
    QPushButton *send = composer()->sendButton();
    ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }));
    send->click();
    ASSERT_TRUE(waitUntil([&] { return goalButton->isVisible() && goalButton->isEnabled(); },
                          quillmere::test::kProcessAnswerMs))
        << "supportsCodexGoals: " << (state().options && state().options->supportsCodexGoals.value_or(false));
    ASSERT_TRUE(waitUntil([&] {
        const WorkItem *now = live->find(task.id);
        return now && now->status == WorkStatus::working;
    }));

    goalButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(goalButton, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return thread()->codexGoalSheet() && thread()->codexGoalSheet()->isVisible(); }));
    auto *sheet = thread()->codexGoalSheet()->findChild<TaskCodexGoal *>();
    ASSERT_TRUE(sheet);

    // The form, then Start: Codex confirms later, and the watch shows it.
    ASSERT_TRUE(waitUntil([&] { return sheet->objectiveEditor()->isVisible(); }, quillmere::test::kProcessAnswerMs))
        << sheet->shownText().toStdString();
    sheet->objectiveEditor()->setFocus();
    QTest::keyClicks(sheet->objectiveEditor(), QStringLiteral("Ship the login fix"));
    QTest::keyClicks(sheet->budgetField(), QStringLiteral("25000"));
    ASSERT_TRUE(waitUntil([&] { return sheet->startButton()->isVisible() && sheet->startButton()->isEnabled(); }));
    sheet->startButton()->click();
    ASSERT_TRUE(sheetShows(sheet, QStringLiteral("Active")));
    EXPECT_TRUE(sheet->shownText().contains(QStringLiteral("Ship the login fix")));

    ASSERT_TRUE(waitUntil([&] { return sheet->pauseButton()->isVisible() && sheet->pauseButton()->isEnabled(); }));
    sheet->pauseButton()->click();
    ASSERT_TRUE(sheetShows(sheet, QStringLiteral("Paused")));

    ASSERT_TRUE(waitUntil([&] { return sheet->resumeButton()->isVisible() && sheet->resumeButton()->isEnabled(); }));
    sheet->resumeButton()->click();
    ASSERT_TRUE(sheetShows(sheet, QStringLiteral("Active")));
    EXPECT_FALSE(sheet->resumeButton()->isVisible());

    // The service restarts and its Codex is gone: the button is back in the
    // same conversation and the sheet reads the goal through a Codex the
    // service opens for the thread, without a turn.
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !thread()->codexGoalSheet(); }));
    auto resumed = quillmere::workspace::test::codexOpening("thr-goal");
    resumed[4] = quillmere::workspace::test::expect({{"method", "thread/resume"}, {"params", {{"threadId", "thr-goal"}}}},
                                                    {{"t", "/id"}});
    resumed.resize(9); // up to the thread's answer: no turn
    resumed.push_back({{"waitEof", true}});
    fake.script(resumed, "codex");
    restartService();
    // The run the restart interrupted reads the options again, from a
    // service that has run no Codex yet.
    ASSERT_TRUE(waitUntil([&] {
        const auto &runs = live->model->store().workspace()->agentRuns;
        return !runs.empty() && runs.back().stateIs(RunState::interrupted);
    }, 20000));
    // The window may have built the conversation again meanwhile.
    const auto shownButton = [&]() -> QPushButton * {
        QPushButton *button = thread() ? composer()->codexGoalButton() : nullptr;
        return button && button->isVisible() && button->isEnabled() ? button : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return shownButton() != nullptr; }, quillmere::test::kProcessAnswerMs))
        << "supportsCodexGoals: "
        << (thread() && state().options && state().options->supportsCodexGoals.value_or(false));
    shownButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(shownButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return thread() && thread()->codexGoalSheet() && thread()->codexGoalSheet()->isVisible(); }));
    sheet = thread()->codexGoalSheet()->findChild<TaskCodexGoal *>();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheetShows(sheet, QStringLiteral("Ship the login fix")));
    EXPECT_TRUE(sheet->shownText().contains(QStringLiteral("Active")));
}
