// The composer's dictation, window capture and drafted-text entries inside
// the real main window against the real service: shown by their conditions,
// reached by Tab at the window's minimum size, each opening its sheet with
// the focus inside it and closing it again, and each putting its text or file
// where it belongs. Speech and windows are fakes; drafts come from the fake
// agent.
#include "app/DesktopServices.h"
#include "platform/accessibility/WindowControls.h"
#include "platform/session/LoginSession.h"
#include "platform/speech/Speech.h"
#include "platform/windows/WindowCapture.h"
#include "service/ops/Operations.h"
#include "tests/support/LiveWorkspace.h"
#include "tests/support/Processes.h"
#include "tests/support/Screenshot.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/task/details/PanelSheet.h"
#include "ui/task/sheets/TaskDraftText.h"
#include "ui/task/sheets/TaskWindowCaptureSheet.h"
#include "ui/task/tools/TaskComposerDictation.h"
#include "ui/theme/IconButton.h"
#include "ui/window/WorkspaceView.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>
#include <signal.h>

using quillmere::conversation::ComposerDevices;
using quillmere::conversation::ComposerTextField;
using quillmere::conversation::ComposerToolSwitches;
using quillmere::conversation::ConversationComposer;
using quillmere::conversation::TaskConversationView;
using quillmere::conversation::TaskConversationWorkspace;
using quillmere::conversation::ThreadSheets;
using quillmere::conversation::ThreadState;
using quillmere::task::PanelSheet;
using quillmere::task::TaskComposerDictation;
using quillmere::task::TaskDraftText;
using quillmere::task::TaskWindowCaptureSheet;
using quillmere::task::WindowChooserDialog;
using quillmere::theme::IconButton;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;
using quillmere::test::FakeAgent;

namespace {

// A workspace whose service finds the fake agent on its PATH as claude,
// codex and gemini.
std::unique_ptr<LiveWorkspace> composerWithFakeAgents(const FakeAgent &fake)
{
    return liveWorkspaceWith(fake.environment());
}

class ComposerTools : public MainWindowFixture<std::unique_ptr<LiveWorkspace>>
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        live = composerWithFakeAgents(fake);
        task = live->createTask("Talk to the agent");
        openThread(std::make_unique<MainWindow>(
            *live->model, &appearance,
            window::WindowServices{.composer = {.speech = [this]() -> platform::SpeechRecognition & { return speech; },
                                                .session = [this]() -> platform::LoginSession * { return &login; },
                                                .windows = [this]() -> platform::WindowCapture & { return windows; },
                                                .controls = [this] { return controls; },
                                                .toolSwitches = [this] { return switches; },
                                                .editor = {},
                                                .revealer = {},
                                                .screenReader = {}},
                                   .settings = {}}));
    }
    // Shows the task's thread in `shown` at the window's minimum size.
    void openThread(std::unique_ptr<MainWindow> shown)
    {
        ASSERT_TRUE(showWindow(std::move(shown)));
        live->model->select(task);
        ASSERT_TRUE(waitUntil([&] { return thread() && field()->isEnabled(); }));
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        QLocale::setDefault(QLocale::c());
    }

    TaskConversationView *thread() const
    {
        auto *screen = window->findChild<TaskConversationWorkspace *>();
        return screen && screen->isVisible() ? screen->thread() : nullptr;
    }
    ConversationComposer *composer() const { return thread()->composer(); }
    ComposerTextField *field() const { return composer()->textField(); }
    const ThreadState &state() const { return thread()->thread().state(); }
    std::string draft() const { return state().draft; }
    void type(const QString &text)
    {
        field()->setFocus();
        QTest::keyClicks(field(), text);
    }
    // Opens a sheet as the keyboard does: Space on its focused button.
    void press(QAbstractButton *button)
    {
        ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
    }
    // The sheet is up, over the window, and holds the focus.
    template <class Content> Content *opened(PanelSheet *(TaskConversationView::*sheet)() const)
    {
        if (!waitUntil([&] { return (thread()->*sheet)() && (thread()->*sheet)()->isVisible(); }))
            return nullptr;
        PanelSheet *shown = (thread()->*sheet)();
        EXPECT_TRUE(waitUntil([&] { return shown->isAncestorOf(QApplication::focusWidget()); }))
            << "the focus is inside the sheet, not on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
        return shown->findChild<Content *>();
    }

    ComposerToolSwitches switches{.localAgentTools = true, .qaBuild = false, .dictationPreview = false,
                                  .windowCapturePreview = false};
    platform::FakeSpeechRecognition speech;
    platform::FakeLoginSession login;
    platform::FakeWindowCapture windows;
    // The application's own, made only when a test asks; they outlive the window.
    DesktopServices desktopDevices;
    std::shared_ptr<platform::FakeWindowControlReader> controls = std::make_shared<platform::FakeWindowControlReader>();
    FakeAgent fake;
    WorkItem task;
};

} // namespace

