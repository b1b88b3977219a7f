// The git actions inside the real main window, where the user meets them:
// the open task's Details tab, its inspector's run section, the sheets over
// the window. The service is a recording fake that holds each git request
// until the test answers it, so what goes on the wire is read exactly.
#include "tests/support/Screenshot.h"
#include "tests/ui/window/FocusRing.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/task/git/GitSheets.h"
#include "ui/task/git/TaskGitActions.h"
#include "ui/task/git/logic/GitActionsFlow.h"
#include "ui/task/inspector/TaskConversationInspector.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Links.h"
#include "ui/theme/Palette.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/window/WorkspaceView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using pairwell::QuillmereTheme;
using quillmere::conversation::TaskConversationWorkspace;
using quillmere::task::TaskWorkTab;
using quillmere::task::CommitSheet;
using quillmere::task::GitActionsFlow;
using quillmere::task::PullSheet;
using quillmere::task::PushSheet;
using quillmere::task::TaskConversationInspector;
using quillmere::task::TaskGitActions;
using quillmere::theme::Divider;
using quillmere::theme::ThemedScrollView;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;
using quillmere::task::CommitSheet;
using quillmere::task::GitActionsFlow;
using quillmere::task::PullSheet;
using quillmere::task::PushSheet;
using quillmere::task::TaskGitActions;

namespace {

constexpr const char *kTitle = "Fix the login form";
constexpr std::int64_t kRevision = 4;

Workspace gitWorkspace(const std::string &state = "review", std::int64_t revision = kRevision)
{
    WorkItem fix = test::task("fix", kTitle, "2026-12-14T10:06:06.000Z");
    fix.revision = revision;
    Workspace snapshot = test::workspace({fix});
    AgentRun &run = assignRun(snapshot, agentRun("r1", "fix", state));
    run.workingFolder = "/work/site";
    run.taskWorkspace = AgentRun::TaskWorkspace{.worktree = "/work/site/.quillmere/worktrees/fix"};
    return snapshot;
}

json::Value commitPreview(const std::string &fingerprint, json::Value changes)
{
    return {{"repository", "~/work/site"},
            {"ref", "task/fix-login"},
            {"fingerprint", fingerprint},
            {"head", "9f8e7d6c5b4a"},
            {"changes", std::move(changes)}};
}

bool isRequestId(const json::Value &id)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return id.is_string() && form.match(QString::fromStdString(id.get<std::string>())).hasMatch();
}

bool isGit(const std::string &name)
{
    for (const char *prefix : {"native_task_commit_", "native_task_push_", "native_task_pull_"})
        if (name.starts_with(prefix))
            return true;
    return false;
}

// Answers everything but the git requests plainly and keeps those for the
// test, in the order they went.
class GitService
{
public:
    explicit GitService(FakeTransport *&fake) : m_fake(fake) {}

    void serve()
    {
        for (auto &request : std::exchange(m_fake->held, {})) {
            const std::string name = request["name"];
            if (isGit(name))
                m_git.push_back(std::move(request));
            else if (name == "native_task_draft")
                m_fake->reply(request, {{"text", ""}});
            else if (name == "native_task_conversation")
                m_fake->reply(request, {{"events", json::Value::array()}, {"hasMore", false}});
            else if (name == "list_task_files")
                m_fake->reply(request, {{"attachments", json::Value::array()}});
            else if (name == "native_task_comments")
                m_fake->reply(request,
                              {{"comments", json::Value::array()}, {"revision", 1}, {"composerAccepted", false}});
            else
                m_fake->reply(request, nullptr);
        }
    }
    // The next git request, which must be `name`; null when none came.
    json::Value take(const std::string &name)
    {
        if (!waitUntil([&] {
                serve();
                return !m_git.empty();
            }))
            return nullptr;
        json::Value request = std::move(m_git.front());
        m_git.erase(m_git.begin());
        EXPECT_EQ(request["name"], name);
        return request;
    }
    bool idle()
    {
        serve();
        return m_git.empty();
    }
    void fail(const json::Value &request, const std::string &message)
    {
        m_fake->sendLine({{"id", request["id"]}, {"error", {{"code", "CONFLICT"}, {"message", message}}}});
    }

private:
    FakeTransport *&m_fake;
    std::vector<json::Value> m_git;
};

