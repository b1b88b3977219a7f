// The conversation tools and the task's agent access against the real
// workspace service: the source sheet inside the main window, thread search,
// quoting and the agent-access popover, each reached by keyboard.
#include "platform/speech/PocketsphinxSpeech.h"
#include "service/BuildInfo.h"
#include "service/ops/Operations.h"
#include "tests/support/LiveWorkspace.h"
#include "tests/support/Screenshot.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/task/details/PanelSheet.h"
#include "ui/task/inspector/TaskConversationInspector.h"
#include "ui/task/inspector/TaskRunConnectionControls.h"
#include "ui/task/inspector/logic/RecoveryFlow.h"
#include "ui/task/sheets/TaskDraftText.h"
#include "ui/task/sheets/TaskWindowCaptureSheet.h"
#include "ui/task/tools/TaskComposerDictation.h"
#include "ui/task/tools/TaskConversationQuote.h"
#include "ui/task/tools/TaskConversationSearch.h"
#include "ui/task/tools/TaskConversationSource.h"
#include "ui/window/WorkspaceView.h"
#include "workspace-service/WorkspaceService.h"
#include "workspace-service/runner/ConversationStore.h"
#include "workspace-service/runner/RunStore.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QListWidget>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTextCursor>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using quillmere::conversation::TaskConversationWorkspace;
using quillmere::task::TaskWorkTab;
using quillmere::task::PanelSheet;
using quillmere::task::TaskAgentConnectionPopover;
using quillmere::task::TaskComposerDictation;
using quillmere::task::TaskConversationInspector;
using quillmere::task::TaskConversationQuote;
using quillmere::task::TaskConversationSearch;
using quillmere::task::TaskConversationSource;
using quillmere::task::TaskDraftText;
using quillmere::task::TaskRunConnectionControls;
using quillmere::task::TaskWindowCaptureSheet;
using quillmere::task::WindowChooserDialog;
using quillmere::theme::FakeSystemAppearance;
using quillmere::window::MainWindow;
using quillmere::window::WorkspaceView;

using namespace quillmere;
using namespace quillmere::test;
using quillmere::test::FakeAgent;

namespace {

class ToolsInWindow : public MainWindowFixture<LiveWorkspace>
{
protected:
    void SetUp() override
    {
        task = live.createTask("Talk to the agent");
        ASSERT_TRUE(openWindow(std::nullopt));
    }

    // What an agent said, written where the runner writes it.
    void event(const std::string &id, const std::string &kind, const std::string &title, const std::string &text)
    {
        auto store = workspace::Database::open(
            workspace::WorkspaceService::databasePath(live.profile.toStdString()));
        workspace::upsertEvent(store, {.id = id,
                                       .taskId = task.id,
                                       .runId = std::nullopt,
                                       .kind = kind,
                                       .title = title,
                                       .text = text,
                                       .createdAt = "2026-01-01T10:00:00.000Z"});
    }
    TaskConversationSource *sheet() const { return window->findChild<TaskConversationSource *>(); }
    // The task open with its work pane on the Details tab: the inspector as
    // the user meets it; none when it did not show.
    TaskConversationInspector *openInspector()
    {
        live.model->select(*live.find(task.id));
        QApplication::processEvents();
        auto *screen = window->findChild<TaskConversationWorkspace *>();
        if (!screen)
            return nullptr;
        if (!screen->settings().showsInspector || screen->settings().tab != TaskWorkTab::details)
            screen->shortcut(TaskWorkTab::details);
        TaskConversationInspector *inspector = window->view()->inspector();
        if (!inspector || !waitUntil([&] { return inspector->isVisible(); }))
            return nullptr;
        EXPECT_TRUE(screen->workPane()->isAncestorOf(inspector));
        return inspector;
    }

    // What the inspector's recovery showed, for a wait on it that ran out.
    std::string recoveryShown(const TaskConversationInspector &inspector) const
    {
        const auto &flow = inspector.recovery();
        const auto *recover = inspector.findChild<QPushButton *>(QStringLiteral("taskRecoverFiles"));
        const WorkItem *now = live.find(task.id);
        return std::string("message \"") + flow.message().value_or(QStringLiteral("(none)")).toStdString() + "\""
               + (flow.preview() ? "; a preview" : "; no preview") + (flow.recovering() ? "; recovering" : "")
               + (flow.failed() ? "; failed" : "")
               + (recover ? std::string("; the button ") + (recover->isEnabled() ? "enabled" : "disabled")
                                + (recover->isVisible() ? "" : ", hidden")
                          : std::string("; no button"))
               + "; the inspector's task at revision " + std::to_string(inspector.task().revision)
               + ", the store's at " + (now ? std::to_string(now->revision) : std::string("(none)"));
    }

