#include "ui/task/details/TaskDetails.h"

#include "model/WorkspaceModel.h"
#include "platform/apps/FileRevealer.h"
#include "tests/support/LiveWorkspace.h"
#include "tests/support/Screenshot.h"
#include "tests/support/fake-agent/FakeAgent.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "tests/workspace-service/AgentScripts.h"
#include "ui/board/logic/CardText.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/task/PlanDocumentView.h"
#include "ui/task/TaskControls.h"
#include "ui/task/TaskHistoryView.h"
#include "ui/task/TaskPane.h"
#include "ui/task/details/DesktopTaskFiles.h"
#include "ui/task/details/PanelSheet.h"
#include "ui/task/details/RunDetails.h"
#include "ui/task/details/SavedScreenshot.h"
#include "ui/task/details/TaskActivitySection.h"
#include "ui/task/details/TaskComments.h"
#include "ui/task/details/TaskEditFields.h"
#include "ui/task/details/TaskHistoryHost.h"
#include "ui/task/details/TitleField.h"
#include "ui/task/details/logic/TaskEditSession.h"
#include "ui/task/details/preview/AttachmentPreviewSheet.h"
#include "ui/task/inspector/TaskConversationInspector.h"
#include "ui/task/logic/TaskFileImport.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/IconButton.h"
#include "ui/window/WorkspaceView.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

#include <climits>
#include <gtest/gtest.h>
#include <set>

namespace CardText = quillmere::board::CardText;
using quillmere::conversation::TaskConversationWorkspace;
using quillmere::task::TaskWorkTab;
using quillmere::task::AttachmentPreviewSheet;
using quillmere::task::DesktopTaskFiles;
using quillmere::task::PanelSheet;
using quillmere::task::RunDetails;
using quillmere::task::SavedScreenshot;
using quillmere::task::TaskActivitySection;
using quillmere::task::TaskComments;
using quillmere::task::TaskConversationInspector;
using quillmere::task::TaskDetails;
using quillmere::task::TaskHistoryHost;
using quillmere::task::TitleField;
namespace details = quillmere::task::details;
using quillmere::theme::paletteOf;
using quillmere::window::MainWindow;
using quillmere::window::WorkspaceView;

using namespace quillmere;
using namespace quillmere::test;
using details::TaskEditSession;

namespace {

using quillmere::workspace::test::claudeOpening;
using quillmere::workspace::test::claudeReply;
using quillmere::workspace::test::claudeResult;
using quillmere::workspace::test::expect;
using quillmere::workspace::test::say;
using quillmere::workspace::test::then;

// The fake agent first on the PATH the service inherits, for as long as
// the test runs; it plays only when a test sends a task to an agent, the
// scenario every agent shares (the service learns no other at its start).
struct FakeAgentOnPath
{
    FakeAgentOnPath() : path(qgetenv("PATH"))
    {
        const auto env = fake.environment();
        for (const QString &name : env.keys())
            qputenv(name.toLocal8Bit(), env.value(name).toLocal8Bit());
    }
    ~FakeAgentOnPath() { qputenv("PATH", path); }
    FakeAgent fake;
    QByteArray path;
};

// A test with the fake agent on the PATH before its workspace's service
// starts.
class AgentOnPathTest : public ::testing::Test
{
protected:
    FakeAgentOnPath agent;
};

// The application's main window on the real workspace service, at its
// minimum size, with one task open, its work pane showing the inspector and
// the inspector's details popover open.
class DetailsInWindow : public MainWindowFixture<LiveWorkspace, AgentOnPathTest>
{
protected:
    void SetUp() override
    {
        task = live.createTask("Write the report", "First notes");
        ASSERT_TRUE(
            showWindow(std::make_unique<MainWindow>(*live.model, &appearance, servicesShowingFilesIn(fileManager)),
                       WorkspaceView::kMinimumSize));
        live.model->select(task);
        QApplication::processEvents();
        screen = window->findChild<TaskConversationWorkspace *>();
        ASSERT_TRUE(screen);
        if (!screen->settings().showsInspector || screen->settings().tab != TaskWorkTab::details)
            screen->shortcut(TaskWorkTab::details);
        inspector = window->view()->inspector();
        ASSERT_TRUE(inspector);
        ASSERT_TRUE(waitUntil([&] { return inspector->detailsButton()->isVisible(); }));
        QTest::mouseClick(inspector->detailsButton(), Qt::LeftButton);
        panel = window->view()->taskDetails();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    }

    const WorkItem &stored() const { return *live.find(task.id); }
    // The plan's unsaved text as the panel remembers it across its sheets.
    QVariant storedPlanDraft() const
    {
        const QString key = QStringLiteral("planDraft.") + QString::fromStdString(task.id);
        const auto settings = live.model->defaults() ? std::make_unique<QSettings>(live.model->defaults()->fileName(),
                                                                                   live.model->defaults()->format())
                                                     : std::make_unique<QSettings>();
        return settings->value(key);
    }
    // The sheet of `name` that is up, if any; one put away may linger until deleted.
    PanelSheet *sheetUp(const QString &name) const
    {
        for (auto *sheet : window->findChildren<PanelSheet *>(name))
            if (sheet->isVisible())
                return sheet;
        return nullptr;
    }
    // QUILLMERE_SCREENSHOTS=docs/screenshots keeps the pictures.
    void saveScreenshot(const QString &name) const { quillmere::test::keepScreenshot(window.get(), name); }
    bool saved() const { return panel->editor().state() == TaskEditSession::SaveState::clean; }