// Records the addresses the desktop was asked to open.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    OpenedUrls()
    {
        theme::setLinkOpener([this](const QUrl &url) {
            open(url);
            return true;
        });
    }
    ~OpenedUrls() override { theme::setLinkOpener({}); }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

class GitActionsInWindow : public MainWindowFixture<>
{
protected:
    GitActionsInWindow() : MainWindowFixture(gitWorkspace()) {}
    void SetUp() override
    {
        ASSERT_TRUE(showWindow(std::make_unique<MainWindow>(model(), &appearance, servicesShowingFilesIn(files))));
        live.model->select(live.model->store().workspace()->tasks.front());
        QApplication::processEvents();
        auto *screen = window->findChild<TaskConversationWorkspace *>();
        ASSERT_TRUE(screen);
        if (!screen->settings().showsInspector || screen->settings().tab != TaskWorkTab::details)
            screen->shortcut(TaskWorkTab::details);
        service.serve();
        ASSERT_TRUE(waitUntil([&] {
            service.serve();
            inspector = window->view()->inspector();
            return inspector && inspector->isVisible() && inspector->gitActions();
        }));
    }

    TaskGitActions *panel() const { return inspector->gitActions(); }
    // The push sheet over the service's preview of the task's branch, or
    // none if it does not open.
    PushSheet *openPushSheet(TaskGitActions *git)
    {
        press(git->pushButton());
        live.fake->reply(service.take("native_task_push_preview"), {{"repository", "~/work/site"},
                                                                     {"remote", "origin"},
                                                                     {"ref", "task/fix-login"},
                                                                     {"commit", "abc"},
                                                                     {"fingerprint", "p9"}});
        return waitUntil([&] { return git->pushSheet() != nullptr; }) ? git->pushSheet() : nullptr;
    }
    // A new snapshot from the service, as after any change.
    void publish(Workspace snapshot)
    {
        live.fake->snapshot = std::move(snapshot);
        live.fake->sendLine({{"event", "changed"}});
    }
    static void press(QAbstractButton *button)
    {
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
        QTest::keyClick(button, Qt::Key_Space);
    }

    GitService service{live.fake};
    TaskConversationInspector *inspector = nullptr;
    platform::FakeFileRevealer files;
};

} // namespace

