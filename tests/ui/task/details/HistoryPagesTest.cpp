#include "service/ServiceFailure.h"
#include "tests/ui/task/details/DetailsTestSupport.h"
#include "ui/task/details/logic/TaskHistoryPages.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::task::details;

namespace {

pairwell::TaskRevision revision(std::string id, std::int64_t version)
{
    pairwell::TaskRevision r;
    r.id = std::move(id);
    r.version = version;
    return r;
}

pairwell::TaskHistoryPage page(std::int64_t taskRevision, std::vector<pairwell::TaskRevision> entries,
                               std::optional<std::int64_t> nextBefore)
{
    return {.taskID = "t1", .revision = taskRevision, .entries = std::move(entries), .nextBefore = nextBefore};
}

// The three service calls, answered at once from what the test sets.
struct FakeHistory
{
    std::vector<std::string> calls;
    std::vector<std::optional<pairwell::TaskHistoryPage>> pages; // answered in turn
    std::int64_t taskRevision = 4;

    TaskHistoryPages::Calls calls_()
    {
        return {.history = [this](std::string, std::optional<std::int64_t> before)
                    -> QCoro::Task<std::optional<pairwell::TaskHistoryPage>> {
                    calls.push_back(before ? "get_task_history before " + std::to_string(*before) : "get_task_history");
                    auto next = pages.front();
                    pages.erase(pages.begin());
                    co_return next;
                },
                .task = [this](std::string) -> QCoro::Task<WorkItem> {
                    calls.push_back("get_task");
                    co_return detailstest::sampleTask("t1", taskRevision);
                },
                .restore = [this](std::string, std::string historyID, std::int64_t expected) -> QCoro::Task<> {
                    calls.push_back("restore " + historyID + " at " + std::to_string(expected) + ", snapshot");
                    co_return;
                }};
    }
};

TEST(TaskHistoryPages, OlderPagesMergeAndANewestLoadReplaces)
{
    FakeHistory fake;
    fake.pages = {page(4, {revision("h3", 3), revision("h2", 2)}, 2), page(4, {revision("h2", 2), revision("h1", 1)}, {}),
                  page(5, {revision("h4", 4)}, 4)};
    TaskHistoryPages pages("t1", fake.calls_());
    EXPECT_FALSE(quillmere::test::run(pages.load(std::nullopt)));
    EXPECT_FALSE(quillmere::test::run(pages.load(2)));
    ASSERT_TRUE(pages.page());
    EXPECT_EQ(pages.page()->entries.size(), 3u) << "a revision in both pages shows once";
    EXPECT_FALSE(pages.page()->nextBefore);
    EXPECT_FALSE(quillmere::test::run(pages.load(std::nullopt)));
    EXPECT_EQ(pages.page()->entries.size(), 1u);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"get_task_history", "get_task_history before 2", "get_task_history"}));
}

TEST(TaskHistoryPages, RestoreChecksTheTaskFirstThenReloadsTheNewestPage)
{
    FakeHistory fake;
    TaskHistoryPages pages("t1", fake.calls_());
    // Before any page: refused before anything is written.
    auto refused = tasktest::run(pages.restore(revision("h1", 1)));
    const auto failure = tasktest::errorAs<ServiceFailure>(refused.error);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, "CONFLICT");
    EXPECT_EQ(failure->message, TaskHistoryPages::kStale);
    EXPECT_FALSE(failure->rejected);

    // A page the task has moved on from (an edit saved meanwhile).
    fake.pages = {page(3, {revision("h1", 1)}, {})};
    EXPECT_FALSE(quillmere::test::run(pages.load(std::nullopt)));
    refused = tasktest::run(pages.restore(revision("h1", 1)));
    EXPECT_TRUE(tasktest::errorAs<ServiceFailure>(refused.error));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"get_task", "get_task_history", "get_task"}));

    fake.calls.clear();
    fake.pages = {page(4, {revision("h1", 1)}, {}), std::nullopt};
    EXPECT_FALSE(quillmere::test::run(pages.load(std::nullopt)));
    const auto restored = tasktest::run(pages.restore(revision("h1", 1)));
    EXPECT_EQ(restored.value, std::string(TaskHistoryPages::kRestored));
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"get_task_history", "get_task", "restore h1 at 4, snapshot", "get_task_history"}));
    EXPECT_FALSE(pages.page()) << "a null reload leaves no page while the message shows";
}

} // namespace