    WorkItem task;
    TaskConversationWorkspace *screen = nullptr;
    TaskConversationInspector *inspector = nullptr;
    TaskDetails *panel = nullptr;
    // The file manager the application hands the window.
    platform::FakeFileRevealer fileManager;

    // Agents run in a folder of their own, with the connection on.
    void enableAgents()
    {
        live.write<json::Value>(operation::setAgentSettings, {{"defaultAgent", "claude-code"},
                                                              {"workingFolder", work.path().toStdString()},
                                                              {"permissionMode", "manual"}});
        ASSERT_FALSE(run([](WorkspaceModel *m) -> QCoro::Task<> { co_await m->store().setConnection(true); }(live.model.get())));
        ASSERT_TRUE(waitUntil([&] { return CardText::agentConnectionReady(&*live.model->store().workspace()); },
                              quillmere::test::kProcessAnswerMs));
    }
    void sendToAgent()
    {
        live.write<json::Value>(operation::moveTask, {{"id", task.id},
                                                       {"expectedRevision", stored().revision},
                                                       {"status", "Sent to agent"},
                                                       {"agent", "claude-code"},
                                                       {"dispatchComment", "Please fix it"}});
    }
    // The panel's run, once it reads `state` on screen (a section just made
    // shows on the next pass of the event loop).
    RunDetails *runIn(const std::string &state, int ms = 20000)
    {
        const bool reached = waitUntil(
            [&] {
                return panel->runDetails() && panel->runDetails()->isVisible()
                       && panel->runDetails()->run().state == state;
            },
            ms);
        EXPECT_TRUE(reached) << "the run reads "
                             << (panel->runDetails() ? panel->runDetails()->run().state : std::string("nothing"));
        return reached ? panel->runDetails() : nullptr;
    }
    static void pasteScreenshot(TaskComments *comments)
    {
        QImage shot(120, 80, QImage::Format_RGB32);
        shot.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        shot.save(&buffer, "PNG");
        auto *clipboard = new QMimeData;
        clipboard->setData(QStringLiteral("image/png"), png);
        QGuiApplication::clipboard()->setMimeData(clipboard);
        QTest::mouseClick(comments->pasteButton(), Qt::LeftButton);
    }
    QTemporaryDir work;

    // The panel's controls that Tab reaches from `from`; each one must be
    // named for the screen reader.
    std::set<QWidget *> walk(QWidget *from, int steps)
    {
        std::set<QWidget *> reached;
        // A dialog that was open may have left the window inactive.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        from->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < steps; ++i) {
            QWidget *focused = QApplication::focusWidget();
            if (focused && panel->isAncestorOf(focused)) {
                reached.insert(focused);
                EXPECT_FALSE(focused->accessibleName().isEmpty() && focused->property("text").toString().isEmpty())
                    << focused->metaObject()->className() << " " << focused->objectName().toStdString();
            }
            if (!focused)
                break;
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        return reached;
    }
};

TEST_F(DetailsInWindow, AnOpenTaskShowsItsInspectorWithTheDetailsAPopoverAwayAnArchivedOneThePanelBesideThePage)
{
    // The open task's screen shows no column of its own: its work pane holds
    // the inspector, and the full details open over the window from it.
    EXPECT_TRUE(screen->workPane()->isAncestorOf(inspector));
    EXPECT_FALSE(screen->workPane()->isAncestorOf(panel));
    EXPECT_FALSE(window->findChild<QWidget *>(QStringLiteral("taskDetailsColumn"))->isVisible());
    QWidget *popover = window->findChild<QWidget *>(QStringLiteral("taskInspectorDetailsPopover"));
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isAncestorOf(panel));
    EXPECT_EQ(popover->width(), 346);
    const QRect inWindow(popover->mapTo(window.get(), QPoint(0, 0)), popover->size());
    EXPECT_TRUE(window->rect().contains(inWindow));
    EXPECT_TRUE(panel->fields()->titleField()->hasFocus()) << "the popover takes the focus";

    // Escape puts the popover away and leaves the task open; a press
    // elsewhere in the window does too.
    QTest::keyClick(panel->fields()->titleField(), Qt::Key_Escape);
    EXPECT_FALSE(window->view()->taskDetails());
    EXPECT_EQ(live.model->window().selection(), task.id);
    EXPECT_TRUE(inspector->detailsButton()->hasFocus());
    QTest::mouseClick(inspector->detailsButton(), Qt::LeftButton);
    ASSERT_TRUE(window->view()->taskDetails());
    QTest::mouseClick(screen->workPane()->tabButton(TaskWorkTab::details), Qt::LeftButton);
    EXPECT_FALSE(window->view()->taskDetails());
    // Another tab of the work pane hides the inspector, and its popover too.
    QTest::mouseClick(inspector->detailsButton(), Qt::LeftButton);
    ASSERT_TRUE(window->view()->taskDetails());
    screen->shortcut(TaskWorkTab::changes);
    EXPECT_FALSE(inspector->isVisible());
    EXPECT_FALSE(window->view()->taskDetails());
    screen->shortcut(TaskWorkTab::details);

    // An archived task opens no task screen: its panel stands beside the page.
    live.organize(task.id, "archive");
    ASSERT_TRUE(waitUntil([&] { return stored().archivedAt.has_value(); }));
    QApplication::processEvents();
    EXPECT_FALSE(window->view()->inspector());
    panel = window->view()->taskDetails();
    ASSERT_TRUE(panel);
    QWidget *column = window->findChild<QWidget *>(QStringLiteral("taskDetailsColumn"));
    EXPECT_TRUE(column->isVisible());
    EXPECT_TRUE(column->isAncestorOf(panel));
    EXPECT_EQ(panel->width(), TaskDetails::kWidth);
    const QRect beside(panel->mapTo(window.get(), QPoint(0, 0)), panel->size());
    EXPECT_TRUE(window->rect().contains(beside));
    EXPECT_EQ(beside.right(), window->view()->mapTo(window.get(), QPoint(window->view()->width() - 1, 0)).x());

