#include "pairwell/ordering/DoneOrder.h"
#include "pairwell/ordering/OpenTaskSort.h"

#include <gtest/gtest.h>
#include <string>

using namespace pairwell;
using pairwell::TaskCreationOrder::Instant;

namespace {

struct Row
{
    std::string id;
    std::optional<Instant> created;
    std::optional<Instant> completed;
    int rank = 0;
    std::optional<std::string> due;
};

Row open(std::string id, std::optional<Instant> created, int rank, std::optional<std::string> due)
{
    return Row{.id = std::move(id), .created = created, .completed = std::nullopt, .rank = rank, .due = std::move(due)};
}

Row done(std::string id, std::optional<Instant> created, std::optional<Instant> completed)
{
    return Row{.id = std::move(id), .created = created, .completed = completed, .rank = 0, .due = std::nullopt};
}

Instant dayIn2025(int n)
{
    return Instant(std::chrono::sys_days(std::chrono::year(2025) / 1 / 1)) + std::chrono::days(n);
}

std::string ids(const std::vector<Row> &rows)
{
    std::string out;
    for (const Row &r : rows)
        out += (out.empty() ? "" : " ") + r.id;
    return out;
}

std::string ids(const std::vector<const Row *> &rows)
{
    std::string out;
    for (const Row *r : rows)
        out += (out.empty() ? "" : " ") + r->id;
    return out;
}

std::vector<Row> openOrdered(OpenTaskSort sort, std::vector<Row> rows)
{
    return ordered(
        sort, std::move(rows), [](const Row &r) { return r.created; }, [](const Row &r) { return r.rank; },
        [](const Row &r) { return r.due; });
}

std::vector<Row> doneOrdered(DoneOrder order, std::vector<Row> rows)
{
    return ordered(
        order, std::move(rows), [](const Row &r) { return r.completed; }, [](const Row &r) { return r.created; });
}

} // namespace