    WorkItem task;
};

// A workspace whose service finds the fake agent on its PATH as claude,
// codex and gemini.
std::unique_ptr<LiveWorkspace> liveWithFakeAgents(const FakeAgent &fake)
{
    return liveWorkspaceWith(fake.environment());
}

// The facts of a QA build, as its info.json holds them.
BuildInfo qaBuild()
{
    return BuildInfo(pairwell::json::Value{{"CFBundleIdentifier", std::string(BuildInfo::kQaPrefix) + "nightly"}});
}

void expectKeyboardReachable(std::initializer_list<QWidget *> controls)
{
    for (QWidget *control : controls) {
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
        EXPECT_NE(control->focusPolicy() & Qt::TabFocus, 0) << control->objectName().toStdString();
    }
}

} // namespace

TEST_F(ToolsInWindow, TheSourceSheetShowsTheEntryOrSaysItIsGone)
{
    event("r:message:1", "message", "Codex", "Alpha beta Gamma BETA");
    live.model->window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::ConversationSource{
                                            .task = task, .message = "r:message:1", .kind = "message",
                                            .highlight = "beta"}});
    ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->source(); }));
    TaskConversationSource *shown = sheet();
    EXPECT_EQ(shown->titleText(), "Codex");
    EXPECT_EQ(shown->bodyText(), "Alpha beta Gamma BETA");
    EXPECT_EQ(shown->markedText(), "beta"); // the first occurrence only
    EXPECT_EQ(shown->height(), 157);       // one row and a date line
    auto *copy = shown->findChild<QPushButton *>(QStringLiteral("copySourceLink"));
    auto *done = shown->findChild<QPushButton *>(QStringLiteral("sourceDone"));
    ASSERT_TRUE(copy && done);
    expectKeyboardReachable({copy, done});
    EXPECT_TRUE(copy->isVisible());
    copy->click();
    EXPECT_EQ(copy->text(), "Link copied");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              pairwell::QuillmereTaskLink::url(task.id, "r:message:1", false));
    keepScreenshot(window.get(), QStringLiteral("conversation-source.png"));
    {
        // A QA build copies the preview scheme, read as the link is copied.
        const BuildInfo::ApplicationOverride qa(qaBuild());
        copy->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
                  pairwell::QuillmereTaskLink::url(task.id, "r:message:1", true));
    }

    done->setFocus();
    QTest::keyClick(done, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !live.model->window().sheet(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(waitUntil([&] { return !sheet(); })) << window->findChildren<TaskConversationSource *>().size();

    // A quote's link to a reply that no longer exists: said once, not loading forever.
    live.model->openTaskLink({.taskId = task.id, .suggestedPrompt = std::nullopt, .messageId = "r:message:gone"});
    ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->unavailable(); }));
    EXPECT_EQ(sheet()->statusText(), "This source is no longer available. You can still open the task.");
    EXPECT_EQ(sheet()->titleText(), "Source reply");
    EXPECT_EQ(sheet()->height(), 148);
    EXPECT_FALSE(sheet()->findChild<QPushButton *>(QStringLiteral("copySourceLink"))->isVisible());
}

TEST_F(ToolsInWindow, ThreadSearchFindsAnEntryAndShowsItWhole)
{
    event("r:message:1", "message", "Codex", "The migration needs a lock on the table.");
    event("r:output:1", "output", "grep lock", "src/lock.cpp:12: lock()");
    TaskConversationSearch search(*live.model, task, window.get());
    search.setWindowFlags(Qt::Popup);
    search.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&search));
    EXPECT_EQ(QApplication::focusWidget(), search.field()) << "the field takes the focus as it opens";
    QTest::keyClicks(search.field(), QStringLiteral(" LOCK"));
    ASSERT_TRUE(waitUntil([&] { return search.rows().size() == 2; }));
    EXPECT_EQ(search.rows()[0]->accessibleName(), "grep lock, src/lock.cpp:12: lock()");
    keepScreenshot(&search, QStringLiteral("thread-search.png"));

    // Tab reaches a row; Space opens it.
    QPushButton *row = search.rows()[1];
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !search.sourceText().isEmpty(); }));
    EXPECT_EQ(search.sourceText(), "The migration needs a lock on the table.");
    auto *back = search.findChild<QPushButton *>(QStringLiteral("taskThreadSearchResults"));
    expectKeyboardReachable({search.field(), back, row});
    back->click();
    EXPECT_EQ(search.rows().size(), 2);

    search.field()->setText(QStringLiteral("nothing like it"));
    ASSERT_TRUE(waitUntil([&] { return search.listMessage() == "No matches in this task."; }));
}

