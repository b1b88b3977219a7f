// Sheets as the user meets them: inside the real main window at its minimum
// size, over the dimmed window.
#include "ui/window/MainWindow.h"

#include "tests/ui/board/BoardGestures.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/sheets/NewTaskView.h"
#include "ui/sheets/SendView.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/sheets/SheetOverlay.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/window/SheetHost.h"
#include "ui/window/WorkspaceView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include <map>
#include <set>

using quillmere::board::ColumnWell;
using quillmere::board::KanbanView;
using quillmere::sheets::NewTaskView;
using quillmere::sheets::SendView;
using quillmere::sheets::SheetOverlay;
using quillmere::sheets::SheetView;
using quillmere::window::MainWindow;
using quillmere::window::WorkspaceView;

using namespace quillmere;
using namespace quillmere::test;

namespace {

// A sheet that a sheet opens over itself.
class ChildSheet : public SheetView
{
public:
    explicit ChildSheet(WorkspaceModel &model) : SheetView(model, 320, 20, 12, nullptr)
    {
        column()->addWidget(new QLineEdit(body()));
        buttonRow(makeCancelButton(), nullptr);
    }
};

// Whether the user can see and reach the widget: shown, inside the window
// and not clipped away by a scrolling parent.
bool inView(const QWidget *widget, const QWidget *window)
{
    if (!widget->isVisible())
        return false;
    const QRect onWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return window->rect().contains(onWindow) && widget->visibleRegion().boundingRect() == widget->rect();
}

void press(QKeySequence keys)
{
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keySequence(focus, keys);
}

class WindowSheets : public MainWindowFixture<>
{
protected:
    WindowSheets() : MainWindowFixture(shownWorkspace()) {}
    void SetUp() override
    {
        // With no system appearance; at the smallest size its content allows,
        // which it knows once shown.
        ASSERT_TRUE(showWindow(std::make_unique<MainWindow>(*live.model, nullptr), std::nullopt, Until::active));
        runCommandsAsTheApp();
        window->resize(window->minimumSizeHint());
        QApplication::processEvents();
    }

    static Workspace shownWorkspace()
    {
        WorkItem archived = test::task("t2", "Archived one");
        archived.archivedAt = "2025-03-02";
        return workspace({test::task("t1", "Write the release notes"), archived});
    }

    SheetOverlay *overlay() const { return window->view()->sheetHost()->overlay(); }
    template <class T> T *shown() const { return qobject_cast<T *>(window->view()->sheetHost()->content()); }
    void open(WorkspaceSheet sheet)
    {
        live.model->window().setSheet(std::move(sheet));
        ASSERT_TRUE(waitUntil([&] { return overlay()->isUp() && overlay()->top()->isVisible(); }));
    }
    // Whether every named part of the sheet is in view once its card has
    // followed the content, and stays so when nothing is left to lay out.
    bool allInView(const QWidget *sheet, std::initializer_list<const char *> names) const
    {
        const auto inWindow = [&] {
            for (const char *name : names) {
                const auto *part = sheet->findChild<QWidget *>(QString::fromLatin1(name));
                if (!part || !inView(part, window.get()))
                    return false;
            }
            return true;
        };
        if (!waitUntil(inWindow))
            return false;
        drainEvents();
        return inWindow();
    }

};

} // namespace

TEST_F(WindowSheets, ActionRowsStayInTheWindowWhenTheSheetGrows)
{
    EXPECT_EQ(window->view()->size(), WorkspaceView::kMinimumSize) << "the window is at its minimum size";
    open(WorkspaceSheet{.value = WorkspaceSheet::Task{.status = WorkStatus::todo}});
    auto *sheet = shown<NewTaskView>();
    ASSERT_NE(sheet, nullptr);
    sheet->projectDropdown()->setSelection("A");
    sheet->descriptionField()->setPlainText(QStringLiteral("Fix the CSV export\nwhen names have commas"));
    ASSERT_TRUE(sheet->draftButton()->isEnabled());
    // Drafting is unavailable here: the sheet opens its details and says so.
    sheet->draftButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->detailsExpanded() && !sheet->draftErrorText().isEmpty(); }));
    auto *body = sheet->findChild<QAbstractScrollArea *>(QStringLiteral("sheetBody"));
    ASSERT_TRUE(waitUntil([&] { return body->verticalScrollBar()->maximum() > 0; })) << "the body scrolls";
    EXPECT_TRUE(allInView(sheet, {"createTask", "sheetCancel"}));
    EXPECT_TRUE(window->rect().contains(QRect(sheet->mapTo(window.get(), QPoint()), sheet->size())));

    // The send sheet after its error, with its setup group open.
    live.model->window().setSheet(std::nullopt);
    live.model->stage(ops::stagedMove(test::task("t1", "Write the release notes"), WorkStatus::sent),
                      "Write the release notes");
    open(WorkspaceSheet::plain(WorkspaceSheet::Plain::send));
    auto *send = shown<SendView>();
    ASSERT_NE(send, nullptr);
    ASSERT_TRUE(waitUntil([&] { return live.fake->count("native_agent_options") == 1; }));
    live.fake->sendLine(json::Value{{"id", live.fake->held.back()["id"]},
                                    {"error", {{"code", "SERVICE_ERROR"}, {"message", "The agents did not answer."}}}});
    ASSERT_TRUE(waitUntil([&] { return !send->errorText().isEmpty(); }));
    send->findChild<QAbstractButton *>(QStringLiteral("agentSetupToggle"))->click();
    EXPECT_TRUE(allInView(send, {"sendToAgent", "sheetCancel", "sheetError"}));
}