TEST(OpenTaskSortOrdered, OrdersByChosenKeyThenNewestThenGreaterId)
{
    const std::vector<Row> rows = {
        open("a", dayIn2025(1), 2, "2025-02-01"), open("b", dayIn2025(3), 0, std::nullopt),
        open("c", dayIn2025(2), 2, "2025-01-10"), open("d", std::nullopt, 1, "2025-01-10"),
        open("e", dayIn2025(3), 4, std::nullopt), open("f", dayIn2025(1), 2, "2025-02-01"),
    };
    const struct
    {
        OpenTaskSort sort;
        const char *expected;
    } cases[] = {
        {OpenTaskSort::newest, "e b c f a d"},
        {OpenTaskSort::priority, "b d c f a e"},
        {OpenTaskSort::dueDate, "c d f a e b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ids(openOrdered(c.sort, rows)), c.expected) << json::textOf(c.sort);
    EXPECT_TRUE(openOrdered(OpenTaskSort::dueDate, {}).empty());
}

TEST(OpenTaskSortOrdered, CallsOnlyTheKeysItsSortUses)
{
    const std::vector<Row> rows = {open("a", std::nullopt, 0, std::nullopt), open("b", std::nullopt, 0, std::nullopt),
                                   open("c", std::nullopt, 0, std::nullopt)};
    for (const OpenTaskSort sort : kAllOpenTaskSorts) {
        int created = 0, ranks = 0, dues = 0;
        ordered(
            sort, rows,
            [&](const Row &r) {
                ++created;
                return r.created;
            },
            [&](const Row &r) {
                ++ranks;
                return r.rank;
            },
            [&](const Row &r) {
                ++dues;
                return r.due;
            });
        EXPECT_EQ(created, 3);
        EXPECT_EQ(ranks, sort == OpenTaskSort::priority ? 3 : 0);
        EXPECT_EQ(dues, sort == OpenTaskSort::dueDate ? 3 : 0);
    }
}

TEST(OpenTaskSortOrdered, ComparesTextsCanonically)
{
    // "é" precomposed and as "e" + combining acute are one due text: the tie
    // goes on to the creation instant.
    const std::vector<Row> rows = {
        open("x", dayIn2025(1), 0, "\u00E9"),
        open("y", dayIn2025(2), 0, "e\u0301"),
        open("z", dayIn2025(3), 0, "f"),
    };
    EXPECT_EQ(ids(openOrdered(OpenTaskSort::dueDate, rows)), "z y x");
    EXPECT_EQ(compareCanonically("\u00C5", "A\u030A"), 0);
    EXPECT_LT(compareCanonically("Z", "a"), 0);
    EXPECT_GT(compareCanonically("\u00E9", "f"), 0);
}

TEST(OpenTaskSortValues, RawValuesAndStoredChoice)
{
    EXPECT_EQ(json::textOf(OpenTaskSort::newest), "Newest first");
    EXPECT_EQ(json::valueOf<OpenTaskSort>("Due date"), OpenTaskSort::dueDate);
    EXPECT_EQ(json::valueOf<OpenTaskSort>("due date"), std::nullopt);
    EXPECT_EQ(storedOpenTaskSort("Priority"), OpenTaskSort::priority);
    EXPECT_EQ(storedOpenTaskSort("Oldest"), OpenTaskSort::newest);
    EXPECT_EQ(storedOpenTaskSort(std::nullopt), OpenTaskSort::newest);
}

TEST(DoneOrderOrdered, CompletedFirstThenCreatedThenSmallerId)
{
    const std::vector<Row> rows = {
        done("C", dayIn2025(10), std::nullopt),
        done("A", dayIn2025(1), dayIn2025(9)),
        done("N2", std::nullopt, std::nullopt),
        done("B", dayIn2025(2), dayIn2025(10)),
        done("D", dayIn2025(3), std::nullopt),
        done("N1", std::nullopt, std::nullopt),
        done("F", dayIn2025(8), dayIn2025(5)),
        done("E", dayIn2025(0), dayIn2025(5)), // same completion as F: id decides, not creation
    };
    EXPECT_EQ(ids(doneOrdered(DoneOrder::recent, rows)), "B A E F C D N1 N2");
    EXPECT_EQ(ids(doneOrdered(DoneOrder::oldest, rows)), "E F A B D C N1 N2");
    EXPECT_EQ(ids(doneOrdered(DoneOrder::manual, rows)), "C A N2 B D N1 F E");
    EXPECT_TRUE(doneOrdered(DoneOrder::recent, {}).empty());
}

TEST(DoneOrderOrdered, ManualCallsNoKeysAndPointersSortWithoutCopies)
{
    const std::vector<Row> rows = {done("a", dayIn2025(1), dayIn2025(1)), done("b", dayIn2025(2), dayIn2025(2))};
    std::vector<const Row *> pointers = {&rows[0], &rows[1]};
    int calls = 0;
    const auto count = [&](const Row &r) {
        ++calls;
        return r.completed;
    };
    EXPECT_EQ(ids(ordered(DoneOrder::manual, pointers, count, count)), "a b");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ids(ordered(DoneOrder::recent, pointers, count, count)), "b a");
    EXPECT_EQ(calls, 4);
}

TEST(DoneOrderValues, DecodesOnlyRawValues)
{
    for (const DoneOrder order : kAllDoneOrders)
        EXPECT_EQ(json::decodeAs<DoneOrder>(json::encode(order)), order);
    EXPECT_EQ(title(DoneOrder::oldest), "Oldest completed");
    EXPECT_EQ(json::valueOf<DoneOrder>("Recent"), std::nullopt);
    EXPECT_THROW(json::decodeAs<DoneOrder>(json::Value("Recent")), json::DecodeError);
    EXPECT_THROW(json::decodeAs<DoneOrder>(json::Value(0)), json::DecodeError);
}
