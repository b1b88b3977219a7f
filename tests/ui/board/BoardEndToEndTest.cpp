// The board over the real model and the real quillmere-service, through its
// pipes: drags become moves and reorders in the store.
#include "app/WorkspaceGraph.h"
#include "model/WorkspaceModel.h"
#include "pairwell/json/Uuid.h"
#include "service/Service.h"
#include "tests/support/Deadlines.h"
#include "tests/ui/board/BoardGestures.h"
#include "ui/sheets/SendView.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <gtest/gtest.h>

using quillmere::board::KanbanView;
using quillmere::sheets::SendView;

namespace quillmere {
namespace {

namespace json = pairwell::json;

std::vector<std::string> idsOf(const WorkspaceChange &change)
{
    std::vector<std::string> ids;
    for (const TaskChange &task : change.tasks)
        ids.push_back(task.id);
    return ids;
}

// Whether the change moved the order of all tasks.
bool movesOrder(const WorkspaceChange &change)
{
    return std::ranges::any_of(change.tasks, [](const TaskChange &t) { return t.touches(TaskField::allTasksOrder); });
}

class BoardEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        profile = m_dir.filePath(QStringLiteral("Quillmere Native"));
        ASSERT_TRUE(QDir().mkdir(profile));
        QFile::setPermissions(profile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString share = QStringLiteral(QUILLMERE_SERVICE_SHARE);
        WorkspaceSetup setup;
        setup.service = std::make_unique<Service>(ServiceBundle{.executable = QStringLiteral(QUILLMERE_SERVICE_EXE),
                                                                .runtime = QStringLiteral(QUILLMERE_SERVICE_EXE),
                                                                .resources = share.section(QLatin1Char('/'), 0, -2),
                                                                .script = share + QStringLiteral("/service.json"),
                                                                .info = {}});
        model = makeWorkspaceModel(profile, false, std::move(setup));
        model->store().service().start(profile, false);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return model->store().service().isReady(); }, quillmere::test::kProcessAnswerMs));
    }

    void TearDown() override
    {
        view.reset();
        model->store().service().stop();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->store().service().hasConnection(); },
                                    quillmere::test::kProcessAnswerMs));
        // A refresh asleep on its timer would outlive the model; let it wake to the closed service.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !model->store().refreshPending(); }, quillmere::test::kProcessAnswerMs));
        model.reset();
    }

    json::Value call(const std::string &name, json::Value input, bool keyed = true)
    {
        if (keyed)
            input["requestKey"] = "mac:" + pairwell::Uuid::generate().text();
        auto result = std::make_shared<std::optional<ServiceResult>>();
        model->store().service().enqueue(name, input, [result](ServiceResult r) { *result = std::move(r); });
        if (!QTest::qWaitFor([&] { return result->has_value(); }, quillmere::test::kProcessAnswerMs))
            throw std::runtime_error(name + ": no reply");
        return std::move(**result).value();
    }

    std::string task(const std::string &boardId, const std::string &title, const std::string &status)
    {
        const json::Value made = call("create_task", {{"boardId", boardId},
                                                      {"title", title},
                                                      {"notes", ""},
                                                      {"status", status},
                                                      {"priority", "None"},
                                                      {"issueType", "Issue"}});
        return made.at("task").at("id").get<std::string>();
    }

    std::vector<std::string> shown(WorkStatus status) const
    {
        std::vector<std::string> ids;
        for (const WorkItem *t : model->column(status, true, std::nullopt))
            ids.push_back(t->id);
        return ids;
    }

    QTemporaryDir m_dir;
    QString profile;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<KanbanView> view;
};