    // Another task gets a fresh inspector; no selection, neither.
    const WorkItem other = live.createTask("Second");
    live.model->select(other);
    QApplication::processEvents();
    EXPECT_FALSE(window->view()->taskDetails());
    ASSERT_TRUE(window->view()->inspector());
    EXPECT_EQ(window->view()->inspector()->task().id, other.id);
    EXPECT_TRUE(screen->workPane()->isAncestorOf(window->view()->inspector()));
    live.model->window().setSelection(std::nullopt);
    QApplication::processEvents();
    EXPECT_FALSE(window->view()->inspector());
}

TEST_F(DetailsInWindow, EveryControlIsNamedAndReachedByTabAlsoAtTheMinimumSize)
{
    // Tab from the title through the panel: every stop is named for the
    // screen reader, and the panel's own controls are all among them.
    std::set<QWidget *> reached = walk(panel->fields()->titleField(), 80);
    TaskComments *comments = panel->comments();
    auto *activity = panel->findChild<TaskActivitySection *>();
    ASSERT_TRUE(activity);
    for (QWidget *control : std::initializer_list<QWidget *>{
             panel->fields()->titleField(), panel->fields()->notesField(), panel->fields()->criteriaField(),
             panel->copyButton(), panel->planButton(), panel->files()->addButton(), panel->historyButton(),
             activity->button(), comments->addButton(), panel->trashButton()})
        EXPECT_TRUE(reached.count(control)) << control->metaObject()->className() << " "
                                            << control->accessibleName().toStdString();

    // The composer's controls, once it is open.
    QTest::mouseClick(comments->addButton(), Qt::LeftButton);
    ASSERT_TRUE(comments->composing());
    reached = walk(comments->field(), 12);
    for (QWidget *control : std::initializer_list<QWidget *>{comments->field(), comments->attachButton(),
                                                             comments->pasteButton(), comments->discardButton()})
        EXPECT_TRUE(reached.count(control)) << control->accessibleName().toStdString();
    EXPECT_EQ(comments->field()->accessibleName(), "Revision request");

    // A title of several lines grows to three, then scrolls.
    TitleField *title = panel->fields()->titleField();
    const int oneLine = title->height();
    title->setPlainText(QStringLiteral("several words ").repeated(30));
    QApplication::processEvents();
    EXPECT_GT(title->height(), oneLine);
    EXPECT_LE(title->height(), oneLine * TitleField::kMaxLines);
}

TEST_F(DetailsInWindow, ItsButtonsAndSavedStateCarryTheirSymbols)
{
    auto *activity = panel->findChild<TaskActivitySection *>();
    ASSERT_TRUE(activity);
    for (QPushButton *button : {panel->historyButton(), activity->button(), panel->comments()->addButton()})
        EXPECT_FALSE(button->icon().isNull()) << button->text().toStdString();
    ASSERT_TRUE(panel->savedLabel()->isVisible());
    bool checked = false;
    for (auto *symbol : panel->savedLabel()->parentWidget()->findChildren<quillmere::task::SymbolView *>())
        checked = checked || (symbol->isVisible() && symbol->symbol() == "checkmark");
    EXPECT_TRUE(checked) << "\"Saved\" with a check mark";
}

TEST_F(DetailsInWindow, TypingAutosavesAndTheSnapshotEchoesIt)
{
    TitleField *title = panel->fields()->titleField();
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, "Ship the report");
    EXPECT_TRUE(live.model->window().draftDirty());
    ASSERT_TRUE(waitUntil([&] { return stored().title == "Ship the report" && saved(); }));
    saveScreenshot(QStringLiteral("details-panel.png"));
    EXPECT_FALSE(live.model->window().draftDirty());
    EXPECT_EQ(panel->editor().revision(), stored().revision);
    EXPECT_TRUE(panel->savedLabel()->isVisible());
}

TEST_F(DetailsInWindow, ASecondWriterBringsTheConflictChoices)
{
    QPlainTextEdit *notes = panel->fields()->notesField();
    notes->setFocus();
    notes->moveCursor(QTextCursor::End);
    QTest::keyClicks(notes, " and mine");
    // Another client changes the notes before the autosave goes out.
    live.write<ItemResponse>(operation::updateTask,
                             json::Value{{"id", task.id}, {"expectedRevision", task.revision}, {"notes", "Theirs"}});
    ASSERT_TRUE(waitUntil([&] { return panel->editor().state() == TaskEditSession::SaveState::conflict; }));
    // Whichever reaches the panel first says so: the newer copy, or the
    // service refusing the autosave that went out while the write was on its
    // way (a loaded machine may take longer than the autosave's delay).
    const QString said = panel->errorLine()->text();
    EXPECT_TRUE(said == TaskEditSession::kChangedUnderneath
                || said == "This task changed since you opened it. Review the latest version and try again.")
        << said.toStdString();
    EXPECT_TRUE(panel->keepMineButton()->isVisible());
    EXPECT_TRUE(panel->useSavedButton()->isVisible());

    // Closing is refused while the edits are unsaved.
    panel->closePanel();
    EXPECT_EQ(live.model->window().banner(), std::string(WindowState::kUnsavedChanges));
    EXPECT_EQ(live.model->window().selection(), task.id);

    QTest::mouseClick(panel->keepMineButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return saved(); }));
    EXPECT_EQ(stored().notes, "First notes and mine");
    EXPECT_FALSE(live.model->window().banner()) << "the leave guard's banner goes once the edits are saved";
}

