// The work pane and the inspector's git panel in the real main window against
// the real service and real git: a task started in its own workspace, where
// the fake agent (as Codex) edits a file and runs a command.
#include "tests/support/FakeGitHub.h"
#include "tests/support/LiveWorkspace.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "tests/workspace-service/AgentScripts.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/task/git/GitSheets.h"
#include "ui/task/git/TaskGitActions.h"
#include "ui/task/git/logic/GitActionsFlow.h"
#include "ui/task/inspector/TaskConversationInspector.h"
#include "ui/task/pane/TaskChangesView.h"
#include "ui/task/pane/TaskDiffView.h"
#include "ui/task/pane/TaskLogsView.h"
#include "ui/task/pane/TaskWorkPane.h"
#include "ui/window/WorkspaceView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using quillmere::conversation::ComposerTextField;
using quillmere::conversation::isActive;
using quillmere::conversation::TaskConversationWorkspace;
using quillmere::task::TaskWorkTab;
namespace rules = quillmere::conversation::rules;
using quillmere::task::TaskChangesView;
using quillmere::task::TaskConversationInspector;
using quillmere::task::TaskGitActions;
using quillmere::task::TaskLogsView;
using quillmere::task::TaskWorkPane;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;
using namespace quillmere::workspace::test;
using quillmere::task::TaskChangesView;
using quillmere::task::TaskGitActions;
using quillmere::task::TaskLogsView;
using quillmere::task::TaskWorkPane;
using Json = nlohmann::json;

namespace {

constexpr const char *kPaneTitle = "Note the second step";

// Git as the user runs it in a terminal; its trimmed output.
QString git(const QString &folder, QStringList args)
{
    QProcess p;
    p.start(QStringLiteral("git"), QStringList{QStringLiteral("-C"), folder, QStringLiteral("-c"),
                                               QStringLiteral("user.name=Q"), QStringLiteral("-c"),
                                               QStringLiteral("user.email=q@example.invalid")}
                                       + args);
    const bool done = p.waitForFinished(30000);
    EXPECT_TRUE(done && p.exitCode() == 0) << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

class WorkPaneEndToEnd : public MainWindowFixture<std::unique_ptr<LiveWorkspace>>
{
protected:
    void SetUp() override
    {
        repo = root.filePath(QStringLiteral("site"));
        const QString home = root.filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(repo) && QDir().mkpath(home));
        // The user's own settings: who commits, a credential helper that
        // knows a GitHub token, and GitHub's address of the project, which
        // leads to a bare repository on disk.
        bare = root.filePath(QStringLiteral("remote.git"));
        writeFile(home + QStringLiteral("/.gitconfig"),
                  "[user]\n\tname = Q\n\temail = q@example.invalid\n"
                  "[credential]\n\thelper = \"!f() { test \\\"$1\\\" = get && echo username=me && echo "
                  "password=tok-123; }; f\"\n"
                  "[url \""
                      + bare.toUtf8() + "\"]\n\tinsteadOf = https://github.com/owner/site.git\n");
        git(root.path(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("-b"),
                          QStringLiteral("main"), bare});
        git(repo, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        writeFile(repo + QStringLiteral("/notes.txt"), "first\n");
        git(repo, {QStringLiteral("add"), QStringLiteral("notes.txt")});
        git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first")});
        git(repo, {QStringLiteral("push"), QStringLiteral("-q"), bare, QStringLiteral("main")});
        git(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                   QStringLiteral("https://github.com/owner/site.git")});

        // Codex edits a file and runs the tests, then works on until stopped.
        fake.script(then(codexOpening(),
                         {{{"writeFile", {{"path", "notes.txt"}, {"text", "first\nsecond\n"}}}},
                          say({{"method", "item/completed"},
                               {"params",
                                {{"item",
                                  {{"type", "commandExecution"},
                                   {"id", "call-1"},
                                   {"command", "npm test"},
                                   {"aggregatedOutput", "12 passing"},
                                   {"exitCode", 0},
                                   {"status", "completed"}}}}}}),
                          expect({{"method", "turn/interrupt"}}, {{"x", "/id"}}),
                          say({{"id", "{{x}}"}, {"result", Json::object()}}),
                          say({{"method", "turn/completed"},
                               {"params", {{"turn", {{"id", "turn-1"}, {"status", "interrupted"}}}}}}),
                          {{"waitEof", true}}}),
                    "codex");
        QProcessEnvironment env = fake.environment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("QUILLMERE_GITHUB_API"), QString::fromStdString(github.url()));
        live = liveWorkspaceWith(env);
        live->write<json::Value>(operation::setAgentSettings, {{"defaultAgent", "codex"},
                                                               {"workingFolder", repo.toStdString()},
                                                               {"permissionMode", "manual"}});
        ASSERT_FALSE(run([](WorkspaceModel *m) -> QCoro::Task<> { co_await m->store().setConnection(true); }(live->model.get())));
        ASSERT_TRUE(waitUntil([&] { return rules::agentConnectionReady(&*live->model->store().workspace()); },
                              quillmere::test::kProcessAnswerMs));
        task = live->createTask(kPaneTitle);

        ASSERT_TRUE(openWindow());
        live->model->select(task);
        ASSERT_TRUE(waitUntil([&] { return screen() && screen()->isVisible() && field()->isEnabled(); },
                              quillmere::test::kProcessAnswerMs));
    }