TEST_F(GitActionsInWindow, TheCommitIsConfirmedUnderOneRequestIdUntilTheNextReview)
{
    // The panel sits between recovery and the workspace's folder.
    const QStringList rows = inspector->runTexts();
    const auto at = [&](const char *text) { return rows.indexOf(QString::fromUtf8(text)); };
    EXPECT_LT(at("Recover task files"), at("Git actions"));
    EXPECT_LT(at("Git actions"), at("Show workspace in Files"));
    EXPECT_GE(at("Recover task files"), 0);
    TaskGitActions *git = panel();
    EXPECT_EQ(git->commitButton()->text(), "Commit staged files…");
    EXPECT_EQ(git->pushButton()->text(), "Push task branch…");
    EXPECT_EQ(git->pullButton()->text(), "Draft pull request…");

    press(git->commitButton());
    const json::Value preview = service.take("native_task_commit_preview");
    EXPECT_EQ(preview["input"], (json::Value{{"id", "fix"}, {"expectedRevision", kRevision}}));
    for (QPushButton *button : {git->commitButton(), git->pushButton(), git->pullButton()})
        EXPECT_FALSE(button->isEnabled()) << "one request at a time";
    live.fake->reply(preview, commitPreview("f1", {{{"path", "src/login form.ts"}, {"status", "M"}},
                                                   {{"path", "src/new.ts"}, {"status", "A"}}}));
    ASSERT_TRUE(waitUntil([&] { return git->commitSheet() != nullptr; }));
    CommitSheet *sheet = git->commitSheet();
    EXPECT_EQ(sheet->width(), 530);
    EXPECT_EQ(sheet->messageEditor()->toPlainText(), kTitle) << "the message starts as the task's title";
    QStringList staged;
    for (QWidget *row : sheet->findChildren<QWidget *>(QStringLiteral("gitStagedFile")))
        staged << row->accessibleName();
    EXPECT_EQ(staged, (QStringList{"src/login form.ts: Modified", "src/new.ts: Added"}));
    keepScreenshot(window.get(), QStringLiteral("task-git-commit.png"));

    // Typed with blanks around it, sent exactly so.
    sheet->messageEditor()->setFocus();
    sheet->messageEditor()->selectAll();
    QTest::keyClicks(sheet->messageEditor(), QStringLiteral("  Fix the form  "));
    press(sheet->confirmButton());
    const json::Value first = service.take("native_task_commit_confirm");
    EXPECT_EQ(first["input"]["message"], "  Fix the form  ");
    EXPECT_EQ(first["input"]["fingerprint"], "f1");
    EXPECT_EQ(first["input"]["id"], "fix");
    EXPECT_EQ(first["input"]["expectedRevision"], kRevision);
    EXPECT_TRUE(isRequestId(first["input"]["requestID"])) << first["input"].dump();
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    QTest::keyClick(sheet->messageEditor(), Qt::Key_Escape);
    EXPECT_EQ(git->commitSheet(), sheet) << "Escape waits for the outcome";

    service.fail(first, "The task workspace changed after the preview. Review it again.");
    ASSERT_TRUE(waitUntil([&] { return !git->flow().busy(); }));
    EXPECT_EQ(git->commitSheet(), sheet) << "a failed confirmation keeps the sheet";
    EXPECT_EQ(sheet->errorText(), "The task workspace changed after the preview. Review it again.");
    EXPECT_FALSE(git->statusText());
    press(sheet->confirmButton());
    const json::Value retry = service.take("native_task_commit_confirm");
    EXPECT_EQ(retry["input"], first["input"]) << "a retry sends the identical input";
    service.fail(retry, "Still changed.");
    ASSERT_TRUE(waitUntil([&] { return sheet->errorText() == "Still changed."; }));

    press(sheet->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return git->commitSheet() == nullptr; }));
    EXPECT_FALSE(git->flow().commitPreview());
    EXPECT_FALSE(git->statusText()) << "Cancel leaves the status as it was";

    // A new review brings a new id, the new fingerprint and the title again.
    press(git->commitButton());
    live.fake->reply(service.take("native_task_commit_preview"),
                     commitPreview("f2", {{{"path", "src/new.ts"}, {"status", "A"}}}));
    ASSERT_TRUE(waitUntil([&] { return git->commitSheet() != nullptr; }));
    EXPECT_EQ(git->commitSheet()->errorText(), "") << "an earlier failure is gone";
    press(git->commitSheet()->confirmButton());
    const json::Value next = service.take("native_task_commit_confirm");
    EXPECT_NE(next["input"]["requestID"], first["input"]["requestID"]);
    EXPECT_TRUE(isRequestId(next["input"]["requestID"]));
    EXPECT_EQ(next["input"]["fingerprint"], "f2");
    EXPECT_EQ(next["input"]["message"], kTitle);
    live.fake->reply(next, {{"commit", "0123456789abcdef"}});
    ASSERT_TRUE(waitUntil([&] { return git->commitSheet() == nullptr; }));
    EXPECT_EQ(git->statusText(), "Local commit 0123456 saved.");
    keepScreenshot(inspector, QStringLiteral("task-git-status.png"));

    // Any review clears the status; a reply that is no preview opens nothing.
    press(git->pushButton());
    EXPECT_FALSE(git->statusText());
    live.fake->reply(service.take("native_task_push_preview"), {{"repository", "~/work/site"}});
    ASSERT_TRUE(waitUntil([&] { return git->pushButton()->isEnabled(); }));
    EXPECT_FALSE(git->pushSheet());
    ASSERT_TRUE(git->statusText());
    EXPECT_FALSE(git->statusText()->isEmpty()) << "the decoder says what is missing";
    EXPECT_TRUE(service.idle());
}