TEST_F(DetailsInWindow, MovesWaitForUnsavedEditsAndCopyShowsCopied)
{
    QTest::keyClicks(panel->fields()->titleField(), "!");
    EXPECT_FALSE(panel->fields()->statusMenu()->isEnabled());
    EXPECT_TRUE(panel->fields()->priorityMenu()->isEnabled());
    EXPECT_FALSE(panel->trashButton()->isEnabled());
    EXPECT_FALSE(panel->historyButton()->isEnabled());
    EXPECT_TRUE(panel->planButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return saved(); }));
    EXPECT_TRUE(panel->fields()->statusMenu()->isEnabled());

    live.model->move(stored(), WorkStatus::done);
    ASSERT_TRUE(waitUntil([&] { return panel->editor().item().status == WorkStatus::done; }));
    EXPECT_TRUE(saved());

    QTest::mouseClick(panel->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), stored().taskKey.value_or(task.id));
    EXPECT_EQ(panel->copyButton()->text(), "Copied");
    ASSERT_TRUE(waitUntil([&] { return panel->copyButton()->text() == "Copy task ID"; }));
}

TEST_F(DetailsInWindow, UnsavedEditsAreSavedWhenThePanelGoesAway)
{
    QTest::keyClicks(panel->fields()->titleField(), " today");
    // Something clears the selection past the leave guard (the task left
    // the snapshot, a reconnect): the panel goes, its edits must not.
    live.model->window().setSelection(std::nullopt);
    QApplication::processEvents();
    EXPECT_FALSE(window->view()->taskDetails());
    EXPECT_FALSE(live.model->window().draftDirty());
    EXPECT_TRUE(waitUntil([&] { return stored().title == "Write the report today"; }));
}

TEST_F(DetailsInWindow, ARevisionRequestWithAScreenshotBecomesACard)
{
    TaskComments *comments = panel->comments();
    QTest::mouseClick(comments->addButton(), Qt::LeftButton);
    ASSERT_TRUE(comments->composing());
    EXPECT_TRUE(comments->field()->hasFocus());
    QTest::keyClicks(comments->field(), "Add a retry test");
    EXPECT_TRUE(live.model->window().draftDirty()) << "an unsent request keeps the task open";
    EXPECT_FALSE(panel->trashButton()->isEnabled());

    pasteScreenshot(comments);
    ASSERT_EQ(comments->draft().images().size(), 1u);
    EXPECT_EQ(comments->draft().images()[0].name, "Clipboard screenshot.png");
    saveScreenshot(QStringLiteral("details-revision-request.png"));

    QTest::mouseClick(comments->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return comments->comments().size() == 1; }));
    EXPECT_FALSE(comments->composing());
    EXPECT_FALSE(live.model->window().draftDirty());
    EXPECT_EQ(comments->feedback(), "Revision request saved for the next agent run.");
    EXPECT_EQ(comments->comments()[0].text, "Add a retry test");
    ASSERT_EQ(comments->comments()[0].images.size(), 1u);
    auto *thumbnail = comments->findChild<SavedScreenshot *>();
    ASSERT_TRUE(thumbnail);
    ASSERT_TRUE(waitUntil([&] { return thumbnail->loaded().has_value(); }));
    EXPECT_TRUE(thumbnail->isEnabled());
    EXPECT_EQ(thumbnail->accessibleName(), "Enlarge Clipboard screenshot.png");
}

TEST_F(DetailsInWindow, AnAttachedFileOpensInAPreviewAndShowsInFiles)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("numbers.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("name,count\napples,3\npears,5\n");
    file.close();

    DesktopTaskFiles *files = panel->files();
    files->attach(path);
    ASSERT_TRUE(waitUntil([&] { return files->attachments().size() == 1; }));
    EXPECT_TRUE(files->error().isEmpty());
    EXPECT_TRUE(files->findChild<QPushButton *>(QStringLiteral("taskFile-numbers.csv")));

    platform::FakeFileRevealer revealer;
    files->setPreviewDesktop({.revealer = &revealer, .open = [](const QUrl &) { return false; }});
    QWidget *shown = nullptr;
    QObject::connect(files, &DesktopTaskFiles::previewShown, [&](QWidget *sheet) { shown = sheet; });
    files->open(files->attachments()[0]);
    ASSERT_TRUE(waitUntil([&] { return shown != nullptr; }));
    auto *sheet = qobject_cast<AttachmentPreviewSheet *>(shown);
    ASSERT_TRUE(sheet);
    const auto *table = std::get_if<details::CsvTable>(&sheet->preview().content);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->rows.size(), 3u);
    saveScreenshot(QStringLiteral("details-preview.png"));
    for (const char *title : {"Show in Files", "Open file"}) {
        QPushButton *button = nullptr;
        for (QPushButton *candidate : sheet->findChildren<QPushButton *>())
            if (candidate->text() == QLatin1String(title))
                button = candidate;
        ASSERT_TRUE(button) << title;
        EXPECT_FALSE(button->icon().isNull()) << title;
    }
    sheet->showInFiles();
    ASSERT_EQ(revealer.revealed.size(), 1u);
    EXPECT_TRUE(revealer.revealed[0].endsWith(QStringLiteral("/numbers.csv")));
    EXPECT_TRUE(QFile::exists(revealer.revealed[0]));
    sheet->openFile();
    EXPECT_EQ(sheet->openError(), "No app could open this file.");
    sheet->putAway();
}