TEST_F(ToolsInWindow, AQuoteIsCheckedByTheServiceAndInsertedWithItsLink)
{
    event("r:message:1", "message", "Codex", "First line\nSecond line");
    std::vector<QString> inserted;
    bool fits = true;
    TaskConversationQuote quote(*live.model, task, "r:message:1", QStringLiteral("Codex"),
                                QStringLiteral("First line\nSecond line"),
                                [&](const QString &text) {
                                    if (fits)
                                        inserted.push_back(text);
                                    return fits;
                                },
                                window.get());
    quote.setWindowFlags(Qt::Popup);
    quote.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&quote));
    expectKeyboardReachable({quote.reply(), quote.reviewButton()});

    // A selection across the line break, as the widget hands it back.
    QTextCursor cursor = quote.reply()->textCursor();
    cursor.setPosition(6);
    cursor.setPosition(17, QTextCursor::KeepAnchor);
    quote.reply()->setTextCursor(cursor);
    ASSERT_TRUE(quote.reviewButton()->isEnabled());
    quote.reviewButton()->click();
    ASSERT_TRUE(quote.reviewing());
    EXPECT_EQ(quote.excerptEditor()->toPlainText(), "line\nSecond");
    expectKeyboardReachable({quote.excerptEditor(), quote.backButton(), quote.insertButton()});

    // The draft is full: said, and the popover stays for another try.
    fits = false;
    quote.insertButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !quote.saving(); }));
    EXPECT_EQ(quote.errorText(), "This quote would exceed the 10,000-character draft limit.");
    fits = true;
    quote.excerptEditor()->setPlainText(QStringLiteral("Second"));
    EXPECT_TRUE(quote.showsEdited());
    // The link takes the scheme of the build: the release one, then a QA build's preview one.
    const auto quoted = [&](bool preview) {
        const QString link =
            QString::fromStdString(*pairwell::QuillmereTaskLink::url(task.id, "r:message:1", preview));
        return "[Codex · " + QString::fromStdString(task.taskKey.value_or(task.id)) + "](" + link
               + ") (edited excerpt)\n> Second";
    };
    quote.insertButton()->click();
    ASSERT_TRUE(waitUntil([&] { return inserted.size() == 1; }));
    EXPECT_EQ(inserted.back().toStdString(), quoted(false).toStdString());
    keepScreenshot(&quote, QStringLiteral("quote-reply.png"));
    const BuildInfo::ApplicationOverride qa(qaBuild());
    quote.insertButton()->click();
    ASSERT_TRUE(waitUntil([&] { return inserted.size() == 2; }));
    EXPECT_EQ(inserted.back().toStdString(), quoted(true).toStdString());
}