TEST_F(ComposerTools, TheEntriesShowByTheirConditionsAndTabReachesThemInsideTheMinimumWindow)
{
    IconButton *dictate = composer()->dictationButton();
    IconButton *capture = composer()->windowCaptureButton();
    IconButton *draftText = composer()->draftTextButton();
    // The service drafts texts; its options arrive after the draft.
    ASSERT_TRUE(waitUntil([&] { return draftText->isVisible(); }));
    keepScreenshot(composer(), QStringLiteral("composer-tools.png"));

    // Named for the screen reader, whole inside the window, and in the
    // row's order, from one to the next by Tab and on to the text field.
    const QRect inside = window->rect();
    const struct
    {
        QAbstractButton *button;
        const char *name;
    } entries[] = {
        {dictate, "Dictate message"},
        {capture, "Capture a window"},
        {composer()->taskFilesButton(), "Task files"},
        {draftText, "Draft text with agent"},
    };
    entries[0].button->setFocus(Qt::TabFocusReason);
    for (const auto &e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.button->accessibleName(), e.name);
        EXPECT_TRUE(e.button->isEnabled());
        EXPECT_TRUE(inside.contains(QRect(e.button->mapTo(window.get(), QPoint(0, 0)), e.button->size())));
        EXPECT_EQ(QApplication::focusWidget(), e.button);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), field());
    // Nor does the longer row push the composer's other controls out.
    for (QAbstractButton *button : composer()->findChildren<QAbstractButton *>()) {
        if (button->isVisible()) {
            EXPECT_TRUE(inside.contains(QRect(button->mapTo(window.get(), QPoint(0, 0)), button->size())))
                << button->objectName().toStdString();
        }
    }

    // A build without the local agent tools, or a QA build without the
    // tool's switch, offers neither; the QA switch turns on its tool only.
    switches = {.localAgentTools = false, .qaBuild = true, .dictationPreview = false, .windowCapturePreview = true};
    composer()->showThreadState();
    EXPECT_FALSE(dictate->isVisible());
    EXPECT_TRUE(capture->isVisible());
    switches.localAgentTools = true;
}

TEST_F(ComposerTools, DictationJoinsTheDraftWithASpaceAndClosesByEscape)
{
    type(QStringLiteral("Please"));
    press(composer()->dictationButton());
    auto *sheet = opened<TaskComposerDictation>(&TaskConversationView::dictationSheet);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(state().showsDictation);
    sheet->startButton()->click();
    speech.pendingAuthorization(platform::SpeechRecognition::Authorization::authorized);
    ASSERT_TRUE(waitUntil([&] { return sheet->stopButton()->isVisible(); }));
    speech.handler({.text = QStringLiteral("fix the login"), .isFinal = false, .failed = false});
    ASSERT_TRUE(waitUntil([&] { return sheet->editor()->toPlainText() == "fix the login"; }));
    keepScreenshot(window.get(), QStringLiteral("composer-dictation.png"));
    sheet->stopButton()->click();
    speech.handler({.text = QStringLiteral("fix the login "), .isFinal = true, .failed = false});
    ASSERT_TRUE(waitUntil([&] { return sheet->insertButton()->isEnabled(); }));
    sheet->insertButton()->click();
    EXPECT_EQ(draft(), "Please fix the login");
    ASSERT_TRUE(waitUntil([&] { return !thread()->dictationSheet() && !state().showsDictation; }));
    EXPECT_EQ(QApplication::focusWidget(), field()) << "the text goes to the composer, and so does the focus";

    // Escape puts the sheet away: nothing is added, the flag is down, and
    // the button opens it again.
    press(composer()->dictationButton());
    ASSERT_TRUE(opened<TaskComposerDictation>(&TaskConversationView::dictationSheet));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !thread()->dictationSheet() && !state().showsDictation; }));
    EXPECT_EQ(draft(), "Please fix the login");
    press(composer()->dictationButton());
    ASSERT_TRUE(opened<TaskComposerDictation>(&TaskConversationView::dictationSheet));
}