// Wherever the user opens a task file's preview (the inspector's files, the
// full details a popover away, the thread's files sheet, an archived task's
// details beside the page), "Show in Files" shows it through the file
// manager the application hands the window.
TEST_F(DetailsInWindow, EveryPreviewShowsItsFileThroughTheWindowsFileManager)
{
    QTemporaryDir dir;
    QFile file(QDir(dir.path()).filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Buy apples\n");
    file.close();
    panel->files()->attach(file.fileName());
    ASSERT_TRUE(waitUntil([&] { return panel->files()->attachments().size() == 1; }));
    // The inspector lists its files again at the workspace's next change.
    live.createTask("Another task");

    // What the file manager is asked to show after "Show in Files" in the
    // preview the file's row in `files` opens.
    const auto shownInFiles = [&](DesktopTaskFiles *files) -> std::vector<QString> {
        fileManager.revealed.clear();
        if (!files)
            return {QStringLiteral("no files")};
        QPushButton *row = nullptr;
        const auto listed = [&] {
            return (row = files->findChild<QPushButton *>(QStringLiteral("taskFile-notes.txt")));
        };
        if (!waitUntil(listed))
            return {QStringLiteral("no row")};
        QPointer<QWidget> shown;
        const auto connection =
            QObject::connect(files, &DesktopTaskFiles::previewShown, [&](QWidget *sheet) { shown = sheet; });
        row->click();
        const bool opened = waitUntil([&] { return shown != nullptr; });
        QObject::disconnect(connection);
        auto *sheet = qobject_cast<AttachmentPreviewSheet *>(shown);
        if (!opened || !sheet)
            return {QStringLiteral("no preview")};
        for (QPushButton *button : sheet->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("Show in Files"))
                button->click();
        sheet->putAway();
        return fileManager.revealed;
    };
    const auto expectShown = [&](const std::vector<QString> &revealed) {
        ASSERT_EQ(revealed.size(), 1u) << (revealed.empty() ? std::string() : revealed[0].toStdString());
        EXPECT_TRUE(revealed[0].endsWith(QStringLiteral("/notes.txt"))) << revealed[0].toStdString();
    };

    {
        SCOPED_TRACE("the inspector's files");
        expectShown(shownInFiles(inspector->findChild<DesktopTaskFiles *>()));
    }
    {
        SCOPED_TRACE("the details' files");
        expectShown(shownInFiles(panel->files()));
    }
    {
        SCOPED_TRACE("the thread's files sheet");
        QPushButton *open = screen->thread()->composer()->taskFilesButton();
        ASSERT_TRUE(waitUntil([&] { return open->isVisible() && open->isEnabled(); }));
        open->click();
        PanelSheet *sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sheet = sheetUp(QStringLiteral("taskFilesSheet"))); }));
        expectShown(shownInFiles(sheet->findChild<DesktopTaskFiles *>()));
        sheet->putAway();
    }
    {
        SCOPED_TRACE("an archived task's details");
        live.organize(task.id, "archive");
        ASSERT_TRUE(waitUntil([&] { return stored().archivedAt.has_value(); }));
        TaskDetails *beside = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (beside = window->view()->taskDetails()) && beside->isVisible(); }));
        expectShown(shownInFiles(beside->files()));
    }
}

TEST_F(DetailsInWindow, AFileRowShortensItsNameInTheMiddleBesideItsMutedSize)
{
    QTemporaryDir dir;
    const QString name = QStringLiteral("quarterly-report-with-every-appendix-and-the-raw-numbers-for-review.csv");
    QFile file(QDir(dir.path()).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("name,count\napples,3\n");
    file.close();
    DesktopTaskFiles *files = panel->files();
    files->attach(file.fileName());
    ASSERT_TRUE(waitUntil([&] { return files->attachments().size() == 1; }));
    QApplication::processEvents();

    auto *row = files->findChild<QPushButton *>(QStringLiteral("taskFile-") + name);
    ASSERT_TRUE(row);
    auto *title = row->findChild<QLabel *>(QStringLiteral("taskFileName"));
    auto *size = row->findChild<QLabel *>(QStringLiteral("taskFileSize"));
    ASSERT_TRUE(title && size);
    EXPECT_TRUE(title->text().startsWith(QStringLiteral("quarterly")));
    EXPECT_TRUE(title->text().endsWith(QStringLiteral(".csv"))) << "the end of the name stays readable";
    EXPECT_TRUE(title->text().contains(QStringLiteral("…")));
    EXPECT_EQ(size->text(), task::fileSizeLabel(files->attachments()[0].byteCount));
    EXPECT_EQ(size->palette().color(QPalette::WindowText), paletteOf(size).muted());
    // Side by side inside the row, the row inside the panel.
    const QRect titleAt(title->mapTo(row, QPoint(0, 0)), title->size());
    const QRect sizeAt(size->mapTo(row, QPoint(0, 0)), size->size());
    EXPECT_LT(titleAt.right(), sizeAt.left());
    EXPECT_LE(sizeAt.right(), row->width());
    EXPECT_LE(row->mapTo(panel, QPoint(row->width(), 0)).x(), panel->width());
    EXPECT_EQ(row->accessibleName(), name + QStringLiteral(", ") + size->text());
}

TEST_F(DetailsInWindow, RestoringARevisionFromTheHistoryPutsTheOlderTitleBack)
{
    TitleField *title = panel->fields()->titleField();
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, "Ship it");
    ASSERT_TRUE(waitUntil([&] { return stored().title == "Ship it" && saved(); }));

    panel->openHistory();
    auto *host = window->findChild<TaskHistoryHost *>();
    ASSERT_TRUE(host);
    // The oldest revision on the first page is the task as it was created.
    quillmere::task::CardButton *oldest = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        int lowest = INT_MAX;
        for (auto *row : host->findChildren<quillmere::task::CardButton *>()) {
            const QString name = row->objectName();
            if (!row->isVisible() || !name.startsWith(QStringLiteral("historyRevision")))
                continue;
            const int version = name.mid(int(qstrlen("historyRevision"))).toInt();
            if (version < lowest)
                lowest = version, oldest = row;
        }
        return oldest != nullptr;
    }));
    QTest::mouseClick(oldest, Qt::LeftButton);
    const auto button = [&](const char *name) {
        QPushButton *found = nullptr;
        waitUntil([&] {
            found = host->findChild<QPushButton *>(QLatin1String(name));
            return found && found->isVisible() && found->isEnabled();
        });
        return found;
    };
    QPushButton *restore = button("historyRestore");
    ASSERT_TRUE(restore);
    QTest::mouseClick(restore, Qt::LeftButton);
    QPushButton *confirm = button("historyConfirmRestore");
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return stored().title == "Write the report"; }));
    EXPECT_TRUE(waitUntil([&] { return title->text() == "Write the report"; })) << "the panel takes the restored copy";
    EXPECT_TRUE(waitUntil([&] {
        for (auto *label : host->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == "Revision restored. Newer versions remain in history.")
                return true;
        return false;
    }));
    EXPECT_FALSE(live.model->window().draftDirty());
}