TEST_F(GitActionsInWindow, ThePushSheetSaysWhatTheDestinationHolds)
{
    TaskGitActions *git = panel();
    const struct
    {
        json::Value previous;
        const char *note;   // a line of the sheet, or none
        const char *detail; // the destination's tip, or none
        bool enabled;
    } cases[] = {
        {nullptr, "This creates the branch at the destination.", nullptr, true},
        {"abcdef0123", "The destination already has this commit.", nullptr, false},
        {"ABCDEF0123", nullptr, "Destination tip: ABCDEF0123", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.previous.dump());
        press(git->pushButton());
        json::Value preview{{"repository", "~/work/site"},
                            {"remote", "https://github.com/acme/site.git"},
                            {"ref", "task/fix-login"},
                            {"commit", "abcdef0123"},
                            {"fingerprint", "p-" + c.previous.dump()}};
        if (!c.previous.is_null())
            preview["previous"] = c.previous;
        live.fake->reply(service.take("native_task_push_preview"), preview);
        ASSERT_TRUE(waitUntil([&] { return git->pushSheet() != nullptr; }));
        PushSheet *sheet = git->pushSheet();
        EXPECT_EQ(sheet->width(), 550);
        auto *note = sheet->findChild<QLabel *>(QStringLiteral("gitSheetNote"));
        EXPECT_EQ(note ? note->text() : QString(), c.note ? QString::fromUtf8(c.note) : QString());
        QStringList details;
        for (QWidget *row : sheet->findChildren<QWidget *>(QStringLiteral("gitDetail")))
            details << row->accessibleName();
        EXPECT_EQ(details.size(), c.detail ? 5 : 4);
        if (c.detail) {
            EXPECT_EQ(details.last(), c.detail);
        }
        EXPECT_EQ(sheet->confirmButton()->isEnabled(), c.enabled);
        if (c.previous.is_null())
            keepScreenshot(window.get(), QStringLiteral("task-git-push.png"));
        press(sheet->cancelButton());
        ASSERT_TRUE(waitUntil([&] { return git->pushSheet() == nullptr; }));
    }

    PushSheet *sheet = openPushSheet(git);
    ASSERT_TRUE(sheet);
    press(sheet->confirmButton());
    const json::Value confirm = service.take("native_task_push_confirm");
    EXPECT_EQ(confirm["input"]["fingerprint"], "p9");
    EXPECT_TRUE(isRequestId(confirm["input"]["requestID"]));
    EXPECT_FALSE(confirm["input"].contains("message"));
    live.fake->reply(confirm, {{"commit", "abc"}});
    ASSERT_TRUE(waitUntil([&] { return git->pushSheet() == nullptr; }));
    EXPECT_EQ(git->statusText(), "Destination confirmed abc.");
}

