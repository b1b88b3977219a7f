#include "ui/task/details/logic/TaskEditSession.h"

#include "model/WindowState.h"
#include "service/ServiceFailure.h"
#include "tests/ui/task/details/DetailsTestSupport.h"
#include "ui/task/logic/DraftTimer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::task::details;
using detailstest::sampleTask;

namespace {

struct SentSave
{
    std::string id;
    std::int64_t revision = 0;
    json::Value input; // as "update_task" carries it
};

// One editor on a fake write and a hand-fired autosave timer.
struct EditorFixture : ::testing::Test
{
    WindowState window{nullptr};
    task::ManualDraftTimer *timer = nullptr;
    std::vector<SentSave> sent;
    detailstest::Pending<WorkItem> replies;
    std::vector<std::string> lost;
    std::unique_ptr<TaskEditSession> editor;

    void SetUp() override { open(sampleTask()); }
    void TearDown() override
    {
        editor.reset();
        replies.drain();
    }

    void open(WorkItem item)
    {
        timer = new task::ManualDraftTimer;
        editor = std::make_unique<TaskEditSession>(
            std::move(item),
            TaskEditSession::Hooks{
                .save = [this](std::string id, std::int64_t revision,
                               ops::TaskChanges changes) -> QCoro::Task<WorkItem> {
                    sent.push_back({id, revision, ops::updateTask(id, revision, changes).input});
                    return replies.wait();
                },
                .lostSave = [this](std::exception_ptr error) { lost.push_back(describeFailure(error)); }},
            window, timer);
    }

    void type(std::function<void(TaskDraft &)> change)
    {
        TaskDraft draft = editor->draft();
        change(draft);
        editor->edit(draft);
    }

    // The service stores the last sent save and answers with the task.
    void answerStored(std::size_t index, const std::function<void(WorkItem &)> &stored)
    {
        WorkItem item = editor->item();
        item.revision = sent.at(index).revision + 1;
        stored(item);
        replies.resolve(index, [item] { return item; });
    }
};

TEST_F(EditorFixture, BurstOfEditsSendsOneSaveWithOnlyTheChangedField)
{
    for (const char *title : {"W", "Wr", "Wri"}) {
        type([&](TaskDraft &d) { d.title = title; });
        EXPECT_EQ(editor->state(), TaskEditSession::SaveState::unsaved);
    }
    EXPECT_EQ(timer->starts(), 3);
    EXPECT_EQ(timer->interval(), TaskEditSession::kAutosaveDelay);
    EXPECT_TRUE(sent.empty());
    timer->fire();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].input, (json::Value{{"id", "t1"}, {"expectedRevision", 4}, {"title", "Wri"}}));
    EXPECT_EQ(editor->state(), TaskEditSession::SaveState::saving);

    answerStored(0, [](WorkItem &item) { item.title = "Wri"; });
    EXPECT_EQ(editor->state(), TaskEditSession::SaveState::clean);
    EXPECT_EQ(editor->revision(), 5);
    EXPECT_FALSE(window.draftDirty());
}

TEST_F(EditorFixture, ChangingAFieldAndBackSendsNothing)
{
    type([](TaskDraft &d) { d.notes = "Other"; });
    type([](TaskDraft &d) { d.notes = "Notes"; });
    EXPECT_EQ(editor->state(), TaskEditSession::SaveState::clean);
    EXPECT_FALSE(timer->isActive());
    timer->fire();
    editor->saveNow();
    EXPECT_TRUE(sent.empty());
}