    TaskConversationWorkspace *screen() const { return window->findChild<TaskConversationWorkspace *>(); }
    ComposerTextField *field() const { return screen()->thread()->composer()->textField(); }
    TaskWorkPane *pane() const { return screen()->workPane(); }
    const AgentRun *latestRun() const { return screen()->thread()->thread().latestRun(); }
    QPushButton *control(const char *name) const { return window->findChild<QPushButton *>(QString::fromLatin1(name)); }
    static void press(QAbstractButton *button)
    {
        ASSERT_TRUE(button);
        ASSERT_TRUE(waitUntil([&] { return button->isVisible() && button->isEnabled(); }))
            << button->objectName().toStdString();
        QTest::keyClick(button, Qt::Key_Space);
    }
    // What the git panel showed, for a wait on it that ran out.
    std::string shown(const TaskGitActions &panel) const
    {
        const task::GitActionsFlow &flow = panel.flow();
        const WorkItem *now = live->find(task.id);
        const AgentRun *run = latestRun();
        return "status \"" + panel.statusText().value_or(QStringLiteral("(none)")).toStdString() + "\"; error \""
               + flow.operationError().value_or(QStringLiteral("(none)")).toStdString() + "\""
               + (flow.busy() ? "; busy" : "") + (panel.commitSheet() ? "; the commit sheet" : "")
               + (panel.pushSheet() ? "; the push sheet" : "") + (panel.pullSheet() ? "; the pull sheet" : "")
               + "; the panel's task at revision " + std::to_string(flow.task().revision) + ", the store's at "
               + (now ? std::to_string(now->revision) + " " + std::string(json::textOf(now->status)) : "(none)")
               + "; run " + (run ? run->state : "(none)");
    }
    // A tab as the user picks it: by its button in the shown pane, else by
    // its shortcut from the composer.
    QWidget *showTab(TaskWorkTab tab)
    {
        if (pane()->isVisible()) {
            if (!pane()->tabButton(tab)->isChecked())
                pane()->tabButton(tab)->click();
        } else {
            field()->setFocus();
            if (tab == TaskWorkTab::logs)
                QTest::keyClick(field(), Qt::Key_J, Qt::ControlModifier);
            else if (tab == TaskWorkTab::changes)
                QTest::keyClick(field(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
            else
                ADD_FAILURE() << "no shortcut used for this tab";
        }
        for (int pass = 0; pass < 5; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QApplication::processEvents();
        }
        return pane()->content();
    }

    FakeAgent fake;
    FakeGitHub github;
    QTemporaryDir root;
    QString repo, bare;
    WorkItem task;
};

} // namespace

TEST_F(WorkPaneEndToEnd, TheAgentsWorkInItsOwnWorkspaceIsFollowedThenCommittedPushedAndOfferedFromTheInspector)
{
    // Sent from the composer with a separate workspace.
    QPushButton *separate = control("separateWorkspace");
    ASSERT_TRUE(waitUntil([&] { return separate->isVisible(); }, quillmere::test::kProcessAnswerMs));
    press(separate);
    ASSERT_TRUE(separate->isChecked());
    field()->setFocus();
    QTest::keyClicks(field(), QStringLiteral("Add the second step"));
    QPushButton *send = screen()->thread()->composer()->sendButton();
    ASSERT_TRUE(waitUntil([&] { return send->isEnabled(); }));
    send->click();
    ASSERT_TRUE(waitUntil([&] { return latestRun() && latestRun()->taskWorkspace && isActive(latestRun()); },
                          quillmere::test::kProcessAnswerMs));
    const QString worktree = QString::fromStdString(latestRun()->taskWorkspace->worktree);
    EXPECT_NE(QDir(worktree).canonicalPath(), QDir(repo).canonicalPath());

    // Logs follows the working run: the command's output arrives.
    auto *logs = qobject_cast<TaskLogsView *>(showTab(TaskWorkTab::logs));
    ASSERT_TRUE(logs);
    const auto showsOutput = [&] {
        for (QPlainTextEdit *text : logs->outputTexts())
            if (text->toPlainText().contains(QStringLiteral("12 passing")))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(showsOutput, quillmere::test::kProcessAnswerMs));
    EXPECT_TRUE(isActive(latestRun())) << "seen while the run works";

    // Changes: the agent's edit of the workspace, with its diff.
    auto *changes = qobject_cast<TaskChangesView *>(showTab(TaskWorkTab::changes));
    ASSERT_TRUE(changes);
    ASSERT_TRUE(waitUntil([&] { return changes->diffView() != nullptr; }, quillmere::test::kProcessAnswerMs));
    QAbstractItemModel *files = changes->fileList()->model();
    ASSERT_EQ(files->rowCount(), 1);
    EXPECT_EQ(files->index(0, 0).data().toString(), "notes.txt");
    EXPECT_EQ(changes->diffView()->shownLines(), (QStringList{"@@ -1 +1,2 @@", " first", "+second"}));
    EXPECT_EQ(QFile(repo + QStringLiteral("/notes.txt")).size(), 6) << "the project's own folder is untouched";

    // Stopped, the run leaves the workspace to the inspector's git panel.
    press(control("taskStopRun"));
    press(control("stopRun"));
    ASSERT_TRUE(waitUntil([&] { return latestRun() && !isActive(latestRun()); }, quillmere::test::kProcessAnswerMs));

    // The user stages a file in the workspace and commits it from Details.
    writeFile(worktree + QStringLiteral("/staged.txt"), "ready\n");
    git(worktree, {QStringLiteral("add"), QStringLiteral("staged.txt")});
    const int before = git(worktree, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")}).toInt();
    showTab(TaskWorkTab::details);
    TaskGitActions *panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        TaskConversationInspector *inspector = window->view()->inspector();
        panel = inspector && inspector->isVisible() ? inspector->gitActions() : nullptr;
        return panel && panel->commitButton()->isEnabled();
    }, 20000)) << (panel ? shown(*panel) : "no git panel");
    press(panel->commitButton());
    ASSERT_TRUE(waitUntil([&] { return panel->commitSheet() != nullptr; }, quillmere::test::kProcessAnswerMs))
        << shown(*panel);
    QStringList staged;
    for (QWidget *row : panel->commitSheet()->findChildren<QWidget *>(QStringLiteral("gitStagedFile")))
        staged << row->accessibleName();
    EXPECT_EQ(staged, QStringList{"staged.txt: Added"});
    press(panel->commitSheet()->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return panel->commitSheet() == nullptr && panel->statusText(); },
                          quillmere::test::kProcessAnswerMs))
        << shown(*panel);

    const QString head = git(worktree, {QStringLiteral("rev-parse"), QStringLiteral("--short=7"), QStringLiteral("HEAD")});
    EXPECT_EQ(panel->statusText(), QStringLiteral("Local commit %1 saved.").arg(head));
    EXPECT_EQ(git(worktree, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")}).toInt(),
              before + 1);
    EXPECT_EQ(git(worktree, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}), kPaneTitle);
    EXPECT_EQ(git(worktree, {QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--"),
                             QStringLiteral("staged.txt")}),
              "");

    // The branch is pushed to the project's remote (GitHub's address, which
    // the user's settings lead to the bare repository)…
    const QString branch = git(worktree, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")});
    press(panel->pushButton());
    ASSERT_TRUE(waitUntil([&] { return panel->pushSheet() != nullptr; }, quillmere::test::kProcessAnswerMs))
        << shown(*panel);
    press(panel->pushSheet()->confirmButton());
    ASSERT_TRUE(waitUntil(
        [&] {
            return panel->pushSheet() == nullptr
                   && panel->statusText() != QStringLiteral("Local commit %1 saved.").arg(head);
        },
        quillmere::test::kProcessAnswerMs))
        << shown(*panel);
    EXPECT_EQ(panel->statusText(), QStringLiteral("Destination confirmed %1.").arg(head));
    EXPECT_EQ(git(bare, {QStringLiteral("rev-parse"), QStringLiteral("--short=7"), QStringLiteral("refs/heads/") + branch}),
              head);

    // …and offered as a draft pull request on (the loopback fake of) GitHub.
    const std::string page = "https://github.com/owner/site/pull/4";
    github.answer("[]", R"({"number":4,"html_url":")" + page + R"(","draft":true})");
    press(panel->pullButton());
    ASSERT_TRUE(waitUntil([&] { return panel->pullSheet() != nullptr; }, quillmere::test::kProcessAnswerMs))
        << shown(*panel);
    EXPECT_EQ(panel->pullSheet()->titleField()->text(), kPaneTitle);
    press(panel->pullSheet()->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return panel->statusText() == QStringLiteral("Draft #4 confirmed on GitHub."); },
                          quillmere::test::kProcessAnswerMs))
        << shown(*panel);
    const auto requests = github.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests.back().head.starts_with("POST /repos/owner/site/pulls HTTP/1.1")) << requests.back().head;
    EXPECT_NE(requests.back().head.find("Authorization: Bearer tok-123"), std::string::npos);
}