TEST_F(ToolsInWindow, AgentAccessIsGrantedCopiedAsASecretAndRevoked)
{
    ASSERT_FALSE(run([](WorkspaceModel *model) -> QCoro::Task<> {
        co_await model->send(ops::setConnection(true));
    }(live.model.get())));
    TaskRunConnectionControls controls(*live.model, task, window.get());
    controls.show();
    expectKeyboardReachable({&controls});
    controls.setFocus();
    QTest::keyClick(&controls, Qt::Key_Space);
    ASSERT_TRUE(controls.popover());
    TaskAgentConnectionPopover *popover = controls.popover();
    ASSERT_TRUE(waitUntil([&] { return !controls.access().busy(); }));
    const QString key = QString::fromStdString(task.taskKey.value_or(task.id));
    EXPECT_EQ(popover->descriptionText(), "Grant a local MCP client one hour to start, message, or stop work on "
                                              + key + ". Quillmere copies the HTTP configuration.");
    EXPECT_EQ(popover->primary()->text(), "Grant and copy");
    EXPECT_FALSE(popover->revoke()->isVisible());
    expectKeyboardReachable({popover->primary(), popover->revoke()});

    QTest::keyClick(popover->primary(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return controls.access().copied(); }));
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->text().contains("Bearer "));
    EXPECT_EQ(copied->data(QStringLiteral("x-kde-passwordManagerHint")), "secret");
    EXPECT_TRUE(popover->descriptionText().contains(" until "));
    EXPECT_TRUE(popover->showsCopied());
    EXPECT_EQ(popover->primary()->text(), "Replace and copy");
    keepScreenshot(popover, QStringLiteral("agent-access.png"));

    // Opening again asks for the status, which never copies anything.
    QGuiApplication::clipboard()->setText(QStringLiteral("mine"));
    controls.open();
    ASSERT_TRUE(waitUntil([&] { return !controls.access().busy(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "mine");
    EXPECT_FALSE(controls.popover()->showsCopied());
    ASSERT_TRUE(controls.popover()->revoke()->isVisible());
    controls.popover()->revoke()->click();
    ASSERT_TRUE(waitUntil([&] { return !controls.access().busy() && !controls.access().offersRevoke(); }));
    EXPECT_EQ(controls.popover()->primary()->text(), "Grant and copy");
}

TEST_F(ToolsInWindow, TheInspectorShowsThePlanTheRunAndTheAgentAccess)
{
    live.write(operation::setTaskPlan,
               {{"id", task.id}, {"expectedMarkdown", ""}, {"markdown", "# Steps\n\n- [x] Read\n- [ ] Write\n"}});
    const auto setConnection = [&](bool on) {
        ASSERT_FALSE(run([](WorkspaceModel *model, bool on) -> QCoro::Task<> {
            co_await model->send(ops::setConnection(on));
            co_await model->store().refresh();
        }(live.model.get(), on)));
    };
    setConnection(false);
    // The inspector as the user meets it: the open task's Details tab, in
    // the window at its minimum size.
    window->resize(WorkspaceView::kMinimumSize);
    TaskConversationInspector *opened = openInspector();
    ASSERT_TRUE(opened);
    TaskConversationInspector &inspector = *opened;
    EXPECT_EQ(inspector.planTexts(), (QStringList{"Steps", "Read", "Write"}));
    EXPECT_EQ(inspector.planButton()->text(), "Open plan");
    EXPECT_EQ(inspector.criteriaText(), "No criteria added.");
    EXPECT_EQ(inspector.runTexts(), QStringList{"State: Ready"});
    EXPECT_FALSE(inspector.accessControls()) << "no agent access while the connection is off";

    setConnection(true);
    // Shown once the layout has placed it, after the snapshot that made it.
    ASSERT_TRUE(waitUntil([&] { return inspector.accessControls() && inspector.accessControls()->isVisible(); }));
    // Tab from the plan button reaches every control of the inspector, each
    // named for the screen reader.
    QStringList reached;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    inspector.planButton()->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 40; ++i) {
        QWidget *focused = QApplication::focusWidget();
        if (!focused)
            break;
        if (inspector.isAncestorOf(focused)) {
            reached << focused->objectName();
            EXPECT_FALSE(focused->accessibleName().isEmpty() && focused->property("text").toString().isEmpty())
                << focused->metaObject()->className() << " " << focused->objectName().toStdString();
        }
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    for (QWidget *control : std::initializer_list<QWidget *>{inspector.planButton(), inspector.accessControls(),
                                                             inspector.detailsButton()})
        EXPECT_TRUE(reached.contains(control->objectName()))
            << control->objectName().toStdString() << " (visible " << control->isVisible() << ", enabled "
            << control->isEnabled() << ") not among " << reached.join(u' ').toStdString();
    const QRect shown(inspector.detailsButton()->mapTo(window.get(), QPoint(0, 0)), inspector.detailsButton()->size());
    EXPECT_TRUE(window->rect().contains(shown)) << "the last control stays within the smallest window";
    keepScreenshot(&inspector, QStringLiteral("task-inspector.png"));

    // The plan written elsewhere arrives with the snapshot.
    live.write(operation::setTaskPlan, {{"id", task.id},
                                        {"expectedMarkdown", "# Steps\n\n- [x] Read\n- [ ] Write\n"},
                                        {"markdown", ""}});
    ASSERT_TRUE(waitUntil([&] { return inspector.planButton()->text() == "Create plan"; }));
    EXPECT_EQ(inspector.planTexts(), QStringList{"Add a plan when this task needs one."});
}

TEST_F(ToolsInWindow, TaskFilesAreRecoveredFromTheInspectorAfterAPreview)
{
    // A finished run that worked in a checkout of its own, begun at a commit.
    QTemporaryDir work;
    const QString folder = work.path();
    const auto git = [&](const QStringList &args) {
        QProcess p;
        p.setWorkingDirectory(folder);
        p.start(QStringLiteral("git"), args);
        EXPECT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    const auto write = [&](const QString &name, const QByteArray &text) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    const auto read = [&](const QString &name) {
        QFile file(folder + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(gone)");
    };
    git({"init", "--quiet"});
    write("notes.txt", "before\n");
    git({"add", "-A"});
    git({"-c", "user.name=T", "-c", "user.email=t@t", "commit", "--quiet", "-m", "start"});
    const std::string checkpoint = git({"rev-parse", "HEAD"}).toStdString();
    {
        auto store = workspace::Database::open(workspace::WorkspaceService::databasePath(live.profile.toStdString()));
        AgentRun run;
        run.id = "run-recover";
        run.taskId = task.id;
        run.agent = Agent::codex;
        run.workingFolder = folder.toStdString();
        run.state = "review";
        run.summary = "";
        run.taskWorkspace = AgentRun::TaskWorkspace{.worktree = folder.toStdString()};
        run.startCommit = checkpoint;
        workspace::insertRun(store, {.run = run,
                                     .createdAt = "2026-01-01T00:00:00.000Z",
                                     .permissionMode = "manual",
                                     .prompt = ""});
    }
    write("notes.txt", "the agent's\n");
    write("scratch.txt", "new\n");

    ASSERT_FALSE(run([](WorkspaceModel *model) -> QCoro::Task<> { co_await model->store().refresh(); }(live.model.get())));
    TaskConversationInspector *opened = openInspector();
    ASSERT_TRUE(opened);
    TaskConversationInspector &inspector = *opened;
    QPushButton *recover = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        recover = inspector.findChild<QPushButton *>(QStringLiteral("taskRecoverFiles"));
        return recover != nullptr;
    })) << "a finished run with a workspace offers recovery";
    QTest::keyClick(recover, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return inspector.recoverySheet() != nullptr; })) << recoveryShown(inspector);
    PanelSheet *sheet = inspector.recoverySheet();
    ASSERT_TRUE(waitUntil([&] { return sheet->findChildren<QWidget *>(QStringLiteral("taskRecoveryChange")).size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return sheet->height() > 200; })) << "the sheet grows to show its rows";
    keepScreenshot(window.get(), QStringLiteral("task-recovery.png"));
    EXPECT_EQ(read("notes.txt"), "the agent's\n") << "a preview changes nothing";

    auto *confirm = sheet->findChild<QPushButton *>(QStringLiteral("taskConfirmRecoverFiles"));
    ASSERT_TRUE(confirm && confirm->isEnabled());
    confirm->click();
    ASSERT_TRUE(waitUntil([&] { return inspector.recoverySheet() == nullptr; }, quillmere::test::kProcessAnswerMs))
        << recoveryShown(inspector);
    EXPECT_EQ(read("notes.txt"), "before\n");
    EXPECT_EQ(read("scratch.txt"), "(gone)");
    // The safety copy holds the agent's work.
    const QString copies = git({"for-each-ref", "--format=%(refname)", "refs/quillmere/safety/"});
    ASSERT_FALSE(copies.isEmpty());
    EXPECT_EQ(git({"show", copies.section(QLatin1Char('\n'), 0, 0) + ":notes.txt"}), "the agent's");
}