TEST_F(DetailsInWindow, ARunIsStoppedAndResumedFromTheRunSection)
{
    agent.fake.script(then(claudeOpening("sess-d"),
                           {expect({{"type", "control_request"}, {"request", {{"subtype", "interrupt"}}}}),
                            say({{"type", "result"},
                                 {"subtype", "error_during_execution"},
                                 {"is_error", true},
                                 {"terminal_reason", "aborted_streaming"}}),
                            {{"waitEof", true}}}));
    enableAgents();
    sendToAgent();
    RunDetails *section = runIn("working");
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->stopButton()->isVisible());
    EXPECT_TRUE(walk(panel->fields()->titleField(), 80).count(section->stopButton())) << "reached by Tab";
    EXPECT_TRUE(section->openHint()->isVisible()) << "a working Claude run is stopped before it is opened";

    QTest::mouseClick(section->stopButton(), Qt::LeftButton);
    QMessageBox *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        confirm = window->findChild<QMessageBox *>(QStringLiteral("stopRunConfirmation"));
        return confirm && confirm->isVisible();
    }));
    for (QAbstractButton *b : confirm->buttons())
        if (b->text() == "Stop run")
            b->click();
    section = runIn("canceled");
    ASSERT_TRUE(section);
    ASSERT_TRUE(waitUntil([&] { return section->resumeButton()->isVisible(); }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(section->resumeButton()->text(), "Resume agent");
    EXPECT_TRUE(section->openButton()->isVisible());
    const std::set<QWidget *> reached = walk(panel->fields()->titleField(), 80);
    EXPECT_TRUE(reached.count(section->openButton()));
    EXPECT_TRUE(reached.count(section->resumeButton()));

    agent.fake.script(then(claudeOpening("sess-d"), {claudeReply("m2", "Picked up where I left off."),
                                                     claudeResult("Picked up where I left off."),
                                                     {{"waitEof", true}}}));
    QTest::mouseClick(section->resumeButton(), Qt::LeftButton);
    PanelSheet *sheet = section->continuationSheet();
    ASSERT_TRUE(sheet);
    auto *instructions = sheet->findChild<QPlainTextEdit *>();
    ASSERT_TRUE(instructions);
    QTest::keyClicks(instructions, "Carry on with the tests");
    for (QPushButton *b : sheet->findChildren<QPushButton *>())
        if (b->text() == "Resume")
            QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(runIn("review"));
    EXPECT_EQ(panel->runDetails()->run().summary, "Picked up where I left off.");
    EXPECT_TRUE(!section->continuationSheet() || !section->continuationSheet()->isVisible());
    const auto records = agent.fake.records();
    ASSERT_EQ(records.size(), 2u);
    const auto argv = records[1]["argv"];
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--resume=sess-d"), argv.end());
}

TEST_F(DetailsInWindow, ARequestTheRunNeverTookIsRetriedFromItsCard)
{
    // The agent takes the task, then dies with the request still unread.
    agent.fake.script(then(claudeOpening(), {expect({{"type", "user"}}), {{"exit", 3}}}));
    enableAgents();
    sendToAgent();
    ASSERT_TRUE(runIn("working"));

    TaskComments *comments = panel->comments();
    const auto mine = [&]() -> const WorkComment * {
        for (const WorkComment &c : comments->comments())
            if (c.text == "Try the other fix")
                return &c;
        return nullptr;
    };
    QTest::mouseClick(comments->addButton(), Qt::LeftButton);
    QTest::keyClicks(comments->field(), "Try the other fix");
    pasteScreenshot(comments);
    ASSERT_EQ(comments->draft().images().size(), 1u);
    QTest::mouseClick(comments->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return mine() != nullptr; }));
    ASSERT_TRUE(runIn("failed"));
    // The list follows the snapshot's revision: one more task moves it.
    live.createTask("Nudge");
    ASSERT_TRUE(
        waitUntil([&] { return mine() && mine()->delivery == "needs-review"; }, quillmere::test::kProcessAnswerMs));
    QPushButton *retry = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QPushButton *b : comments->findChildren<QPushButton *>())
            if (b->isVisible() && b->text() == "Retry delivery")
                retry = b;
        return retry != nullptr;
    }));
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return mine() && mine()->delivery == "pending"; }));
    EXPECT_TRUE(waitUntil([&] {
        for (QPushButton *b : comments->findChildren<QPushButton *>())
            if (b->isVisible() && b->text() == "Retry delivery")
                return false;
        return true;
    }));
    EXPECT_EQ(mine()->images.size(), 1u);
}

