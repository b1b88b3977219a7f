// The Changes and Logs tabs' views against a recording fake service.
#include "tests/ui/task/pane/PaneTestSupport.h"
#include "ui/task/pane/TaskChangesView.h"
#include "ui/task/pane/TaskDiffView.h"
#include "ui/task/pane/TaskLogsView.h"
#include "ui/task/pane/TaskPaneEmptyState.h"
#include "ui/task/pane/logic/TaskChangesLoader.h"
#include "ui/theme/ThemedScrollView.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

using quillmere::task::TaskChangesView;
using quillmere::task::TaskDiffView;
using quillmere::task::TaskLogsView;
using quillmere::task::TaskPaneEmptyState;

using namespace quillmere;
using quillmere::task::TaskChangesView;
using quillmere::task::TaskDiffView;
using quillmere::task::TaskLogsView;
using quillmere::task::TaskPaneEmptyState;
using namespace quillmere::test;

namespace {

std::string patchOf(const std::string &path, const std::string &body)
{
    return "diff --git a/" + path + " b/" + path + "\nindex 1..2 100644\n--- a/" + path + "\n+++ b/" + path
           + "\n@@ -1,2 +1,2 @@\n" + body;
}

std::string lines(int count, const std::string &prefix = "line ")
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += prefix + std::to_string(i) + "\n";
    return text;
}

} // namespace

TEST(TaskDiffView, LeavesTheHeaderOutAndSizesItsWidthByTheEstimate)
{
    const std::string longLine = "+" + std::string(99, 'x'); // 100 characters
    TaskDiffView view(patchOf("a.txt", " kept\n-old\n\n" + longLine + "\n"));
    EXPECT_EQ(view.shownLines(),
              (QStringList{"@@ -1,2 +1,2 @@", " kept", "-old", " ", QString::fromStdString(longLine)}))
        << "no header line; an empty line shows a blank";
    view.resize(500, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.contentWidth(), 728) << "100 × 7 + 28";
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0) << "narrower than 728: it scrolls sideways";
    view.resize(900, 300);
    QApplication::processEvents();
    EXPECT_EQ(view.contentWidth(), view.viewport()->width()) << "never narrower than the space there is";
    const auto top = [&](int block) {
        return view.document()->documentLayout()->blockBoundingRect(view.document()->findBlockByNumber(block)).top();
    };
    EXPECT_GE(top(4) - top(3), 18) << "the blank line keeps its row";
}

TEST(TaskChangesView, ListsTheFilesAndShowsTheSelectedOnesDiff)
{
    ModelHarness h;
    h.start();
    TaskChangesView view(h.model(), test::task("t1"), std::nullopt);
    view.resize(480, 640);
    view.show();
    EXPECT_FALSE(view.refreshButton()) << "a progress indicator until the first reply";
    TaskChangesResult result =
        // A right-to-left override in a name is left out of what shows, never out of what is selected.
        changesOf({changedFile("logo.png", true), changedFile("src/a.js"), changedFile("src/b\u202E.js")},
                  patchOf("src/a.js", "-a\n+A\n") + patchOf("src/b\u202E.js", "-b\n+B\n"));
    h.reply(kChanges, data(encode(result)));
    ASSERT_TRUE(waitUntil([&] { return view.fileList() != nullptr; }));
    EXPECT_EQ(view.fileList()->height(), 3 * 43 + 12);
    ASSERT_TRUE(view.diffView());
    EXPECT_TRUE(view.diffView()->shownLines().contains("+A")) << "the first text file is selected";

    const QModelIndex b = view.fileList()->model()->index(2, 0);
    EXPECT_EQ(b.data(Qt::AccessibleTextRole).toString(), "src/b.js, modified, 3 added, 1 removed");
    QTest::mouseClick(view.fileList()->viewport(), Qt::LeftButton, {}, view.fileList()->visualRect(b).center());
    ASSERT_TRUE(waitUntil([&] { return view.diffView() && view.diffView()->shownLines().contains("+B"); }));
    view.fileList()->setCurrentIndex(view.fileList()->model()->index(0, 0));
    ASSERT_TRUE(waitUntil([&] { return view.diffArea()->findChild<TaskPaneEmptyState *>() != nullptr; }));
    EXPECT_EQ(view.diffArea()->findChild<TaskPaneEmptyState *>()->title(), "Binary file");

    view.refreshButton()->click();
    EXPECT_FALSE(view.refreshButton()->isEnabled()) << "disabled while loading";
    h.reply(kChanges, data(encode(result)));
    ASSERT_TRUE(waitUntil([&] { return view.refreshButton()->isEnabled(); }));
    EXPECT_EQ(view.loader().selected(), "logo.png") << "the selection survives the reload";
}

TEST(TaskLogsView, CapsEachOutputAtFourteenLines)
{
    ModelHarness h;
    h.start();
    TaskLogsView view(h.model(), test::task("t1"), std::nullopt);
    view.resize(480, 900);
    view.show();
    h.reply(kLogs,
            data(encode(logsOf({outputEntry("npm test", lines(30), "1"), outputEntry("ls", lines(3), "2")}, false))));
    ASSERT_TRUE(waitUntil([&] { return view.outputTexts().size() == 2; }));
    QApplication::processEvents();
    const auto texts = view.outputTexts();
    const int line = texts[0]->fontMetrics().lineSpacing();
    EXPECT_NEAR(texts[0]->height(), 14 * line, line / 2 + 8) << "30 lines, 14 shown";
    EXPECT_GT(texts[0]->verticalScrollBar()->maximum(), 0) << "the rest a scroll away";
    EXPECT_NEAR(texts[1]->height(), 3 * line, line / 2 + 8);
    EXPECT_FALSE(view.logText()) << "no log file, no log block";
}

TEST(TaskLogsView, ScrollsToTheEndOnANewEntryOnly)
{
    ModelHarness h;
    h.start();
    TaskLogsView view(h.model(), test::task("t1"), threadRun("r1", "t1", "done"));
    view.resize(480, 300);
    view.show();
    std::vector<TaskLogsResult::Output> output;
    for (int i = 0; i < 4; ++i)
        output.push_back(outputEntry("step " + std::to_string(i), lines(8), std::to_string(i)));
    TaskLogsResult logs = logsOf(output, true);
    h.reply(kLogs, data(encode(logs)));
    QScrollBar *bar = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        bar = view.scrollView() ? view.scrollView()->verticalScrollBar() : nullptr;
        return bar && bar->maximum() > 0 && bar->value() == bar->maximum();
    })) << "first shown: at the end";

    bar->setValue(0);
    logs.log->text = lines(40, "more ");
    runEvent(h, "t1");
    h.reply(kLogs, data(encode(logs)));
    ASSERT_TRUE(waitUntil([&] { return view.logText()->toPlainText().startsWith("more 1"); }));
    flushEvents();
    EXPECT_EQ(bar->value(), 0) << "a longer log alone does not scroll";

    logs.output.push_back(outputEntry("step 4", lines(2), "4"));
    runEvent(h, "t1");
    h.reply(kLogs, data(encode(logs)));
    ASSERT_TRUE(waitUntil([&] { return view.outputTexts().size() == 5 && bar->value() == bar->maximum(); }))
        << "a new entry scrolls to the end";
}
