#include "app/WorkspaceGraph.h"
#include "model/WorkspaceModel.h"
#include "service/records/Responses.h"
#include "tests/model/ModelHarness.h"
#include "tests/support/Deadlines.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace test;

// The model against the real workspace service, as the app runs it.
class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        profile = QDir(m_dir.path()).filePath(QStringLiteral("Quillmere Native"));
        QDir().mkpath(profile);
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
            waitUntil([&] { return model->store().workspace().has_value(); }, quillmere::test::kProcessAnswerMs));
    }

    void TearDown() override
    {
        model->store().service().stop();
        EXPECT_TRUE(
            waitUntil([&] { return !model->store().service().hasConnection(); }, quillmere::test::kProcessAnswerMs));
        // A refresh that a late "changed" scheduled wakes, finds the service
        // closed and ends, so no coroutine outlives the test.
        EXPECT_TRUE(waitUntil([&] { return !model->store().refreshPending(); }));
        model.reset();
    }

    const WorkItem *shown(const std::string &id) const
    {
        for (const WorkItem &t : model->store().tasks()) {
            if (t.id == id)
                return &t;
        }
        return nullptr;
    }

    QString profile;
    std::unique_ptr<WorkspaceModel> model;

private:
    QTemporaryDir m_dir;
};

TEST_F(EndToEnd, CreateMoveTrashUndoAndRestore)
{
    // Named, so the coroutines' captures outlive them.
    BoardResponse board;
    const auto createBoard = [&]() -> QCoro::Task<> { board = co_await model->send(ops::createBoard("Home")); };
    ASSERT_FALSE(run(createBoard()));
    ASSERT_EQ(model->store().boards().size(), 1u) << "a write shows its change when it returns";

    ops::NewTask fields{.boardId = board.board.id,
                        .title = "Write the notes",
                        .notes = "",
                        .definitionOfDone = {},
                        .status = WorkStatus::todo,
                        .priority = Priority::high,
                        .issueType = pairwell::IssueType::issue,
                        .planMarkdown = {}};
    ASSERT_FALSE(run(model->send(ops::createTask(fields))));
    ASSERT_TRUE(model->window().createdTask());
    const std::string id = model->window().createdTask()->id;
    ASSERT_TRUE(waitUntil([&] { return shown(id) != nullptr; }));
    EXPECT_EQ(shown(id)->status, WorkStatus::todo);

    model->navigate(WorkspacePage::board(board.board.id));
    model->move(*shown(id), WorkStatus::working);
    ASSERT_TRUE(waitUntil([&] { return shown(id)->status == WorkStatus::working; }));
    EXPECT_EQ(model->column(WorkStatus::working).size(), 1u);

    model->trash(*shown(id));
    ASSERT_TRUE(waitUntil([&] { return model->window().undoTrash().has_value(); }));
    EXPECT_TRUE(shown(id)->deleted);
    EXPECT_TRUE(model->column(WorkStatus::working).empty());
    EXPECT_EQ(model->window().banner(), "Task moved to Trash");

    model->restore(*model->window().undoTrash());
    ASSERT_TRUE(waitUntil([&] { return !model->window().undoTrash(); }));
    EXPECT_FALSE(shown(id)->deleted);
    EXPECT_EQ(model->column(WorkStatus::working).size(), 1u);
    EXPECT_EQ(model->window().banner(), "Task restored");
    EXPECT_FALSE(model->window().notice());
}

} // namespace
} // namespace quillmere