TEST_F(DetailsInWindow, ThePlanDraftOutlivesItsSheetUntilThePlanIsSaved)
{
    const auto storedDraft = [&] { return storedPlanDraft(); };
    QTest::keyClicks(panel->fields()->titleField(), " now");
    EXPECT_EQ(panel->planButton()->text(), "Create plan");
    const auto openEditor = [&] {
        panel->openPlan();
        QApplication::processEvents();
        auto *sheet = window->findChild<PanelSheet *>(QStringLiteral("planSheet"));
        EXPECT_TRUE(sheet);
        return sheet ? sheet->findChild<quillmere::task::PlanDocumentView *>() : nullptr;
    };
    auto *editor = openEditor();
    ASSERT_TRUE(editor);
    EXPECT_NE(editor->model().reference(), "");
    editor->model().setDraft("# Steps\n\n1. Write it");
    ASSERT_TRUE(waitUntil([&] { return storedDraft().toString() == "# Steps\n\n1. Write it"; }));
    window->findChild<PanelSheet *>(QStringLiteral("planSheet"))->putAway();
    QApplication::processEvents();

    editor = openEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->model().draft(), "# Steps\n\n1. Write it") << "the unsaved plan is offered again";
    ASSERT_FALSE(run(editor->model().save()));
    ASSERT_TRUE(waitUntil([&] { return stored().planMarkdown == std::optional<std::string>("# Steps\n\n1. Write it"); }));
    EXPECT_FALSE(storedDraft().isValid()) << "a saved plan forgets its draft";
    EXPECT_TRUE(waitUntil([&] { return panel->planButton()->text().endsWith(QStringLiteral("-plan.md")); }));
    EXPECT_TRUE(waitUntil([&] { return stored().title == "Write the report now"; })) << "the title autosaved beside it";
}

TEST_F(DetailsInWindow, ARevisionRequestsCardOutlivesTheWorkspacesChanges)
{
    TaskComments *comments = panel->comments();
    QTest::mouseClick(comments->addButton(), Qt::LeftButton);
    QTest::keyClicks(comments->field(), "Keep the old layout");
    pasteScreenshot(comments);
    QTest::mouseClick(comments->sendButton(), Qt::LeftButton);
    EXPECT_FALSE(comments->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return comments->isEnabled(); }));
    ASSERT_EQ(comments->comments().size(), 1u) << "the panel answers again once it lists what it sent";

    auto *thumbnail = comments->findChild<SavedScreenshot *>();
    ASSERT_TRUE(thumbnail);
    ASSERT_TRUE(waitUntil([&] { return thumbnail->loaded().has_value(); }));
    EXPECT_EQ(live.requests->count("read_comment_image"), 1u);
    thumbnail->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(thumbnail->hasFocus());

    // Ten changes elsewhere, each read again by the panel: the card stays as
    // it was, its picture is not fetched again and its button keeps the focus.
    const QPointer<SavedScreenshot> focused(thumbnail);
    QSignalSpy loads(comments, &TaskComments::loaded);
    for (int i = 0; i < 10; ++i) {
        const qsizetype seen = loads.count();
        live.createTask("Another task " + std::to_string(i));
        ASSERT_TRUE(waitUntil([&] { return loads.count() > seen; }));
    }
    EXPECT_EQ(live.requests->count("read_comment_image"), 1u);
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused->hasFocus());
    EXPECT_TRUE(focused->loaded().has_value());
}

