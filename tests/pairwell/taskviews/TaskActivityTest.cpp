#include "pairwell/taskviews/TaskActivity.h"

#include "pairwell/json/Write.h"

#include <gtest/gtest.h>

using namespace pairwell;

namespace {

TaskActivityEntry entry(std::int64_t sequence, std::string kind = "comment")
{
    return TaskActivityEntry{.id = "e" + std::to_string(sequence),
                             .sequence = sequence,
                             .createdAt = "2026-12-14T05:44:11Z",
                             .actor = "You",
                             .kind = std::move(kind),
                             .summary = "Comment",
                             .detail = "",
                             .images = {}};
}

TaskActivityPage page(std::int64_t newest, std::int64_t oldest, std::optional<std::int64_t> cursor,
                      std::optional<std::string> comment = std::nullopt, std::int64_t revision = 5)
{
    TaskActivityPage out{
        .taskID = "t1", .revision = revision, .entries = {}, .nextBefore = cursor, .commentID = std::move(comment)};
    for (std::int64_t s = newest; s >= oldest; --s)
        out.entries.push_back(entry(s));
    return out;
}

std::vector<std::int64_t> sequences(const TaskActivityPage &p)
{
    std::vector<std::int64_t> out;
    for (const auto &e : p.entries)
        out.push_back(e.sequence);
    return out;
}

std::vector<std::int64_t> range(std::int64_t newest, std::int64_t oldest)
{
    std::vector<std::int64_t> out;
    for (std::int64_t s = newest; s >= oldest; --s)
        out.push_back(s);
    return out;
}

} // namespace

TEST(TaskActivityCoding, GoldenJsonAndStrictEntries)
{
    TaskActivityPage original = page(1, 1, std::nullopt);
    original.entries[0].images.push_back(TaskActivityImage{.id = "img-1", .name = "shot.png", .mimeType = "image/png"});
    const std::string text = json::write(encode(original), {.escapeSlashes = false});
    EXPECT_EQ(text, R"({"entries":[{"actor":"You","createdAt":"2026-12-14T05:44:11Z","detail":"","id":"e1",)"
                    R"("images":[{"id":"img-1","mimeType":"image/png","name":"shot.png"}],"kind":"comment",)"
                    R"("sequence":1,"summary":"Comment"}],"revision":5,"taskID":"t1"})");
    EXPECT_EQ(json::decodeAs<TaskActivityPage>(json::parse(text)), original);

    json::Value withNulls = json::parse(text);
    withNulls["nextBefore"] = nullptr;
    withNulls["commentID"] = nullptr;
    EXPECT_EQ(json::decodeAs<TaskActivityPage>(withNulls), original);
    TaskActivityPage limited = page(3, 2, 2, "c1");
    EXPECT_EQ(json::decodeAs<TaskActivityPage>(encode(limited)), limited);

    for (const char *key : {"id", "sequence", "createdAt", "actor", "kind", "summary", "detail", "images"}) {
        SCOPED_TRACE(key);
        json::Value bad = json::parse(text);
        bad["entries"][0].erase(key);
        EXPECT_THROW(json::decodeAs<TaskActivityPage>(bad), json::DecodeError);
    }
    for (const char *key : {"id", "name", "mimeType"}) {
        json::Value bad = json::parse(text);
        bad["entries"][0]["images"][0].erase(key);
        EXPECT_THROW(json::decodeAs<TaskActivityPage>(bad), json::DecodeError) << key;
    }
    json::Value badCursor = json::parse(text);
    badCursor["nextBefore"] = 2.5;
    EXPECT_THROW(json::decodeAs<TaskActivityPage>(badCursor), json::DecodeError);
}

TEST(TaskActivityTexts, SymbolByExactKind)
{
    const std::pair<const char *, const char *> cases[] = {
        {"agent", "sparkles"},
        {"comment", "bubble.left"},
        {"legacy", "clock.arrow.circlepath"},
        {"restore", "arrow.uturn.backward"},
        {"change", "arrow.left.arrow.right"},
        {"Agent", "arrow.left.arrow.right"},
        {"", "arrow.left.arrow.right"},
    };
    for (const auto &[kind, symbol] : cases)
        EXPECT_EQ(entry(1, kind).symbol(), symbol) << kind;
}