TEST_F(ComposerTools, ACapturedWindowFromTheComposerIsAttachedToTheTask)
{
    windows.list = {{.id = 5, .pid = 4242, .title = "Design notes", .frame = QRect(10, 10, 320, 200)}};
    QImage blue(320, 200, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    windows.image = blue;
    controls->labels = QStringLiteral("Button — Save");
    type(QStringLiteral("Look at this"));
    press(composer()->windowCaptureButton());
    auto *sheet = opened<TaskWindowCaptureSheet>(&TaskConversationView::windowCaptureSheet);
    ASSERT_TRUE(sheet);
    sheet->chooseButton()->click();
    auto *chooser = sheet->findChild<WindowChooserDialog *>();
    ASSERT_TRUE(chooser && waitUntil([&] { return chooser->isVisible(); }));
    QTest::keyClick(chooser->list(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet->attachButton()->isVisible(); }));
    // The window's control labels join the draft once the screenshot is attached.
    ASSERT_TRUE(sheet->readButton()->isVisible());
    sheet->readButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->labelsEditor()->toPlainText() == "Button — Save"; }));
    EXPECT_EQ(draft(), "Look at this");
    sheet->attachButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !thread()->windowCaptureSheet() && !state().showsWindowCapture; }))
        << sheet->messageText().toStdString();
    TaskFileList files;
    ASSERT_FALSE(run([](WorkspaceModel *model, std::string id, TaskFileList &out) -> QCoro::Task<> {
        auto request = ops::listTaskFiles(id);
        out = co_await model->send(std::move(request));
    }(live->model.get(), task.id, files)));
    ASSERT_EQ(files.attachments.size(), 1u);
    EXPECT_TRUE(QString::fromStdString(files.attachments[0].name).startsWith("Window capture "));
    EXPECT_EQ(draft(), "Look at this\n\nCaptured window controls\nButton — Save");

    // "Close" puts it away as well. (A window manager gives the window back
    // its activation once the chooser has gone; the offscreen platform not.)
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    press(composer()->windowCaptureButton());
    sheet = opened<TaskWindowCaptureSheet>(&TaskConversationView::windowCaptureSheet);
    ASSERT_TRUE(sheet);
    QPushButton *close = nullptr;
    for (QPushButton *b : sheet->findChildren<QPushButton *>())
        if (b->text() == "Close")
            close = b;
    ASSERT_TRUE(close);
    close->click();
    ASSERT_TRUE(waitUntil([&] { return !thread()->windowCaptureSheet() && !state().showsWindowCapture; }));
}

TEST_F(ComposerTools, TheAgentsSummaryGoesIntoTheDraftAfterABlankLine)
{
    // The one script every agent reads: the service started before it was written.
    fake.script({{{"out", {{"type", "result"}, {"is_error", false}, {"result", "Login loops on expiry."}}}}});
    type(QStringLiteral("Look at this"));
    ASSERT_TRUE(waitUntil([&] { return composer()->draftTextButton()->isVisible(); }));
    press(composer()->draftTextButton());
    auto *sheet = opened<TaskDraftText>(&TaskConversationView::draftTextSheet);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(state().textProvider, Agent::claude) << "the composer's agent";
    sheet->chip(quillmere::task::DraftTextFlow::Kind::summary)->click();
    sheet->contextEditor()->setPlainText(QStringLiteral("The login page loops"));
    sheet->generateButton()->click();
    // The answer comes once the agent has exited: two sanitized processes
    // (the job's reaper and the fake) start, play one line and end, which on
    // a loaded two-core machine took up to ten seconds for the fake alone.
    ASSERT_TRUE(waitUntil([&] { return sheet->flow().hasResult(); }, 60000)) << sheet->messageText().toStdString();
    EXPECT_EQ(sheet->useButton()->text(), "Insert in draft");
    sheet->useButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !thread()->draftTextSheet() && !state().textProvider; }));
    EXPECT_EQ(draft(), "Look at this\n\nLogin loops on expiry.");
}