TEST_F(GitActionsInWindow, APullRequestIsDraftedOrAnExistingOneLinked)
{
    TaskGitActions *git = panel();
    OpenedUrls opened;
    json::Value preview{{"github", "acme/site"},   {"branch", "task/fix-login"}, {"base", "main"},
                        {"baseCommit", "1111111"}, {"commit", "2222222"},        {"fingerprint", "g1"}};

    // An existing pull request opens the sheet on its link.
    json::Value existing = preview;
    existing["existing"] = {{"number", 12}, {"url", "https://github.com/acme/site/pull/12"}, {"draft", false}};
    existing["credentialSource"] = "Bitwarden";
    press(git->pullButton());
    live.fake->reply(service.take("native_task_pull_preview"), existing);
    ASSERT_TRUE(waitUntil([&] { return git->pullSheet() != nullptr; }));
    PullSheet *sheet = git->pullSheet();
    EXPECT_EQ(sheet->width(), 550);
    EXPECT_FALSE(sheet->form()->isVisible());
    EXPECT_FALSE(sheet->confirmButton()->isVisible());
    EXPECT_EQ(sheet->cancelButton()->text(), "Close");
    EXPECT_EQ(sheet->link()->text(), "Open pull request #12 on GitHub");
    EXPECT_FALSE(sheet->findChild<QWidget *>(QStringLiteral("gitCredentialSource"))) << "only \"bitwarden\"";
    QStringList details;
    for (QWidget *row : sheet->findChildren<QWidget *>(QStringLiteral("gitDetail")))
        details << row->accessibleName();
    EXPECT_EQ(details, (QStringList{"Repository: github.com/acme/site", "From task/fix-login: 2222222",
                                    "Into main: 1111111"}));
    press(sheet->link());
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://github.com/acme/site/pull/12"))});
    press(sheet->cancelButton());
    ASSERT_TRUE(waitUntil([&] { return git->pullSheet() == nullptr; }));

    // A new draft: the form, kept exactly as typed through a failure.
    preview["credentialSource"] = "bitwarden";
    press(git->pullButton());
    live.fake->reply(service.take("native_task_pull_preview"), preview);
    ASSERT_TRUE(waitUntil([&] { return git->pullSheet() != nullptr; }));
    sheet = git->pullSheet();
    EXPECT_TRUE(sheet->findChild<QWidget *>(QStringLiteral("gitCredentialSource")));
    EXPECT_EQ(sheet->titleField()->text(), kTitle);
    EXPECT_EQ(sheet->descriptionEditor()->toPlainText(), "");
    EXPECT_TRUE(sheet->form()->isVisible());
    EXPECT_FALSE(sheet->link()->isVisible());
    // The field opens focused with its text selected, as a field reached by Tab.
    EXPECT_TRUE(sheet->titleField()->hasFocus());
    QTest::keyClick(sheet->titleField(), Qt::Key_End);
    QTest::keyClicks(sheet->titleField(), QStringLiteral(" "));
    sheet->descriptionEditor()->setFocus();
    QTest::keyClick(sheet->descriptionEditor(), Qt::Key_Return);
    QTest::keyClicks(sheet->descriptionEditor(), QStringLiteral("  Steps inside.  "));
    keepScreenshot(window.get(), QStringLiteral("task-git-pull-request.png"));
    press(sheet->confirmButton());
    const json::Value first = service.take("native_task_pull_confirm");
    EXPECT_EQ(first["input"]["title"], std::string(kTitle) + " ");
    EXPECT_EQ(first["input"]["body"], "\n  Steps inside.  ");
    EXPECT_EQ(first["input"]["fingerprint"], "g1");
    service.fail(first, "GitHub did not answer.");
    ASSERT_TRUE(waitUntil([&] { return sheet->errorText() == "GitHub did not answer."; }));
    EXPECT_TRUE(sheet->form()->isVisible());
    press(sheet->confirmButton());
    const json::Value retry = service.take("native_task_pull_confirm");
    EXPECT_EQ(retry["input"], first["input"]);

    QWidget *card = sheet->parentWidget();
    const int formHeight = card->height();
    live.fake->reply(retry, {{"number", 12345}, {"url", "https://github.com/acme/site/pull/12345"}, {"draft", true}});
    ASSERT_TRUE(waitUntil([&] { return sheet->link()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return card->height() < formHeight - 100; })) << "the link face fits what it shows";
    EXPECT_EQ(git->pullSheet(), sheet) << "the sheet stays, now with the link";
    EXPECT_FALSE(sheet->form()->isVisible());
    EXPECT_FALSE(sheet->confirmButton()->isVisible());
    EXPECT_EQ(sheet->cancelButton()->text(), "Close");
    EXPECT_EQ(sheet->link()->text(), "Open draft #12345 on GitHub");
    EXPECT_EQ(git->statusText(), "Draft #12345 confirmed on GitHub.");
    keepScreenshot(window.get(), QStringLiteral("task-git-pull-request-link.png"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return git->pullSheet() == nullptr; }));
    EXPECT_FALSE(git->flow().pullPreview());
}