TEST(TaskActivityMerge, JoinsOnlyTheSamePageSeries)
{
    TaskActivityPage shown = page(30, 21, 21, std::nullopt, 5);
    shown.entries[8].summary = "shown copy"; // sequence 22
    TaskActivityPage older = page(22, 13, 13, std::nullopt, 7);
    older.entries[0].summary = "edited since"; // sequence 22 again
    const TaskActivityPage merged = shown.merging(older);
    EXPECT_EQ(sequences(merged), range(30, 13));
    EXPECT_EQ(merged.entries[8].summary, "edited since") << "an entry both hold reads as the newer reply has it";
    EXPECT_EQ(merged.nextBefore, 13);
    EXPECT_EQ(merged.revision, 7);

    const TaskActivityPage ofComment = page(30, 21, 21, "c1");
    EXPECT_EQ(ofComment.merging(older), ofComment);
    EXPECT_EQ(ofComment.merging(page(22, 13, 13, "c2")), ofComment);
    EXPECT_EQ(shown.merging(page(22, 13, 13, "c1")), shown);
    EXPECT_EQ(sequences(ofComment.merging(page(22, 13, 13, "c1"))), range(30, 13));
}

TEST(TaskActivityMerge, KeepingOlderOnlyWhenThePagesMeet)
{
    TaskActivityPage withRestore = page(40, 31, 31);
    withRestore.entries[2] = entry(38, "restore");
    TaskActivityPage earlierWithRestore = page(33, 14, 14);
    earlierWithRestore.entries.insert(earlierWithRestore.entries.begin(), withRestore.entries.begin(),
                                      withRestore.entries.begin() + 3);
    const TaskActivityPage empty{
        .taskID = "t1", .revision = 1, .entries = {}, .nextBefore = std::nullopt, .commentID = std::nullopt};
    const struct
    {
        const char *why;
        TaskActivityPage fresh;
        TaskActivityPage earlier;
        std::vector<std::int64_t> expected;
        std::optional<std::int64_t> cursor;
    } cases[] = {
        {"adjoining pages", page(40, 31, 31), page(30, 11, 11), range(40, 11), 11},
        {"a gap at 30", page(40, 31, 31), page(29, 10, 10), range(40, 31), 31},
        {"fresh page reaches the start", page(40, 31, std::nullopt), page(35, 16, 16), range(40, 31), std::nullopt},
        {"overlap", page(40, 31, 31), page(35, 16, 16), range(40, 16), 16},
        {"unseen restore", withRestore, page(33, 14, 14), range(40, 31), 31},
        {"seen restore", withRestore, earlierWithRestore, range(40, 14), 14},
        {"empty earlier page", page(40, 31, 31), empty, range(40, 31), 31},
        {"another comment", page(40, 31, 31), page(30, 11, 11, "c1"), range(40, 31), 31},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const TaskActivityPage kept = c.fresh.keepingOlder(c.earlier);
        EXPECT_EQ(sequences(kept), c.expected);
        EXPECT_EQ(kept.nextBefore, c.cursor);
    }
    // Overlapping, the fresh page's copy of an entry both hold stays.
    TaskActivityPage fresh = page(40, 31, 31);
    fresh.entries[5].summary = "fresh copy"; // sequence 35
    EXPECT_EQ(fresh.keepingOlder(page(35, 16, 16)).entries[5].summary, "fresh copy");
    // An empty fresh page meets an earlier page that starts at -1.
    TaskActivityPage emptyFresh = empty;
    emptyFresh.nextBefore = 0;
    EXPECT_EQ(sequences(emptyFresh.keepingOlder(page(-1, -2, std::nullopt))), range(-1, -2));
}