TEST(TaskDraftChanges, SendsOnlyTheFieldsThatDiffer)
{
    const auto input = [](std::function<void(WorkItem &)> stored, std::function<void(TaskDraft &)> change) {
        WorkItem item = sampleTask();
        stored(item);
        const TaskDraft saved = TaskDraft::of(item);
        TaskDraft draft = saved;
        change(draft);
        json::Value sent = ops::updateTask("t1", 4, draft.changes(saved)).input;
        sent.erase("id");
        sent.erase("expectedRevision");
        return sent;
    };
    const auto plain = [](WorkItem &) {};
    const auto due = [](WorkItem &i) { i.dueDate = "2026-03-07"; };
    const struct
    {
        const char *why;
        json::Value expected;
        json::Value actual;
    } cases[] = {
        {"clearing a due date sends null", {{"dueDate", nullptr}}, input(due, [](TaskDraft &d) { d.due.reset(); })},
        {"setting one sends the key", {{"dueDate", "2026-03-08"}},
         input(plain, [](TaskDraft &d) { d.due = "2026-03-08"; })},
        {"no due date on either side sends none", json::Value::object(), input(plain, [](TaskDraft &) {})},
        {"no issue type reads as Issue", json::Value::object(),
         input(plain, [](TaskDraft &d) { d.issueType = pairwell::IssueType::issue; })},
        {"Bug is sent", {{"issueType", "Bug"}},
         input(plain, [](TaskDraft &d) { d.issueType = pairwell::IssueType::bug; })},
        {"no priority is None on the wire", {{"priority", "None"}},
         input([](WorkItem &i) { i.priority = Priority::high; }, [](TaskDraft &d) { d.priority = Priority::none; })},
        {"text fields as typed", {{"title", " T "}, {"definitionOfDone", ""}},
         input(plain, [](TaskDraft &d) {
             d.title = " T ";
             d.criteria = "";
         })},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST_F(EditorFixture, ABlankTitleIsNeverSent)
{
    type([](TaskDraft &d) { d.title = " \n\t "; });
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(editor->canSaveNow());
    editor->saveNow();
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(window.draftDirty());
}

TEST_F(EditorFixture, NewerCopiesAreReconciledInSixSteps)
{
    enum class Expect { reload, adoptRevision, conflict, nothing };
    const struct
    {
        const char *why;
        bool editTitle;  // an unsaved title edit before the copy arrives
        bool inFlight;   // a save is out
        std::int64_t revision;
        std::function<void(WorkItem &)> change;
        Expect expect;
    } cases[] = {
        {"1 a save is out: its reply decides", true, true, 9, [](WorkItem &i) { i.notes = "elsewhere"; },
         Expect::nothing},
        {"2 the echo of the panel's own revision", true, false, 4, [](WorkItem &i) { i.notes = "x"; },
         Expect::nothing},
        {"3 nothing unsaved", false, false, 9, [](WorkItem &i) { i.notes = "elsewhere"; }, Expect::reload},
        {"4 the copy holds what was typed", true, false, 9, [](WorkItem &i) { i.title = "Typed"; }, Expect::reload},
        {"5 a move touches no edited field", true, false, 9, [](WorkItem &i) { i.status = WorkStatus::done; },
         Expect::adoptRevision},
        {"6 another writer changed the notes", true, false, 9, [](WorkItem &i) { i.notes = "elsewhere"; },
         Expect::conflict},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        open(sampleTask());
        sent.clear();
        if (c.editTitle)
            type([](TaskDraft &d) { d.title = "Typed"; });
        if (c.inFlight)
            editor->saveNow();
        const TaskDraft before = editor->draft();
        WorkItem copy = sampleTask("t1", c.revision);
        c.change(copy);
        editor->setItem(copy);
        switch (c.expect) {
        case Expect::nothing:
            EXPECT_EQ(editor->draft(), before);
            EXPECT_FALSE(editor->conflict());
            EXPECT_EQ(editor->revision(), 4);
            break;
        case Expect::reload:
            EXPECT_EQ(editor->draft(), TaskDraft::of(copy));
            EXPECT_EQ(editor->state(), TaskEditSession::SaveState::clean);
            EXPECT_EQ(editor->revision(), c.revision);
            break;
        case Expect::adoptRevision:
            EXPECT_EQ(editor->draft(), before);
            EXPECT_EQ(editor->revision(), c.revision);
            EXPECT_EQ(editor->state(), TaskEditSession::SaveState::unsaved);
            break;
        case Expect::conflict:
            EXPECT_EQ(editor->draft(), before);
            EXPECT_EQ(editor->state(), TaskEditSession::SaveState::conflict);
            EXPECT_EQ(editor->error(), std::string(TaskEditSession::kChangedUnderneath));
            EXPECT_FALSE(timer->isActive());
            break;
        }
    }
}

TEST_F(EditorFixture, ConflictOffersTheSavedTextOrKeepsTheEdits)
{
    WorkItem current = sampleTask("t1", 7);
    current.notes = "Theirs";
    const auto conflictAfterSave = [&] {
        open(sampleTask());
        sent.clear();
        type([](TaskDraft &d) { d.title = "Mine"; });
        timer->fire();
        replies.resolve(replies.size() - 1, [current]() -> WorkItem {
            throw ServiceFailure("CONFLICT", "This task changed.", false, current);
        });
        ASSERT_EQ(editor->state(), TaskEditSession::SaveState::conflict);
        EXPECT_EQ(editor->error(), std::string("This task changed."));
    };

    conflictAfterSave();
    editor->useSavedText();
    EXPECT_EQ(editor->draft(), TaskDraft::of(current));
    EXPECT_EQ(editor->state(), TaskEditSession::SaveState::clean);
    EXPECT_EQ(editor->revision(), 7);

    conflictAfterSave();
    editor->keepMyEdits();
    ASSERT_EQ(sent.size(), 2u);
    // Every field that differs from their copy goes back to the draft's value.
    EXPECT_EQ(sent[1].input,
              (json::Value{{"id", "t1"}, {"expectedRevision", 7}, {"title", "Mine"}, {"notes", "Notes"}}));

    // Keeping edits that already equal their copy sends nothing.
    open(sampleTask());
    sent.clear();
    current.title = "Mine";
    current.notes = "Notes";
    type([](TaskDraft &d) { d.title = "Mine"; });
    editor->saveNow();
    replies.resolve(replies.size() - 1,
                    [current]() -> WorkItem { throw ServiceFailure("CONFLICT", "Changed.", false, current); });
    editor->keepMyEdits();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(editor->state(), TaskEditSession::SaveState::clean);
    EXPECT_EQ(editor->revision(), 7);
}

TEST_F(EditorFixture, AFailedSaveSuspendsAutosaveButSaveNowWorks)
{
    type([](TaskDraft &d) { d.title = "One"; });
    timer->fire();
    replies.resolve(0, []() -> WorkItem { throw ServiceFailure::closed(); });
    EXPECT_EQ(editor->state(), TaskEditSession::SaveState::unsaved);
    EXPECT_EQ(editor->error(), std::string(ServiceFailure::kDisconnectedMessage));

    type([](TaskDraft &d) { d.notes = "More"; });
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(editor->canSaveNow());
    editor->saveNow();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].input, (json::Value{{"id", "t1"}, {"expectedRevision", 4}, {"title", "One"}, {"notes", "More"}}));
    EXPECT_FALSE(editor->error());
}