TEST(DraftTextSheet, TheAgentDraftsATitleThatIsSavedAndALateDraftIsWithdrawn)
{
    // The service finds the fake agent on the PATH it starts with.
    FakeAgent fake;
    fake.script({{{"out", {{"type", "result"}, {"is_error", false}, {"result", " Fix the login loop \n"}}}}}, "claude");
    auto owned = liveWithFakeAgents(fake);
    LiveWorkspace &live = *owned;
    const WorkItem task = live.createTask("login");
    bool closed = false;
    TaskDraftText sheet(*live.model, task,
                        {.agent = Agent::claude, .model = std::nullopt, .modelTitle = std::nullopt,
                         .effort = std::nullopt, .insert = {}, .close = [&] { closed = true; }});
    sheet.show();
    expectKeyboardReachable({sheet.contextEditor(), sheet.generateButton(),
                             sheet.chip(quillmere::task::DraftTextFlow::Kind::summary)});
    EXPECT_FALSE(sheet.generateButton()->isEnabled());
    QTest::keyClicks(sheet.contextEditor(), QStringLiteral("The login page loops forever"));
    ASSERT_TRUE(sheet.generateButton()->isEnabled());
    sheet.generateButton()->click();
    EXPECT_TRUE(sheet.cancelButton()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return sheet.flow().hasResult(); }, quillmere::test::kProcessAnswerMs))
        << sheet.messageText().toStdString();
    EXPECT_EQ(sheet.resultEditor()->toPlainText(), " Fix the login loop \n");
    EXPECT_EQ(sheet.useButton()->text(), "Apply title");
    keepScreenshot(&sheet, QStringLiteral("draft-text.png"));
    sheet.useButton()->click();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    ASSERT_TRUE(waitUntil([&] { return live.find(task.id)->title == "Fix the login loop"; }));

    // A draft withdrawn while the agent works: the sheet is back at once.
    fake.script({{{"sleepMs", 60000}}}, "claude");
    TaskDraftText slow(*live.model, *live.find(task.id),
                       {.agent = Agent::claude, .model = std::nullopt, .modelTitle = std::nullopt,
                        .effort = std::nullopt, .insert = {}, .close = {}});
    slow.contextEditor()->setPlainText(QStringLiteral("again"));
    slow.generateButton()->click();
    ASSERT_TRUE(waitUntil([&] { return fake.records().size() == 2; }, quillmere::test::kProcessAnswerMs));
    slow.cancelButton()->click();
    EXPECT_FALSE(slow.flow().drafting());
    EXPECT_TRUE(slow.generateButton()->isEnabled());
}

