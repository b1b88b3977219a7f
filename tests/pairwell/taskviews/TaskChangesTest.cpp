#include "pairwell/taskviews/TaskChanges.h"

#include "pairwell/json/Write.h"

#include <gtest/gtest.h>

using namespace pairwell;
using UnifiedDiff::Kind;

namespace {

TaskChangeFile changed(std::string path, std::int64_t added, std::int64_t deleted, std::string status = "modified")
{
    return TaskChangeFile{
        .path = std::move(path), .status = std::move(status), .added = added, .deleted = deleted, .binary = false};
}

std::vector<Kind> kinds(std::string_view text)
{
    std::vector<Kind> out;
    for (const auto &line : UnifiedDiff::lines(text))
        out.push_back(line.kind);
    return out;
}

} // namespace

TEST(TaskChangesRecordBuild, SumsFilesAndCapsTheDiffInUtf8Bytes)
{
    const Timestamp at{787'000'000.25};
    const auto make = [&](std::optional<std::string> diff, bool truncated) {
        return TaskChangesRecord::make("t1", "", std::nullopt, {changed("a", 2, 0), changed("b", 3, 4)},
                                       std::move(diff), truncated, at);
    };
    const TaskChangesRecord plain = make("diff", false);
    EXPECT_EQ(plain.added, 5);
    EXPECT_EQ(plain.deleted, 4);
    EXPECT_EQ(plain.summary(), "2 files \u00B7 +5 \u22124");
    EXPECT_EQ(plain.diff, "diff");
    EXPECT_FALSE(plain.truncated);

    // 131,072 two-byte characters are exactly the cap; one more byte is over it.
    std::string atCap;
    for (int i = 0; i < 131'072; ++i)
        atCap += "\u00E9";
    EXPECT_EQ(make(atCap, false).diff, atCap);
    const TaskChangesRecord over = make(atCap + "x", false);
    EXPECT_EQ(over.diff, std::nullopt);
    EXPECT_TRUE(over.truncated);
    EXPECT_FALSE(make(std::nullopt, false).truncated);
    EXPECT_TRUE(make(std::nullopt, true).truncated);
    EXPECT_TRUE(make("small", true).truncated);

    const TaskChangesRecord none = TaskChangesRecord::make("t1", "r1", "main", {}, std::nullopt, false, at);
    EXPECT_EQ(none.summary(), "0 files \u00B7 +0 \u22120");
    EXPECT_EQ((TaskChangesSummary{.files = 1, .added = 2, .deleted = 0}.label()), "1 file \u00B7 +2 \u22120");
    EXPECT_EQ((TaskChangesSummary{.files = -1, .added = -2, .deleted = 3}.label()), "-1 files \u00B7 +-2 \u22123");
}

TEST(TaskChangesRecordCoding, GoldenJsonAndRequiredKeys)
{
    const TaskChangesRecord record = TaskChangesRecord::make(
        "t1", "run-1", std::nullopt, {changed("src/a.txt", 1, 0, "added")}, std::nullopt, false, Timestamp{0.5});
    const std::string text = json::write(encode(record), {.escapeSlashes = false});
    EXPECT_EQ(text, R"({"added":1,"deleted":0,"files":[{"added":1,"binary":false,"deleted":0,"path":"src/a.txt",)"
                    R"("status":"added"}],"runID":"run-1","taskID":"t1","truncated":false,"updatedAt":0.5})");
    EXPECT_EQ(json::decodeAs<TaskChangesRecord>(json::parse(text)), record);

    // Decoding takes totals as they stand.
    json::Value v = json::parse(text);
    v["added"] = 99;
    v["base"] = nullptr;
    v["diff"] = nullptr;
    EXPECT_EQ(json::decodeAs<TaskChangesRecord>(v).added, 99);
    EXPECT_EQ(json::decodeAs<TaskChangesRecord>(v).base, std::nullopt);

    for (const char *key : {"taskID", "runID", "files", "added", "deleted", "truncated", "updatedAt"}) {
        json::Value bad = json::parse(text);
        bad.erase(key);
        EXPECT_THROW(json::decodeAs<TaskChangesRecord>(bad), json::DecodeError) << key;
    }
    json::Value isoDate = json::parse(text);
    isoDate["updatedAt"] = "2026-12-14T05:44:11Z";
    EXPECT_THROW(json::decodeAs<TaskChangesRecord>(isoDate), json::DecodeError);
    json::Value badFile = json::parse(text);
    badFile["files"][0].erase("binary");
    EXPECT_THROW(json::decodeAs<TaskChangesRecord>(badFile), json::DecodeError);
}

TEST(TaskChangeFileMarker, ExactStatusesOnly)
{
    const std::pair<const char *, const char *> cases[] = {{"added", "A"},    {"deleted", "D"}, {"renamed", "R"},
                                                           {"modified", "M"}, {"Added", "M"},   {"", "M"}};
    for (const auto &[status, marker] : cases)
        EXPECT_EQ(changed("x", 0, 0, status).marker(), marker) << status;
}

TEST(UnifiedDiffLines, ClassifiesByPositionInTheHunk)
{
    const struct
    {
        const char *text;
        std::vector<Kind> expected;
    } cases[] = {
        {"", {Kind::header}},
        {"\n", {Kind::header}},
        {"plain\ntext\n", {Kind::header, Kind::header}},
        {"@@ -1 +1 @@\n+a\n-b\n c\n\n", {Kind::hunk, Kind::added, Kind::removed, Kind::context, Kind::context}},
        {"diff --git a/x b/x\nindex 1..2\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n--- gone\n+++ new\n\\ No newline\n"
         "diff --git a/y b/y\n+++ b/y\n",
         {Kind::header, Kind::header, Kind::header, Kind::header, Kind::hunk, Kind::removed, Kind::added, Kind::context,
          Kind::header, Kind::header}},
        {"@@ x\r\n+a\r\n", {Kind::hunk, Kind::added}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kinds(c.text), c.expected) << c.text;
    const auto lines = UnifiedDiff::lines("@@ h\n+added\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], (UnifiedDiff::Line{.id = 1, .kind = Kind::added, .text = "+added"}));
}

// Lines point into the text they were read from: a kept string reads, a
// temporary one (whose lines would dangle) does not compile.
template <typename T>
concept ReadsLines = requires(T &&text)
{
    UnifiedDiff::lines(std::forward<T>(text));
};
static_assert(ReadsLines<const std::string &> && ReadsLines<std::string_view> && ReadsLines<const char *>);
static_assert(!ReadsLines<std::string>);

TEST(UnifiedDiffPatches, SplitsByFileAndFindsEachPath)
{
    const std::string text = "preamble\n"
                             "diff --git a/src/a.txt b/src/a.txt\nnew file mode 100644\n--- /dev/null\n"
                             "+++ b/src/a.txt\n@@ -0,0 +1 @@\n+hi\n\n"
                             "diff --git a/old.txt b/old.txt\n--- a/old.txt\n+++ /dev/null\n"
                             "diff --git a/p b/q\nsimilarity index 90%\nrename from p\nrename to q\n"
                             "diff --git a/img.png b/img.png\nBinary files differ\n"
                             "diff --git a/x b/x\n1\n2\n3\n4\n5\n6\n7\n+++ b/late\n--- a/early\n"
                             "diff --git nothing here\n";
    const std::map<std::string, std::string> expected{
        {"src/a.txt", "diff --git a/src/a.txt b/src/a.txt\nnew file mode 100644\n--- /dev/null\n"
                      "+++ b/src/a.txt\n@@ -0,0 +1 @@\n+hi\n\n"},
        {"old.txt", "diff --git a/old.txt b/old.txt\n--- a/old.txt\n+++ /dev/null\n"},
        {"q", "diff --git a/p b/q\nsimilarity index 90%\nrename from p\nrename to q\n"},
        {"img.png", "diff --git a/img.png b/img.png\nBinary files differ\n"},
        {"x", "diff --git a/x b/x\n1\n2\n3\n4\n5\n6\n7\n+++ b/late\n--- a/early\n"},
    };
    EXPECT_EQ(UnifiedDiff::patches(text), expected);

    EXPECT_TRUE(UnifiedDiff::patches("no sections\n+here\n").empty());
    EXPECT_EQ(UnifiedDiff::patches("diff --git a/x b/x\n"),
              (std::map<std::string, std::string>{{"x", "diff --git a/x b/x\n"}}));
    EXPECT_EQ(UnifiedDiff::patches("diff --git a/x b/x\n+++ b/x\nfirst\ndiff --git a/x b/x\n+++ b/x\nsecond"),
              (std::map<std::string, std::string>{{"x", "diff --git a/x b/x\n+++ b/x\nsecond\n"}}));
    // A header line fifth from the top of a window of 8 still names the path.
    EXPECT_EQ(UnifiedDiff::patches("diff --git a/x b/x\n1\n2\n3\n4\n5\n6\n--- a/early\n+++ b/late\n").count("early"),
              1u);

    TaskChangesRecord record = TaskChangesRecord::make("t", "r", std::nullopt, {}, text, false, Timestamp{});
    EXPECT_EQ(record.patch("q"), expected.at("q"));
    EXPECT_EQ(record.patch("missing"), std::nullopt);
    record.diff = std::nullopt;
    EXPECT_EQ(record.patch("q"), std::nullopt);
}