TEST_F(BoardEndToEnd, DragsMoveAndReorderTasksInTheStore)
{
    const std::string board = call("create_board", {{"name", "Garden"}}).at("board").at("id").get<std::string>();
    const std::string water = task(board, "Water the beds", "To do");
    const std::string prune = task(board, "Prune the roses", "In progress");
    const std::string weed = task(board, "Pull the weeds", "In progress");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->store().workspace() && model->store().workspace()->tasks.size() == 3; }, 10000));
    model->window().setPage(WorkspacePage::board(board));
    const std::vector<std::string> before = shown(WorkStatus::working);
    ASSERT_EQ(before.size(), 2u);
    const std::string first = before[0], second = before[1];
    EXPECT_TRUE((first == prune && second == weed) || (first == weed && second == prune));

    view = std::make_unique<KanbanView>(*model);
    view->resize(1200, 800);
    view->show();
    QApplication::processEvents();
    EXPECT_EQ(view->titleText(), "Garden");

    // Across columns, onto the top half of the first card: it lands before it.
    const QRectF top = *view->column(WorkStatus::working)->well().cardRect(first);
    test::dragCard(*view, WorkStatus::todo, water, WorkStatus::working, top.topLeft() + QPointF(20, 5));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown(WorkStatus::working).size() == 3; }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(shown(WorkStatus::working), (std::vector{water, first, second}));
    EXPECT_TRUE(shown(WorkStatus::todo).empty());
    EXPECT_EQ(view->countText(), "3 tasks");

    // Within the column, onto the bottom half of the last card: it lands after it.
    const QRectF last = *view->column(WorkStatus::working)->well().cardRect(second);
    test::dragCard(*view, WorkStatus::working, water, WorkStatus::working, last.bottomLeft() + QPointF(20, -5));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown(WorkStatus::working).back() == water; }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(shown(WorkStatus::working), (std::vector{first, second, water}));
    EXPECT_EQ(view->column(WorkStatus::working)->well().tasks().back().id, water) << "the column shows the new order";
}