TEST_F(ComposerTools, TheLoginGoingInactiveWithdrawsTheDraftInFlightAndLeavesTheSheetOpen)
{
    fake.script({{{"sleepMs", 60000}}});
    ASSERT_TRUE(waitUntil([&] { return composer()->draftTextButton()->isVisible(); }));
    press(composer()->draftTextButton());
    auto *sheet = opened<TaskDraftText>(&TaskConversationView::draftTextSheet);
    ASSERT_TRUE(sheet);
    sheet->contextEditor()->setPlainText(QStringLiteral("The login page loops"));
    sheet->generateButton()->click();
    ASSERT_TRUE(waitUntil([&] { return fake.records().size() == 1; }, quillmere::test::kProcessAnswerMs));
    ASSERT_TRUE(sheet->flow().drafting());
    const auto agent = fake.records().front()["pid"].get<pid_t>();

    login.resign();
    EXPECT_FALSE(sheet->flow().drafting());
    EXPECT_TRUE(sheet->generateButton()->isEnabled());
    EXPECT_TRUE(thread()->draftTextSheet() && thread()->draftTextSheet()->isVisible()) << "the sheet stays";
    EXPECT_TRUE(waitUntil([&] { return processEnded(agent); }, kProcessAnswerMs))
        << "the service stopped the drafting agent";
}

TEST_F(ComposerTools, TheAppsOwnBuildersListenAndLookThroughThisComputer)
{
    window.reset();
    // Every service the views go without when none is handed in comes from
    // the application.
    const window::WindowServices all = desktopDevices.windowServices();
    EXPECT_TRUE(all.composer.session && all.composer.session());
    EXPECT_TRUE(all.composer.revealer && all.composer.screenReader);
    EXPECT_TRUE(all.settings.launcher && all.settings.revealer && all.settings.backupSchedule);
    // The desktop's devices; only the build's switches stay the test's.
    ComposerDevices desktop = desktopDevices.composerDevices();
    desktop.toolSwitches = [this] { return switches; };
    openThread(std::make_unique<MainWindow>(*live->model, &appearance,
                                            window::WindowServices{.composer = std::move(desktop), .settings = {}}));
    press(composer()->dictationButton());
    ASSERT_TRUE(opened<TaskComposerDictation>(&TaskConversationView::dictationSheet));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !thread()->dictationSheet(); }));

    press(composer()->windowCaptureButton());
    auto *sheet = opened<TaskWindowCaptureSheet>(&TaskConversationView::windowCaptureSheet);
    ASSERT_TRUE(sheet);
    if (qEnvironmentVariableIsSet("DISPLAY"))
        GTEST_SKIP() << "an X server is here: the chooser would list its windows";
    // Without X (Wayland, or no display at all) no window can be listed.
    sheet->chooseButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet->messageText().isEmpty(); }));
    EXPECT_EQ(sheet->messageText(), "The computer window picker could not open.");
}

// The footer's "Open in editor" looks for editors where the desktop keeps its
// applications only because the application hands that lookup in: a view
// left without it sends the folder to the file manager.
TEST(DesktopServicesEditor, TheApplicationHandsInWhereEditorsAreLookedFor)
{
    DesktopServices services;
    const conversation::ComposerDevices devices = services.composerDevices();
    ASSERT_TRUE(devices.editor);
    const platform::TaskEditor::Environment environment = devices.editor();
    EXPECT_EQ(environment.applicationFolders, QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation));
    EXPECT_TRUE(environment.findExecutable && environment.startDetached);
}