TEST_F(DetailsInWindow, ThePlanSheetStaysUpWhileItSavesAndShowsWhatTheSaveCameTo)
{
    const auto openEditor = [&]() -> quillmere::task::PlanDocumentView * {
        QTest::mouseClick(panel->planButton(), Qt::LeftButton);
        PanelSheet *sheet = sheetUp(QStringLiteral("planSheet"));
        return sheet ? sheet->findChild<quillmere::task::PlanDocumentView *>() : nullptr;
    };
    const auto saveButton = [](QWidget *editor) { return editor->findChild<QPushButton *>(QStringLiteral("planSave")); };
    // Save, then Escape at once, while the save is still out.
    const auto saveThenEscape = [&](quillmere::task::PlanDocumentView *editor) {
        QTest::mouseClick(saveButton(editor), Qt::LeftButton);
        EXPECT_EQ(saveButton(editor)->text(), "Saving…");
        EXPECT_FALSE(saveButton(editor)->isEnabled());
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : static_cast<QWidget *>(editor), Qt::Key_Escape);
        EXPECT_TRUE(sheetUp(QStringLiteral("planSheet"))) << "Escape is refused while the plan saves";
    };

    quillmere::task::PlanDocumentView *editor = openEditor();
    ASSERT_TRUE(editor);
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("planMarkdownTab")), Qt::LeftButton);
    auto *source = editor->findChild<QPlainTextEdit *>(QStringLiteral("planMarkdownEditor"));
    ASSERT_TRUE(source && source->isVisible());
    QTest::keyClicks(source, "# Steps");
    // Someone else saves a plan meanwhile: this one was opened on the older one.
    live.write(operation::setTaskPlan, {{"id", task.id}, {"expectedMarkdown", ""}, {"markdown", "# Theirs"}});

    saveThenEscape(editor);
    const QString refused =
        QStringLiteral("The plan changed since you opened it. Review the latest plan and try again.");
    ASSERT_TRUE(waitUntil([&] { return editor->model().error() == refused.toStdString(); }));
    ASSERT_TRUE(sheetUp(QStringLiteral("planSheet"))) << "a failed save leaves the editor open";
    bool shown = false;
    for (QLabel *label : editor->findChildren<QLabel *>())
        shown = shown || (label->isVisible() && label->text() == refused);
    EXPECT_TRUE(shown) << "the failure shows in the editor";
    EXPECT_EQ(saveButton(editor)->text(), "Save");
    EXPECT_TRUE(saveButton(editor)->isEnabled());
    EXPECT_EQ(stored().planMarkdown, std::optional<std::string>("# Theirs"));

    // Escape once it is idle puts the editor away with its text remembered;
    // saved over the newer plan, the text goes and so does the draft.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !sheetUp(QStringLiteral("planSheet")); }));
    EXPECT_EQ(storedPlanDraft().toString(), "# Steps");
    editor = openEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->model().draft(), "# Steps");
    saveThenEscape(editor);
    ASSERT_TRUE(waitUntil([&] { return !sheetUp(QStringLiteral("planSheet")); }));
    EXPECT_EQ(stored().planMarkdown, std::optional<std::string>("# Steps"));
    EXPECT_FALSE(storedPlanDraft().isValid()) << "a saved plan forgets its draft";
}

TEST_F(DetailsInWindow, ScreenshotsAreChosenAsOneBatch)
{
    QTemporaryDir dir;
    const auto image = [&](const char *name, QSize size) {
        const QString path = QDir(dir.path()).filePath(QLatin1String(name));
        QImage shot(size, QImage::Format_RGB32);
        shot.fill(Qt::darkMagenta);
        EXPECT_TRUE(shot.save(path));
        return path;
    };
    const QString first = image("one.png", {60, 40});
    const QString second = image("two.jpg", {80, 50});
    const QString broken = QDir(dir.path()).filePath(QStringLiteral("broken.png"));
    QFile bad(broken);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();

    TaskComments *comments = panel->comments();
    QTest::mouseClick(comments->addButton(), Qt::LeftButton);
    // One unreadable file fails the whole choice: nothing is added.
    comments->attachFiles({first, broken});
    ASSERT_TRUE(waitUntil([&] { return live.model->window().notice().has_value(); }));
    EXPECT_TRUE(comments->draft().images().empty());
    live.model->window().setNotice(std::nullopt);

    comments->attachFiles({first, second});
    ASSERT_TRUE(waitUntil([&] { return comments->draft().images().size() == 2; }));
    EXPECT_EQ(comments->draft().images()[0].name, "one.png");
    EXPECT_TRUE(live.model->window().draftDirty()) << "screenshots alone make an unsent request";
    // More than the three a request carries is refused before anything is read.
    comments->attachFiles({first, second});
    EXPECT_TRUE(live.model->window().notice().has_value());
    EXPECT_EQ(comments->draft().images().size(), 2u);
}

TEST_F(DetailsInWindow, CheckNowHandsAWaitingRequestToTheAssignedAgent)
{
    agent.fake.script(then(claudeOpening("sess-c"), {claudeReply("m1", "First pass."), claudeResult("First pass."),
                                                     {{"waitEof", true}}}));
    enableAgents();
    sendToAgent();
    ASSERT_TRUE(runIn("review"));
    ASSERT_TRUE(waitUntil([&] { return panel->editor().item().status == WorkStatus::working; }));

    // With the connection off the request waits: nothing is told to the agent.
    ASSERT_FALSE(run([](WorkspaceModel *m) -> QCoro::Task<> { co_await m->store().setConnection(false); }(live.model.get())));
    ASSERT_TRUE(waitUntil([&] { return !CardText::agentConnectionReady(&*live.model->store().workspace()); }));
    TaskComments *comments = panel->comments();
    EXPECT_FALSE(comments->checkButton()->isVisible());
    QTest::mouseClick(comments->addButton(), Qt::LeftButton);
    QTest::keyClicks(comments->field(), "Also update the docs");
    QTest::mouseClick(comments->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !comments->composing(); }));
    EXPECT_EQ(comments->feedback(), "Revision request saved for the next agent check.");

    // Back on, "Check now" hands it over and the agent takes it up in its thread.
    ASSERT_FALSE(run([](WorkspaceModel *m) -> QCoro::Task<> { co_await m->store().setConnection(true); }(live.model.get())));
    ASSERT_TRUE(waitUntil([&] { return comments->checkButton()->isVisible(); }, quillmere::test::kProcessAnswerMs));
    agent.fake.script(then(claudeOpening("sess-c"), {claudeReply("m2", "Docs updated."), claudeResult("Docs updated."),
                                                     {{"waitEof", true}}}));
    QTest::mouseClick(comments->checkButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return comments->feedback() == "Revision requests queued."; }));
    ASSERT_TRUE(waitUntil([&] { return panel->runDetails() && panel->runDetails()->run().summary == "Docs updated."; },
                          20000));
    const auto records = agent.fake.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(std::find(records[1]["argv"].begin(), records[1]["argv"].end(), "--resume=sess-c"),
              records[1]["argv"].end());
}

} // namespace