TEST(DictationSheet, SpokenTextIsReviewedThenInsertedTrimmed)
{
    // The sheet listens in the user's language; English is the one shipped.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    platform::FakeSpeechRecognition speech;
    QString inserted;
    bool closed = false;
    platform::FakeLoginSession login;
    TaskComposerDictation sheet(speech, 12, [&](const QString &text) { inserted = text; }, [&] { closed = true; },
                                nullptr, {}, &login);
    sheet.show();
    expectKeyboardReachable({sheet.editor(), sheet.startButton(), sheet.insertButton()});
    EXPECT_FALSE(sheet.insertButton()->isEnabled());
    sheet.startButton()->click();
    EXPECT_EQ(sheet.phaseText(), "Waiting for permission…");
    speech.pendingAuthorization(platform::SpeechRecognition::Authorization::authorized);
    ASSERT_TRUE(waitUntil([&] { return sheet.stopButton()->isVisible(); }));
    EXPECT_TRUE(sheet.editor()->isReadOnly()) << "no editing while listening";
    speech.handler({.text = QStringLiteral("fix the login"), .isFinal = false, .failed = false});
    ASSERT_TRUE(waitUntil([&] { return sheet.editor()->toPlainText() == "fix the login"; }));
    EXPECT_EQ(sheet.statusText(), "Shorten the dictation to fit the draft.");
    // The login session resigning ends listening and keeps the text.
    login.resign();
    EXPECT_TRUE(sheet.startButton()->isVisible());
    EXPECT_EQ(sheet.editor()->toPlainText(), "fix the login");
    EXPECT_FALSE(speech.running());
    sheet.editor()->clear();
    sheet.startButton()->click();
    speech.pendingAuthorization(platform::SpeechRecognition::Authorization::authorized);
    ASSERT_TRUE(waitUntil([&] { return sheet.stopButton()->isVisible(); }));
    sheet.stopButton()->click();
    EXPECT_EQ(sheet.phaseText(), "Finishing…");
    speech.handler({.text = QStringLiteral("fix login "), .isFinal = true, .failed = false});
    ASSERT_TRUE(waitUntil([&] { return sheet.startButton()->isVisible(); }));
    EXPECT_EQ(sheet.statusText(), "");
    ASSERT_TRUE(sheet.insertButton()->isEnabled());
    sheet.insertButton()->click();
    EXPECT_EQ(inserted, "fix login");
    EXPECT_TRUE(closed);
    QLocale::setDefault(before);
}

TEST(DictationSheet, WithoutAMicrophoneTheLinuxBackendSaysSo)
{
    if (!QMediaDevices::defaultAudioInput().isNull())
        GTEST_SKIP() << "this computer has a microphone";
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    platform::PocketsphinxSpeech speech;
    TaskComposerDictation sheet(speech, 100, {}, {});
    sheet.show();
    sheet.startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet.statusText().isEmpty(); }));
    EXPECT_EQ(sheet.statusText(), "Connect a microphone to use dictation.");
    EXPECT_TRUE(sheet.startButton()->isVisible());
    QLocale::setDefault(before);
}