TEST_F(WindowSheets, EscapeClosesOnlyTheTopSheet)
{
    open(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings));
    QWidget *settings = overlay()->top();
    const struct
    {
        const char *kind;
        std::function<QWidget *()> make;
    } children[] = {
        {"a sheet with its own Cancel", [&] { return new ChildSheet(*live.model); }},
        {"any other widget", [] { return new QLineEdit; }},
    };
    for (const auto &child : children) {
        SCOPED_TRACE(child.kind);
        overlay()->push(child.make());
        ASSERT_EQ(overlay()->depth(), 2);
        EXPECT_FALSE(settings->isEnabled()) << "the sheet below waits";
        EXPECT_TRUE(overlay()->top()->isAncestorOf(QApplication::focusWidget())
                    || overlay()->top() == QApplication::focusWidget());
        press(QKeySequence(Qt::Key_Escape));
        EXPECT_EQ(overlay()->depth(), 1);
        EXPECT_TRUE(settings->isEnabled());
        EXPECT_TRUE(live.model->window().sheet() && live.model->window().sheet()->is(WorkspaceSheet::Plain::settings));
    }
    press(QKeySequence(Qt::Key_Escape));
    EXPECT_FALSE(live.model->window().sheet());
    EXPECT_FALSE(overlay()->isUp());
    EXPECT_TRUE(window->menuBar()->isEnabled());
}

TEST_F(WindowSheets, MenusAndShortcutsWaitWhileASheetIsUp)
{
    open(WorkspaceSheet{.value = WorkspaceSheet::Task{.status = WorkStatus::todo}});
    EXPECT_FALSE(window->menuBar()->isEnabled());
    EXPECT_FALSE(window->toolbar()->isEnabled());
    const bool sidebar = live.model->window().showsSidebar();
    // Each would act with a sheet up if it got through: Settings replaces a
    // sheet, the sidebar toggles under one.
    press(QKeySequence(QStringLiteral("Ctrl+,")));
    press(QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    EXPECT_TRUE(live.model->window().sheet() && std::holds_alternative<WorkspaceSheet::Task>(live.model->window().sheet()->value));
    EXPECT_EQ(live.model->window().showsSidebar(), sidebar);

    live.model->window().setSheet(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !overlay()->isUp(); }));
    EXPECT_TRUE(window->menuBar()->isEnabled());
    window->activateWindow();
    QTest::keySequence(window.get(), QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    EXPECT_NE(live.model->window().showsSidebar(), sidebar) << "the shortcut itself works";
}

TEST_F(WindowSheets, TabCyclesInsideTheSheet)
{
    open(WorkspaceSheet{.value = WorkspaceSheet::Task{.status = WorkStatus::todo}});
    QWidget *sheet = overlay()->top();
    std::set<QWidget *> visited;
    for (const auto key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        for (int i = 0; i < 24; ++i) {
            QWidget *focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            EXPECT_TRUE(sheet->isAncestorOf(focus))
                << focus->metaObject()->className() << " " << focus->objectName().toStdString();
            visited.insert(focus);
            QTest::keyClick(focus, key);
        }
    }
    EXPECT_GT(visited.size(), 3u) << "Tab moves between the sheet's controls";
}

TEST_F(WindowSheets, EscapeEndsADragBeforeItLeavesTheSelection)
{
    live.model->navigate(WorkspacePage::board("A"));
    live.model->window().setSelection(std::string("t2")); // archived: the board stays, with its details
    auto *board = qobject_cast<KanbanView *>(window->view()->currentPage());
    ASSERT_NE(board, nullptr);
    ColumnWell &well = board->column(WorkStatus::todo)->well();
    ASSERT_TRUE(waitUntil([&] { return well.cardRect("t1").has_value(); }));
    well.setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &well; }));
    const QPointF start = cardCentre(*board, WorkStatus::todo, "t1");
    sendMouse(well, QEvent::MouseButtonPress, start, Qt::LeftButton);
    sendMouse(well, QEvent::MouseMove, start + QPointF(3, 14), Qt::LeftButton);
    ASSERT_TRUE(board->drag().lifted());

    press(QKeySequence(Qt::Key_Escape));
    EXPECT_FALSE(board->drag().lifted());
    EXPECT_EQ(live.model->window().selection(), std::optional<std::string>("t2"));
    sendMouse(well, QEvent::MouseButtonRelease, start, Qt::NoButton);
    press(QKeySequence(Qt::Key_Escape));
    EXPECT_EQ(live.model->window().selection(), std::nullopt);
}