TEST_F(GitActionsInWindow, ThePanelShowsOnlyWhileTheRunRestsAndKeepsItsStateForTheSameTask)
{
    TaskGitActions *git = panel();
    press(git->commitButton());
    service.fail(service.take("native_task_commit_preview"), "Nothing to review.");
    ASSERT_TRUE(waitUntil([&] { return git->statusText() == "Nothing to review."; }));

    // A newer copy of the task keeps the panel; its next request carries
    // the new revision.
    publish(gitWorkspace("review", kRevision + 1));
    ASSERT_TRUE(waitUntil([&] { return git->task().revision == kRevision + 1; }));
    EXPECT_EQ(panel(), git);
    EXPECT_EQ(git->statusText(), "Nothing to review.");
    press(git->pushButton());
    EXPECT_EQ(service.take("native_task_push_preview")["input"]["expectedRevision"], kRevision + 1);

    for (const char *active : {"queued", "starting", "working", "needs-input"}) {
        SCOPED_TRACE(active);
        publish(gitWorkspace(active, kRevision + 1));
        ASSERT_TRUE(waitUntil([&] { return panel() == nullptr; }));
    }
    Workspace noWorkspace = gitWorkspace("review", kRevision + 1);
    noWorkspace.agentRuns.front().taskWorkspace.reset();
    publish(noWorkspace);
    ASSERT_TRUE(waitUntil([&] { return inspector->runTexts().contains(QStringLiteral("State: Review")); }));
    EXPECT_FALSE(panel());

    publish(gitWorkspace("review", kRevision + 1));
    ASSERT_TRUE(waitUntil([&] { return panel() != nullptr; }));
    EXPECT_FALSE(panel()->statusText()) << "shown again, the panel starts afresh";
    EXPECT_TRUE(panel()->commitButton()->isEnabled());
}

// The run's own checkout shows in Files through the file manager the
// application hands the window.
TEST_F(GitActionsInWindow, TheTasksWorkspaceShowsInTheWindowsFileManager)
{
    auto *reveal = inspector->findChild<QPushButton *>(QStringLiteral("taskShowWorkspace"));
    ASSERT_TRUE(reveal);
    press(reveal);
    EXPECT_EQ(files.revealed, std::vector<QString>{QStringLiteral("/work/site/.quillmere/worktrees/fix")});
}

TEST(GitSheets, SevenStagedFilesScrollAndARepeatOfTheLastPathHasNoRule)
{
    const struct
    {
        std::vector<std::string> paths;
        bool scrolls;
        int rules;
    } cases[] = {
        {{"a", "b", "c", "d", "e", "f"}, false, 5},
        {{"a", "b", "c", "d", "e", "f", "g"}, true, 6},
        {{"a", "g", "b", "g"}, false, 2},
    };
    QWidget parent;
    for (const auto &c : cases) {
        std::vector<CommitPreview::Change> changes;
        for (const auto &path : c.paths)
            changes.push_back({.path = path, .status = "M"});
        QWidget *list = quillmere::task::stagedRows(changes, &parent);
        const auto *scroll = list->findChild<ThemedScrollView *>();
        EXPECT_EQ(scroll != nullptr, c.scrolls) << c.paths.size();
        if (scroll) {
            EXPECT_EQ(scroll->height(), 190);
        }
        EXPECT_EQ(list->findChildren<Divider *>().size(), c.rules) << c.paths.size();
        EXPECT_EQ(list->findChildren<QWidget *>(QStringLiteral("gitStagedFile")).size(), qsizetype(c.paths.size()));
    }
}