// Names git quotes or ends with a TAB, and two that differ only in a byte
// that is no UTF-8 and show alike: each row of the Changes tab shows its own
// patch, read by the real service from the project's folder.
TEST_F(WorkPaneEndToEnd, EachRowOfTheChangesTabShowsItsOwnPatch)
{
    const std::string folder = repo.toStdString();
    std::ofstream(folder + "/Meeting notes.md") << "first\n";
    std::ofstream(folder + "/say \"hi\".txt") << "first\n";
    git(repo, {QStringLiteral("add"), QStringLiteral("-A")});
    git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("names")});
    std::ofstream(folder + "/Meeting notes.md", std::ios::app) << "meeting\n";
    std::ofstream(folder + "/say \"hi\".txt", std::ios::app) << "hi\n";
    // Removed here: Qt cannot name them to remove them with the folder.
    struct Written
    {
        std::vector<std::string> paths;
        ~Written()
        {
            for (const std::string &path : paths)
                std::remove(path.c_str());
        }
    } const written{{folder + "/x\xfe.txt", folder + "/x\xff.txt"}};
    std::ofstream(written.paths[0]) << "fe\n";
    std::ofstream(written.paths[1]) << "ff\n";

    auto *changes = qobject_cast<TaskChangesView *>(showTab(TaskWorkTab::changes));
    ASSERT_TRUE(changes);
    ASSERT_TRUE(waitUntil([&] { return changes->diffView() != nullptr; }, quillmere::test::kProcessAnswerMs));
    QAbstractItemModel *files = changes->fileList()->model();
    const struct
    {
        QString row;
        QStringList lines;
    } rows[] = {
        {QStringLiteral("Meeting notes.md"), {"@@ -1 +1,2 @@", " first", "+meeting"}},
        {QStringLiteral("say \"hi\".txt"), {"@@ -1 +1,2 @@", " first", "+hi"}},
        {QStringLiteral("x\uFFFD.txt"), {"@@ -0,0 +1 @@", "+fe"}},
        {QStringLiteral("x\uFFFD.txt"), {"@@ -0,0 +1 @@", "+ff"}},
    };
    ASSERT_EQ(files->rowCount(), int(std::size(rows)));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].lines.join(' ').toStdString());
        EXPECT_EQ(files->index(i, 0).data().toString(), rows[i].row);
        changes->fileList()->setCurrentIndex(files->index(i, 0));
        EXPECT_TRUE(waitUntil([&] { return changes->diffView() && changes->diffView()->shownLines() == rows[i].lines; }))
            << (changes->diffView() ? changes->diffView()->shownLines().join('|').toStdString() : "no diff shown");
    }
}