// A title changed elsewhere redraws its card alone: the column keeps its
// other cards, and the objects a screen reader holds for them; the cards
// below make room for a longer title. A change that moves a card reads again
// the columns it left and entered, and those alone.
TEST_F(BoardEndToEnd, ATitleChangeRedrawsItsCardAloneAndAMoveTheColumn)
{
    const std::string board = call("create_board", {{"name", "Garden"}}).at("board").at("id").get<std::string>();
    for (const char *title : {"Water the beds", "Prune the roses", "Pull the weeds"})
        task(board, title, "To do");
    task(board, "Mulch the paths", "In progress");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->store().workspace() && model->store().workspace()->tasks.size() == 4; }, 10000));
    // Every card as a whole reading of the columns would show it.
    const auto cardsAsRead = [&] {
        for (const WorkStatus status : {WorkStatus::todo, WorkStatus::working, WorkStatus::done}) {
            std::vector<WorkItem> read;
            for (const WorkItem *t : model->column(status, true, std::nullopt))
                read.push_back(*t);
            if (view->column(status)->well().tasks() != read)
                return false;
        }
        return true;
    };
    model->window().setPage(WorkspacePage::board(board));
    view = std::make_unique<KanbanView>(*model);
    view->resize(1200, 800);
    view->show();
    QApplication::processEvents();
    board::ColumnWell &todo = view->column(WorkStatus::todo)->well();
    const std::vector<std::string> order = shown(WorkStatus::todo);
    ASSERT_EQ(order.size(), 3u);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(todo.viewport());
    ASSERT_TRUE(list);
    QAccessibleInterface *last = list->child(2);
    ASSERT_TRUE(last);
    const qreal lastTop = todo.cardRect(order[2])->top();
    WorkspaceChange change;
    QObject::connect(&model->store(), &WorkspaceStore::workspaceChanged, view.get(),
                     [&change](const WorkspaceChange &c) { change = c; });

    const std::string longer = "Prune the roses, every one of them along the south wall, before the first frost";
    call("update_task",
         {{"id", order[0]}, {"expectedRevision", model->store().liveTask(order[0])->revision}, {"title", longer}});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return todo.tasks().front().title == longer; }, quillmere::test::kProcessAnswerMs));
    EXPECT_FALSE(change.whole);
    EXPECT_EQ(idsOf(change), std::vector{order[0]});
    EXPECT_TRUE(change.tasks.front().touches(TaskField::title));
    EXPECT_FALSE(model->columns().mayMove(change.tasks.front())) << "a title moves no card";
    EXPECT_EQ(list->child(2), last) << "the column was not read again";
    EXPECT_TRUE(last->text(QAccessible::Name).endsWith(QString::fromStdString(todo.tasks()[2].title)));
    EXPECT_TRUE(list->child(0)->text(QAccessible::Name).endsWith(QString::fromStdString(longer)))
        << "a screen reader hears the new title";
    EXPECT_GT(todo.cardLayout(order[0])->title.size(), 1) << "the longer title wraps";
    EXPECT_GT(todo.cardRect(order[2])->top(), lastTop) << "the cards below make room";
    EXPECT_EQ(shown(WorkStatus::todo), order);

    // Urgent tasks lead "To do": the card moves to the top; "In progress"
    // is not read again.
    QAccessibleInterface *working =
        QAccessible::queryAccessibleInterface(view->column(WorkStatus::working)->well().viewport());
    ASSERT_TRUE(working);
    QAccessibleInterface *mulch = working->child(0);
    ASSERT_TRUE(mulch);
    call("update_task",
         {{"id", order[2]}, {"expectedRevision", model->store().liveTask(order[2])->revision}, {"priority", "Urgent"}});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return todo.tasks().front().id == order[2]; }, quillmere::test::kProcessAnswerMs));
    EXPECT_FALSE(change.whole);
    EXPECT_EQ(shown(WorkStatus::todo), (std::vector{order[2], order[0], order[1]}));
    EXPECT_EQ(working->child(0), mulch) << "a column no change touched is not read again";
    EXPECT_TRUE(cardsAsRead());
    EXPECT_GT(todo.cardLayout(order[0])->title.size(), 1) << "a kept card keeps its own measure where it went";
    EXPECT_EQ(todo.cardLayout(order[1])->title.size(), 1);

    // Across columns, and out of the board to the trash.
    call("move_task", {{"id", order[0]},
                       {"expectedRevision", model->store().liveTask(order[0])->revision},
                       {"status", "In progress"}});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown(WorkStatus::working).size() == 2; }, quillmere::test::kProcessAnswerMs));
    EXPECT_TRUE(movesOrder(change));
    EXPECT_TRUE(cardsAsRead());
    call("companion_organize_task", {{"id", order[2]}, {"destination", "trash"}, {"requestKey", "board:trash"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return todo.tasks().size() == 1; }, quillmere::test::kProcessAnswerMs));
    EXPECT_TRUE(cardsAsRead());
}