TEST_F(ToolsInWindow, ACapturedWindowIsPreviewedAndAttachedToTheTask)
{
    platform::FakeWindowCapture windows;
    windows.list = {{.id = 5, .pid = 4242, .title = "Design notes", .frame = QRect(10, 10, 640, 400)}};
    QImage blue(640, 400, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    windows.image = blue;
    WindowChooserDialog chooser(windows, window.get());
    bool closed = false;
    TaskWindowCaptureSheet sheet(*live.model, task.id, windows, chooser, [&] { closed = true; }, window.get());
    sheet.show();
    expectKeyboardReachable({sheet.chooseButton()});
    sheet.chooseButton()->click();
    EXPECT_EQ(sheet.chooseButton()->text(), "Waiting for selection…");
    ASSERT_TRUE(chooser.isVisible());
    ASSERT_EQ(chooser.list()->count(), 1);
    expectKeyboardReachable({chooser.list()});
    // A second sheet meets the chooser in use.
    TaskWindowCaptureSheet other(*live.model, task.id, windows, chooser, {}, window.get());
    other.chooseButton()->click();
    EXPECT_EQ(other.messageText(), "Close the active window picker and try again.");

    QTest::keyClick(chooser.list(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet.picker().capture().has_value(); }));
    EXPECT_EQ(sheet.previewTitle(), "Design notes");
    EXPECT_FALSE(chooser.active());
    sheet.adjustSize();
    keepScreenshot(&sheet, QStringLiteral("window-capture.png"));
    // The screenshot at its own size, put away by Escape.
    expectKeyboardReachable({sheet.fullSizeButton()});
    sheet.fullSizeButton()->click();
    ASSERT_TRUE(sheet.fullSizeView() && waitUntil([&] { return sheet.fullSizeView()->isVisible(); }));
    auto *shown = sheet.fullSizeView()->findChild<QLabel *>();
    bool natural = false;
    for (auto *label : sheet.fullSizeView()->findChildren<QLabel *>())
        natural = natural || (!label->pixmap().isNull() && label->pixmap().size() == QSize(640, 400));
    EXPECT_TRUE(shown && natural) << "shown at its own size, not scaled";
    QWidget *inside = sheet.fullSizeView()->focusWidget();
    ASSERT_TRUE(inside && inside->property("text").toString() == "Done") << "the view takes the focus";
    QTest::keyClick(inside, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !sheet.fullSizeView(); }));
    EXPECT_FALSE(closed) << "Escape put away only the full-size view";
    expectKeyboardReachable({sheet.attachButton()});
    sheet.attachButton()->click();
    ASSERT_TRUE(waitUntil([&] { return closed; })) << sheet.messageText().toStdString();
    TaskFileList files;
    ASSERT_FALSE(run([](WorkspaceModel *model, std::string id, TaskFileList &out) -> QCoro::Task<> {
        auto request = ops::listTaskFiles(id);
        out = co_await model->send(std::move(request));
    }(live.model.get(), task.id, files)));
    ASSERT_EQ(files.attachments.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(files.attachments[0].name).startsWith("Window capture "));
    EXPECT_TRUE(QString::fromStdString(files.attachments[0].name).endsWith(".png"));
}

namespace {

// Another application's one window, all grey, that the chooser offers.
platform::FakeWindowCapture oneGreyWindow(std::uint32_t id, const QString &title, QRect frame)
{
    platform::FakeWindowCapture windows;
    windows.list = {{.id = id, .pid = 4000 + id, .title = title, .frame = frame}};
    QImage grey(frame.size(), QImage::Format_RGB32);
    grey.fill(Qt::gray);
    windows.image = grey;
    return windows;
}

} // namespace

TEST_F(ToolsInWindow, ControlLabelsJoinTheDraftOnlyOnceTheCaptureIsAttached)
{
    platform::FakeWindowCapture windows = oneGreyWindow(7, "Settings", QRect(20, 30, 400, 300));
    WindowChooserDialog chooser(windows, window.get());
    auto controls = std::make_shared<platform::FakeWindowControlReader>();
    QStringList inserted;
    const auto pickIn = [&](TaskWindowCaptureSheet &sheet) {
        sheet.show();
        sheet.chooseButton()->click();
        QTest::keyClick(chooser.list(), Qt::Key_Return);
        return waitUntil([&] { return sheet.picker().capture().has_value(); });
    };

    // A task that is gone: the attach fails and the labels stay out of the draft.
    bool closedGone = false;
    TaskWindowCaptureSheet gone(*live.model, "no-such-task", windows, chooser, [&] { closedGone = true; },
                                window.get(), controls);
    ASSERT_TRUE(pickIn(gone));
    EXPECT_FALSE(gone.readButton()->isVisibleTo(&gone)) << "no draft to add labels to yet";
    gone.setDraft(100, [&](const QString &text) { inserted << text; });
    ASSERT_TRUE(gone.readButton()->isVisibleTo(&gone));
    expectKeyboardReachable({gone.readButton()});

    controls->isEnabled = false;
    gone.readButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !gone.messageText().isEmpty(); }));
    EXPECT_EQ(gone.messageText(), "Turn on assistive technologies in system settings, then try again.");
    EXPECT_EQ(controls->reads, 0) << "nothing is read while assistive technologies are off";
    EXPECT_FALSE(gone.reading());

    controls->isEnabled = true;
    gone.readButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !gone.reading() && !gone.messageText().isEmpty(); }));
    EXPECT_EQ(gone.messageText(), "No labeled controls were available from the selected window.");
    EXPECT_EQ(controls->last.process, 4007);
    EXPECT_EQ(controls->last.frame, QRectF(20, 30, 400, 300));
    EXPECT_FALSE(gone.labelsEditor()->isVisibleTo(&gone));

    controls->labels = QStringLiteral("Button — Save\nCheckbox — Remember me");
    gone.readButton()->click();
    ASSERT_TRUE(waitUntil([&] { return gone.labelsEditor()->isVisibleTo(&gone); }));
    EXPECT_EQ(gone.messageText(), "") << "a read clears its own message";
    expectKeyboardReachable({gone.labelsEditor()});
    EXPECT_EQ(gone.readButton()->nextInFocusChain(), gone.labelsEditor());
    gone.labelsEditor()->setPlainText(QStringLiteral("Button — Save, edited"));
    gone.readButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !gone.reading(); }));
    EXPECT_EQ(gone.labelsEditor()->toPlainText(), controls->labels) << "a new read replaces the edits";

    gone.attachButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !gone.saving(); }));
    EXPECT_FALSE(gone.messageText().isEmpty());
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_FALSE(closedGone);
    gone.reset();
    gone.hide();

    // Too long for the room left in the draft: attaching waits for shorter labels.
    bool closed = false;
    TaskWindowCaptureSheet sheet(*live.model, task.id, windows, chooser, [&] { closed = true; }, window.get(),
                                 controls);
    const QString context = QStringLiteral("Captured window controls\n") + controls->labels;
    sheet.setDraft(context.size() - 1, [&](const QString &text) { inserted << text; });
    ASSERT_TRUE(pickIn(sheet));
    sheet.readButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet.reading(); }));
    EXPECT_EQ(sheet.messageText(), "Shorten the control labels to fit the message draft.");
    EXPECT_FALSE(sheet.attachButton()->isEnabled());
    sheet.setDraft(context.size(), [&](const QString &text) { inserted << text; });
    EXPECT_EQ(sheet.messageText(), "");
    sheet.adjustSize();
    keepScreenshot(&sheet, QStringLiteral("window-capture-controls.png"));
    ASSERT_TRUE(sheet.attachButton()->isEnabled());
    sheet.attachButton()->click();
    ASSERT_TRUE(waitUntil([&] { return closed; })) << sheet.messageText().toStdString();
    EXPECT_EQ(inserted, QStringList{context});
}