TEST_F(WindowSheets, MenusFollowTheDesktopsConventions)
{
    QMenuBar *bar = window->menuBar();
    QStringList titles;
    for (QAction *menu : bar->actions())
        titles << menu->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&View"),
                                   QStringLiteral("&Window"), QStringLiteral("&Help")}));
    // Every item is reachable by its own letter within its menu.
    const auto mnemonic = [](const QString &text) {
        const int at = text.indexOf(QLatin1Char('&'));
        return at < 0 || at + 1 >= text.size() ? QChar() : text.at(at + 1).toLower();
    };
    std::map<QString, QString> keys;
    std::set<QChar> titleLetters;
    for (QAction *title : bar->actions()) {
        EXPECT_TRUE(titleLetters.insert(mnemonic(title->text())).second) << title->text().toStdString();
        std::set<QChar> letters;
        for (QAction *item : title->menu()->actions()) {
            if (item->isSeparator())
                continue;
            const QChar letter = mnemonic(item->text());
            EXPECT_FALSE(letter.isNull()) << item->text().toStdString();
            EXPECT_TRUE(letters.insert(letter).second || letter.isNull())
                << "repeated in " << item->text().toStdString();
            keys[QString(item->text()).remove(QLatin1Char('&'))] =
                title->text() + QLatin1Char(' ') + item->shortcut().toString();
        }
    }
    EXPECT_EQ(keys[QStringLiteral("Quit Quillmere")], QStringLiteral("&File Ctrl+Q"));
    EXPECT_EQ(keys[QStringLiteral("Settings…")], QStringLiteral("&Edit Ctrl+,"));
    EXPECT_EQ(keys[QStringLiteral("About Quillmere")], QStringLiteral("&Help "));
    // The desktops' word for filling the screen: "Zoom" is the other platform's.
    EXPECT_EQ(keys[QStringLiteral("Maximize")], QStringLiteral("&Window "));
    EXPECT_EQ(keys.count(QStringLiteral("Zoom")), 0u);

    // The keyboard reaches the menus: Alt with a title's letter, and F10.
    QMenu *edit = bar->actions().at(1)->menu();
    QTest::keyClick(window.get(), Qt::Key_E, Qt::AltModifier);
    EXPECT_TRUE(waitUntil([&] { return edit->isVisible(); }));
    edit->close();
    QMenu *file = bar->actions().front()->menu();
    QTest::keyClick(window.get(), Qt::Key_F10);
    EXPECT_TRUE(waitUntil([&] { return file->isVisible() || bar->activeAction() == bar->actions().front(); }));
    file->close();
}

// docs/screenshots/sheet-in-window-*.png, when QUILLMERE_SCREENSHOTS names
// the folder: a sheet over the dimmed window at its minimum size.
TEST_F(WindowSheets, ScreenshotsOfSheetsInTheWindow)
{
    const QString folder = qEnvironmentVariable("QUILLMERE_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "set QUILLMERE_SCREENSHOTS to a folder to write the screenshots";
    open(WorkspaceSheet{.value = WorkspaceSheet::Task{.status = WorkStatus::todo}});
    auto *sheet = shown<NewTaskView>();
    ASSERT_NE(sheet, nullptr);
    sheet->projectDropdown()->setSelection("A");
    sheet->descriptionField()->setPlainText(QStringLiteral("Fix the CSV export\nwhen names have commas"));
    sheet->draftButton()->click();
    auto *body = sheet->findChild<QAbstractScrollArea *>(QStringLiteral("sheetBody"));
    ASSERT_TRUE(waitUntil([&] { return body->verticalScrollBar()->maximum() > 0; }));
    ASSERT_TRUE(allInView(sheet, {"createTask", "sheetCancel"}));
    drainEvents();
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/sheet-in-window-new-task.png")));

    live.model->window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings));
    ASSERT_TRUE(waitUntil([&] { return overlay()->isUp() && overlay()->top()->isVisible(); }));
    overlay()->push(new ChildSheet(*live.model));
    ASSERT_TRUE(allInView(overlay()->top(), {"sheetCancel"}));
    drainEvents();
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/sheet-in-window-stacked.png")));
}