// On the page of all tasks the projects of a column interleave by the order
// of all tasks, the tasks the search hides included: a hidden task that
// leaves, and a move in that order alone, reorder the cards shown.
TEST_F(BoardEndToEnd, OnThePageOfAllTasksTheProjectsInterleaveAfterEveryChange)
{
    const std::string pots = call("create_board", {{"name", "Pots"}}).at("board").at("id").get<std::string>();
    const std::string quay = call("create_board", {{"name", "Quay"}}).at("board").at("id").get<std::string>();
    const std::string prune = task(pots, "Prune the roses", "In progress");
    const std::string table = task(quay, "Roses for the table", "In progress");
    const std::string weeds = task(pots, "Pull the weeds", "In progress");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->store().workspace() && model->store().workspace()->tasks.size() == 3; }, 10000));
    // The order of all tasks is weeds, table, prune; in Pots prune comes first.
    const std::int64_t revision = model->store().workspace()->revision;
    call("reorder_tasks",
         {{"boardId", pots}, {"status", "In progress"}, {"taskIds", {prune, weeds}}, {"expectedRevision", revision}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->store().workspace()->revision > revision; },
                                quillmere::test::kProcessAnswerMs));
    model->window().setPage(WorkspacePage::all());
    view = std::make_unique<KanbanView>(*model);
    view->resize(1200, 800);
    view->show();
    QApplication::processEvents();
    board::ColumnWell &working = view->column(WorkStatus::working)->well();
    const auto cards = [&] {
        std::vector<std::string> ids;
        for (const WorkItem &t : working.tasks())
            ids.push_back(t.id);
        return ids;
    };
    WorkspaceChange change;
    QObject::connect(&model->store(), &WorkspaceStore::workspaceChanged, view.get(),
                     [&change](const WorkspaceChange &c) { change = c; });
    model->window().setSearch("rose");
    ASSERT_TRUE(QTest::qWaitFor([&] { return cards().size() == 2; }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(cards(), (std::vector{prune, table}));

    call("move_task",
         {{"id", weeds}, {"expectedRevision", model->store().liveTask(weeds)->revision}, {"status", "Done"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->store().liveTask(weeds)->status == WorkStatus::done; },
                                quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(cards(), (std::vector{table, prune})) << "the hidden task no longer puts Pots first";

    model->window().setSearch("");
    QApplication::processEvents();
    call("reorder_all_tasks", {{"status", "In progress"},
                               {"taskIds", {prune, table}},
                               {"expectedRevision", model->store().workspace()->revision}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return shown(WorkStatus::working) == std::vector{prune, table};
        },
        quillmere::test::kProcessAnswerMs));
    EXPECT_TRUE(movesOrder(change));
    EXPECT_EQ(cards(), (std::vector{prune, table}));
}

TEST_F(BoardEndToEnd, DropIntoSentToAgentHandsTheTaskToTheSendSheet)
{
    const std::string board = call("create_board", {{"name", "Garden"}}).at("board").at("id").get<std::string>();
    const std::string water = task(board, "Water the beds", "To do");
    model->window().setPage(WorkspacePage::board(board));
    view = std::make_unique<KanbanView>(*model);
    view->resize(1200, 800);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->store().workspace() && model->store().workspace()->tasks.size() == 1; }, 10000));
    EXPECT_FALSE(view->column(WorkStatus::sent)->isVisible()) << "no column to send to while no agent connection runs";

    // Switching the agent connection on changes the snapshot; the board follows.
    const json::Value connection = call("set_connection", {{"enabled", true}}, false);
    ASSERT_TRUE(connection.at("running").get<bool>()) << connection.dump();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return model->store().workspace()->agentConnectionReady.value_or(false)
                   && view->column(WorkStatus::sent)->isVisible();
        },
        10000));

    QApplication::processEvents();
    test::dragCard(*view, WorkStatus::todo, water, WorkStatus::sent,
                   QPointF(view->column(WorkStatus::sent)->well().viewport()->rect().center()));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model->window().sheet().has_value(); }, quillmere::test::kProcessAnswerMs));
    EXPECT_TRUE(model->window().sheet()->is(WorkspaceSheet::Plain::send));
    ASSERT_TRUE(model->window().pendingSend());
    EXPECT_EQ(model->window().pendingSend()->title, "Water the beds");
    EXPECT_EQ(shown(WorkStatus::todo), std::vector{water}) << "nothing is sent before the sheet says so";

    SendView sheet(*model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.options().has_value(); }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(sheet.findChild<QLabel *>(QStringLiteral("sendTaskTitle"))->text(), QStringLiteral("Water the beds"));

    // Switching it off again closes the sheet and drops the staged send.
    call("set_connection", {{"enabled", false}}, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->window().sheet(); }, quillmere::test::kProcessAnswerMs));
    EXPECT_FALSE(model->window().pendingSend());
    EXPECT_EQ(shown(WorkStatus::todo), std::vector{water});
}

} // namespace
} // namespace quillmere