// Requests are never cancelled: a receipt that arrives once its sheet has
// gone still tells the panel what happened.
TEST(GitActionsFlow, ALateReceiptStillSetsTheStatus)
{
    FakeWorkspace live{gitWorkspace()};
    GitService service{live.fake};
    GitActionsFlow flow(*live.model, live.model->store().workspace()->tasks.front());

    flow.reviewCommit();
    live.fake->reply(service.take("native_task_commit_preview"),
                     commitPreview("f1", {{{"path", "a.txt"}, {"status", "M"}}}));
    ASSERT_TRUE(waitUntil([&] { return flow.commitPreview().has_value(); }));
    flow.applyCommit();
    const json::Value commit = service.take("native_task_commit_confirm");
    flow.closeCommit();
    live.fake->reply(commit, {{"commit", "abcdef0123"}});
    ASSERT_TRUE(waitUntil([&] { return !flow.busy(); }));
    EXPECT_EQ(flow.status(), "Local commit abcdef0 saved.");

    flow.reviewPull();
    live.fake->reply(service.take("native_task_pull_preview"),
                     {{"github", "acme/site"}, {"branch", "b"}, {"base", "main"}, {"baseCommit", "1"}, {"commit", "2"},
                      {"fingerprint", "g"}});
    ASSERT_TRUE(waitUntil([&] { return flow.pullPreview().has_value(); }));
    flow.applyPull();
    const json::Value pull = service.take("native_task_pull_confirm");
    flow.closePull();
    live.fake->reply(pull, {{"number", 3}, {"url", "https://github.com/acme/site/pull/3"}, {"draft", true}});
    ASSERT_TRUE(waitUntil([&] { return !flow.busy(); }));
    EXPECT_EQ(flow.status(), "Draft #3 confirmed on GitHub.");
    ASSERT_TRUE(flow.pullReceipt());
    EXPECT_EQ(flow.pullReceipt()->number, 3);
    EXPECT_FALSE(flow.pullPreview()) << "a closed sheet stays closed";
}

namespace {

// The push sheet by keyboard in every theme: the ring is drawn on each
// control Tab reaches, Return (a key the sheet does not take) presses
// nothing, and Space presses the button the ring is on.
class PushSheetByKeyboard : public GitActionsInWindow, public ::testing::WithParamInterface<QuillmereTheme>
{
protected:
    void SetUp() override
    {
        live.fake->snapshot.theme = GetParam();
        live.model->store().scheduleRefresh();
        GitActionsInWindow::SetUp();
        ASSERT_TRUE(waitUntil([&] { return theme::paletteOf(window->view()).theme == GetParam(); }));
    }
};

} // namespace

TEST_P(PushSheetByKeyboard, ShowsTheRingWhereTheKeysAct)
{
    TaskGitActions *git = panel();
    PushSheet *sheet = openPushSheet(git);
    ASSERT_TRUE(sheet);
    sheet->cancelButton()->setFocus(Qt::TabFocusReason);
    const FocusWalk walk = walkByTab(sheet);
    EXPECT_EQ(walk.withoutRing, std::vector<std::string>{});
    EXPECT_TRUE(reached(walk, "Cancel"));
    EXPECT_TRUE(reached(walk, "Push branch"));
    sheet->confirmButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sheet->confirmButton(), Qt::Key_Return);
    EXPECT_TRUE(service.idle());
    EXPECT_EQ(git->pushSheet(), sheet);
    QTest::keyClick(sheet->confirmButton(), Qt::Key_Space);
    EXPECT_EQ(service.take("native_task_push_confirm")["input"]["fingerprint"], "p9");
}

INSTANTIATE_TEST_SUITE_P(Themes, PushSheetByKeyboard,
                         ::testing::Values(QuillmereTheme::paper, QuillmereTheme::graphite, QuillmereTheme::light),
                         [](const auto &info) {
                             return info.param == QuillmereTheme::paper      ? "Paper"
                                    : info.param == QuillmereTheme::graphite ? "Graphite"
                                                                             : "Light";
                         });

#include "GitActionsWindowTest.moc"