TEST_F(EditorFixture, TheWindowFlagIsWrittenOnlyWhenItChanges)
{
    QSignalSpy spy(&window, &WindowState::draftDirtyChanged);
    type([](TaskDraft &d) { d.title = "A"; });
    type([](TaskDraft &d) { d.title = "AB"; });
    EXPECT_EQ(spy.count(), 1);
    window.setBanner(WindowState::kUnsavedChanges);
    type([](TaskDraft &d) { d.title = "Write the report"; });
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(window.draftDirty());
    EXPECT_FALSE(window.banner()) << "the leave guard's banner goes once nothing is unsaved";

    // An unsent revision request alone keeps the flag, although the row reads "Saved".
    editor->setCommentDirty(true);
    EXPECT_TRUE(window.draftDirty());
    EXPECT_EQ(editor->state(), TaskEditSession::SaveState::clean);
    window.setBanner(std::string("Task moved to Trash"));
    editor->setCommentDirty(false);
    EXPECT_EQ(window.banner(), std::string("Task moved to Trash"));
}

TEST_F(EditorFixture, LeavingSavesAValidDraftInsteadOfDroppingIt)
{
    type([](TaskDraft &d) { d.title = "Unsaved"; });
    ASSERT_TRUE(timer->isActive());
    editor->leave();
    ASSERT_EQ(sent.size(), 1u) << "the pending autosave goes out at once";
    EXPECT_EQ(sent[0].input, (json::Value{{"id", "t1"}, {"expectedRevision", 4}, {"title", "Unsaved"}}));
    EXPECT_FALSE(window.draftDirty());
    editor.reset();
    replies.resolve(0, []() -> WorkItem { throw ServiceFailure::closed(); });
    EXPECT_EQ(lost, std::vector<std::string>{ServiceFailure::kDisconnectedMessage});

    // A draft that cannot be saved is dropped: blank, in conflict, after an error.
    open(sampleTask());
    type([](TaskDraft &d) { d.title = "  "; });
    editor.reset();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_FALSE(window.draftDirty());

    // A save already out when the panel goes away still completes quietly.
    open(sampleTask());
    type([](TaskDraft &d) { d.title = "Out"; });
    editor->saveNow();
    editor.reset();
    replies.resolve(replies.size() - 1, [] { return sampleTask("t1", 5); });
    EXPECT_EQ(lost.size(), 1u);
    EXPECT_FALSE(window.draftDirty());
}

} // namespace