TEST_F(ToolsInWindow, WorkForACaptureThatIsGoneIsDropped)
{
    platform::FakeWindowCapture windows = oneGreyWindow(8, "Mixer", QRect(0, 0, 300, 200));
    WindowChooserDialog chooser(windows, window.get());
    auto controls = std::make_shared<platform::FakeWindowControlReader>();
    controls->labels = QStringLiteral("Slider — Volume");
    bool released = false;
    bool passed = false;
    controls->gate = [&]() -> QCoro::Task<> {
        while (!released)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        passed = true;
    };
    bool closed = false;
    QStringList inserted;
    TaskWindowCaptureSheet sheet(*live.model, task.id, windows, chooser, [&] { closed = true; }, window.get(),
                                 controls);
    sheet.setDraft(1000, [&](const QString &text) { inserted << text; });
    platform::FakeLoginSession login;
    sheet.followLoginSession(login);
    sheet.show();
    sheet.chooseButton()->click();
    QTest::keyClick(chooser.list(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet.picker().capture().has_value(); }));
    sheet.readButton()->click();
    ASSERT_TRUE(waitUntil([&] { return controls->reads == 1; }));
    EXPECT_EQ(sheet.readButton()->text(), "Reading controls…");
    EXPECT_FALSE(sheet.readButton()->isEnabled());
    EXPECT_FALSE(sheet.chooseButton()->isEnabled());
    EXPECT_FALSE(sheet.attachButton()->isEnabled());
    login.resign(); // the user's login is switched out: the capture goes
    EXPECT_FALSE(sheet.picker().capture().has_value());
    EXPECT_FALSE(sheet.reading());
    released = true;
    // The read ends: its labels go back to a sheet whose capture is gone.
    ASSERT_TRUE(waitUntil([&] { return passed; }));
    ASSERT_TRUE(processEventsPast());
    EXPECT_EQ(sheet.labelsEditor()->toPlainText(), "");
    EXPECT_EQ(sheet.messageText(), "");

    // An attach whose capture goes while the screenshot is encoded sends nothing.
    // A large picture of noise, so the encoding is still running when the
    // capture goes (a small grey one is done before the sheet waits for it).
    QImage noise(1600, 1000, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate());
    windows.list[0].frame = QRect(0, 0, 1600, 1000);
    windows.image = noise;
    sheet.chooseButton()->click();
    QTest::keyClick(chooser.list(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet.picker().capture().has_value(); }));
    sheet.readButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet.reading(); }));
    sheet.attachButton()->click();
    ASSERT_TRUE(sheet.saving());
    login.resign();
    EXPECT_TRUE(sheet.saving()) << "an attach that runs ends on its own";
    ASSERT_TRUE(waitUntil([&] { return !sheet.saving(); }));
    TaskFileList files;
    ASSERT_FALSE(run([](WorkspaceModel *model, std::string id, TaskFileList &out) -> QCoro::Task<> {
        auto request = ops::listTaskFiles(id);
        out = co_await model->send(std::move(request));
    }(live.model.get(), task.id, files)));
    EXPECT_TRUE(files.attachments.empty());
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_FALSE(closed);
}
