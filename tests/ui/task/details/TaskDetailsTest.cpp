#include "model/WorkspaceModel.h"
#include "tests/support/LiveWorkspace.h"
#include "platform/apps/FileRevealer.h"
#include "ui/task/details/DesktopTaskFiles.h"
#include "ui/task/details/RunDetails.h"
#include "ui/task/details/SavedScreenshot.h"
#include "ui/task/details/TaskComments.h"
#include "ui/task/details/preview/AttachmentPreviewSheet.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/IconButton.h"
#include "ui/task/details/TaskDetails.h"
#include "ui/task/details/TaskEditFields.h"
#include "ui/task/details/logic/TaskEditor.h"
#include "ui/theme/FakeSystemAppearance.h"
#include "ui/theme/QuillmereStyle.h"
#include "ui/window/MainWindow.h"
#include "ui/window/WorkspaceView.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QClipboard>
#include <QMimeData>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;
using details::TaskEditor;

namespace {

// The application's main window on the real workspace service, at its
// minimum size, with one task selected.
class DetailsInWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!qobject_cast<QuillmereStyle *>(QApplication::style()))
            QApplication::setStyle(new QuillmereStyle);
    }
    void SetUp() override
    {
        task = live.createTask("Write the report", "First notes");
        window = std::make_unique<MainWindow>(*live.model, &appearance);
        window->resize(WorkspaceView::kMinimumSize);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        live.model->select(task);
        QApplication::processEvents();
        panel = window->view()->taskDetails();
        ASSERT_TRUE(panel);
    }
    void TearDown() override { window.reset(); }

    const WorkItem &stored() const { return *live.find(task.id); }
    // QUILLMERE_SCREENSHOTS=docs/screenshots keeps the pictures.
    void saveScreenshot(const QString &name) const
    {
        const QString out = qEnvironmentVariable("QUILLMERE_SCREENSHOTS");
        if (!out.isEmpty() && QDir().mkpath(out)) {
            QApplication::processEvents();
            EXPECT_TRUE(window->grab().save(out + QLatin1Char('/') + name));
        }
    }
    bool saved() const { return panel->editor().state() == TaskEditor::SaveState::clean; }

    LiveWorkspace live;
    FakeSystemAppearance appearance;
    std::unique_ptr<MainWindow> window;
    WorkItem task;
    TaskDetails *panel = nullptr;
};

TEST_F(DetailsInWindow, TheColumnSitsBesideTheTaskAtTheMinimumSize)
{
    EXPECT_EQ(panel->width(), TaskDetails::kWidth);
    EXPECT_TRUE(panel->isVisible());
    const QRect inWindow(panel->mapTo(window.get(), QPoint(0, 0)), panel->size());
    EXPECT_TRUE(window->rect().contains(inWindow));
    EXPECT_EQ(inWindow.right(), window->view()->mapTo(window.get(), QPoint(window->view()->width() - 1, 0)).x());

    // Every control of the form is named for the screen reader and reached with Tab.
    for (QWidget *control : std::initializer_list<QWidget *>{
             panel->fields()->titleField(), panel->fields()->notesField(), panel->fields()->criteriaField(),
             panel->copyButton(), panel->planButton(), panel->historyButton(), panel->trashButton()}) {
        EXPECT_FALSE(control->accessibleName().isEmpty() && control->property("text").toString().isEmpty())
            << control->metaObject()->className();
        EXPECT_NE(control->focusPolicy() & Qt::TabFocus, 0) << control->metaObject()->className();
    }

    // Another task gets a fresh panel; no selection, no column.
    const WorkItem other = live.createTask("Second");
    live.model->select(other);
    QApplication::processEvents();
    EXPECT_EQ(window->view()->taskDetails()->editor().item().id, other.id);
    live.model->setSelection(std::nullopt);
    QApplication::processEvents();
    EXPECT_FALSE(window->view()->taskDetails());
}

TEST_F(DetailsInWindow, TypingAutosavesAndTheSnapshotEchoesIt)
{
    QLineEdit *title = panel->fields()->titleField();
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, "Ship the report");
    EXPECT_TRUE(live.model->draftDirty());
    ASSERT_TRUE(waitUntil([&] { return stored().title == "Ship the report" && saved(); }));
    saveScreenshot(QStringLiteral("details-panel.png"));
    EXPECT_FALSE(live.model->draftDirty());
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
    ASSERT_TRUE(waitUntil([&] { return panel->editor().state() == TaskEditor::SaveState::conflict; }));
    EXPECT_EQ(panel->errorLine()->text(), TaskEditor::kChangedUnderneath);
    EXPECT_TRUE(panel->keepMineButton()->isVisible());
    EXPECT_TRUE(panel->useSavedButton()->isVisible());

    // Closing is refused while the edits are unsaved.
    panel->closePanel();
    EXPECT_EQ(live.model->banner(), std::string(WorkspaceModel::kUnsavedChanges));
    EXPECT_EQ(live.model->selection(), task.id);

    QTest::mouseClick(panel->keepMineButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return saved(); }));
    EXPECT_EQ(stored().notes, "First notes and mine");
    EXPECT_FALSE(live.model->banner()) << "the leave guard's banner goes once the edits are saved";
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
    ASSERT_TRUE(waitUntil([&] { return panel->copyButton()->text() == "Copy task ID"; }, 4000));
}

TEST_F(DetailsInWindow, UnsavedEditsAreSavedWhenThePanelGoesAway)
{
    QTest::keyClicks(panel->fields()->titleField(), " today");
    // Something clears the selection past the leave guard (the task left
    // the snapshot, a reconnect): the panel goes, its edits must not.
    live.model->window().setSelection(std::nullopt);
    QApplication::processEvents();
    EXPECT_FALSE(window->view()->taskDetails());
    EXPECT_FALSE(live.model->draftDirty());
    EXPECT_TRUE(waitUntil([&] { return stored().title == "Write the report today"; }));
}

TEST_F(DetailsInWindow, ARevisionRequestWithAScreenshotBecomesACard)
{
    TaskComments *comments = panel->comments();
    QTest::mouseClick(comments->addButton(), Qt::LeftButton);
    ASSERT_TRUE(comments->composing());
    EXPECT_TRUE(comments->field()->hasFocus());
    QTest::keyClicks(comments->field(), "Add a retry test");
    EXPECT_TRUE(live.model->draftDirty()) << "an unsent request keeps the task open";
    EXPECT_FALSE(panel->trashButton()->isEnabled());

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
    ASSERT_EQ(comments->draft().images().size(), 1u);
    EXPECT_EQ(comments->draft().images()[0].name, "Clipboard screenshot.png");
    saveScreenshot(QStringLiteral("details-revision-request.png"));

    QTest::mouseClick(comments->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return comments->comments().size() == 1; }));
    EXPECT_FALSE(comments->composing());
    EXPECT_FALSE(live.model->draftDirty());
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
    AttachmentPreviewSheet::setDesktop({.revealer = &revealer, .open = [](const QUrl &) { return false; }});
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
    sheet->showInFiles();
    ASSERT_EQ(revealer.revealed.size(), 1u);
    EXPECT_TRUE(revealer.revealed[0].endsWith(QStringLiteral("/numbers.csv")));
    EXPECT_TRUE(QFile::exists(revealer.revealed[0]));
    sheet->openFile();
    EXPECT_EQ(sheet->openError(), "No app could open this file.");
    AttachmentPreviewSheet::setDesktop({});
    sheet->putAway();
}

} // namespace
