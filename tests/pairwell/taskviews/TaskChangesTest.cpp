#include "pairwell/taskviews/TaskChanges.h"

#include "pairwell/json/Write.h"
#include "pairwell/taskviews/GitPath.h"
#include "pairwell/taskviews/TaskActivity.h"
#include "pairwell/taskviews/TaskFile.h"
#include "pairwell/taskviews/TaskRevision.h"
#include "tests/support/PinnedText.h"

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

// Each section as git 2.39 writes it (`git diff --src-prefix=a/
// --dst-prefix=b/ -M` with core.quotePath on, the service's own form), keyed
// by the name's own bytes, as the file lists name it.
TEST(UnifiedDiffPatches, ReadsNamesAsGitWritesThem)
{
    const struct
    {
        const char *why;
        std::string section;
        std::string key;
    } cases[] = {
        {"a blank: the name lines end with a TAB",
         "diff --git a/Meeting notes.md b/Meeting notes.md\nindex 5626abf..814f4a4 100644\n"
         "--- a/Meeting notes.md\t\n+++ b/Meeting notes.md\t\n@@ -1 +1,2 @@\n one\n+two\n",
         "Meeting notes.md"},
        {"a quote and a blank: quoted, then a TAB",
         "diff --git \"a/say \\\"hi\\\".txt\" \"b/say \\\"hi\\\".txt\"\nindex 5626abf..814f4a4 100644\n"
         "--- \"a/say \\\"hi\\\".txt\"\t\n+++ \"b/say \\\"hi\\\".txt\"\t\n@@ -1 +1,2 @@\n one\n+two\n",
         "say \"hi\".txt"},
        {"a backslash",
         "diff --git \"a/back\\\\slash.txt\" \"b/back\\\\slash.txt\"\n--- \"a/back\\\\slash.txt\"\n"
         "+++ \"b/back\\\\slash.txt\"\n@@ -1 +1,2 @@\n",
         "back\\slash.txt"},
        {"a TAB", "diff --git \"a/tab\\there.txt\" \"b/tab\\there.txt\"\n--- \"a/tab\\there.txt\"\n"
                  "+++ \"b/tab\\there.txt\"\n@@ -1 +1,2 @@\n",
         "tab\there.txt"},
        {"a line feed", "diff --git \"a/new\\nline.txt\" \"b/new\\nline.txt\"\n--- \"a/new\\nline.txt\"\n"
                        "+++ \"b/new\\nline.txt\"\n@@ -1 +1,2 @@\n",
         "new\nline.txt"},
        {"a control character", "diff --git \"a/bell\\a.txt\" \"b/bell\\a.txt\"\n--- \"a/bell\\a.txt\"\n"
                                "+++ \"b/bell\\a.txt\"\n@@ -1 +1,2 @@\n",
         "bell\a.txt"},
        {"UTF-8 in octal", "diff --git \"a/caf\\303\\251.md\" \"b/caf\\303\\251.md\"\n--- \"a/caf\\303\\251.md\"\n"
                           "+++ \"b/caf\\303\\251.md\"\n@@ -1 +1,2 @@\n",
         "caf\u00e9.md"},
        {"a byte that is no UTF-8", "diff --git \"a/x\\377.txt\" \"b/x\\377.txt\"\n--- \"a/x\\377.txt\"\n"
                                    "+++ \"b/x\\377.txt\"\n@@ -1 +1,2 @@\n",
         "x\xff.txt"},
        {"deleted, a blank", "diff --git a/gone file.txt b/gone file.txt\ndeleted file mode 100644\n"
                             "index 5626abf..0000000\n--- a/gone file.txt\t\n+++ /dev/null\n@@ -1 +0,0 @@\n-one\n",
         "gone file.txt"},
        {"renamed, quoted", "diff --git \"a/say \\\"hi\\\".txt\" \"b/say \\\"bye\\\".txt\"\nsimilarity index 100%\n"
                            "rename from \"say \\\"hi\\\".txt\"\nrename to \"say \\\"bye\\\".txt\"\n",
         "say \"bye\".txt"},
        {"binary, quoted: the header alone names it",
         "diff --git \"a/bin \\\"q\\\".dat\" \"b/bin \\\"q\\\".dat\"\nnew file mode 100644\nindex 0000000..4f1e464\n"
         "Binary files /dev/null and \"b/bin \\\"q\\\".dat\" differ\n",
         "bin \"q\".dat"},
        {"a change of mode, \" b/\" in the name",
         "diff --git a/x b/y.txt b/x b/y.txt\nold mode 100644\nnew mode 100755\n", "x b/y.txt"},
        {"the new name quoted alone", "diff --git a/plain \"b/q\\\"x\"\nold mode 100644\nnew mode 100755\n", "q\"x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const auto patches = UnifiedDiff::patches("diff --git a/before b/before\n+++ b/before\n" + c.section);
        EXPECT_EQ(patches.size(), 2u);
        const auto it = patches.find(c.key);
        ASSERT_NE(it, patches.end());
        EXPECT_EQ(it->second, c.section);
    }
    // A quoted name that does not read names nothing: the section goes.
    EXPECT_TRUE(UnifiedDiff::patches("diff --git \"a/x \"b/x\n+++ \"b/x\\q\"\n").empty());
}

// Two names that differ only in a byte that is no UTF-8 show alike and stay
// apart by their bytes, on the wire too.
TEST(TaskChangeFileCoding, NamesThatAreNoUtf8KeepTheirBytes)
{
    TaskChangeFile ff = changed("x\uFFFD.txt", 1, 0, "added");
    ff.pathBytes = "x\xff.txt";
    TaskChangeFile fe = ff;
    fe.pathBytes = "x\xfe.txt";
    EXPECT_EQ(ff.path, fe.path);
    EXPECT_NE(ff.key(), fe.key());
    EXPECT_EQ(changed("plain.txt", 0, 0).key(), "plain.txt");
    const std::string text = json::write(encode(ff));
    EXPECT_NE(text.find(R"("pathBytes":"eP8udHh0")"), std::string::npos) << text;
    EXPECT_EQ(json::decodeAs<TaskChangeFile>(json::parse(text)), ff);
    json::Value bad = json::parse(text);
    bad["pathBytes"] = "not base64!";
    EXPECT_THROW(json::decodeAs<TaskChangeFile>(bad), json::DecodeError);

    const std::string diff = "diff --git \"a/x\\377.txt\" \"b/x\\377.txt\"\n+++ \"b/x\\377.txt\"\n@@ -0,0 +1 @@\n+ff\n"
                             "diff --git \"a/x\\376.txt\" \"b/x\\376.txt\"\n+++ \"b/x\\376.txt\"\n@@ -0,0 +1 @@\n+fe\n";
    TaskChangesRecord record = TaskChangesRecord::make("t", "r", std::nullopt, {ff, fe}, diff, false, Timestamp{});
    EXPECT_NE(record.patch(ff.key())->find("+ff"), std::string::npos);
    EXPECT_NE(record.patch(fe.key())->find("+fe"), std::string::npos);
    EXPECT_EQ(record.summary(), "2 files \u00B7 +2 \u22120");
    record.unlisted = 98;
    EXPECT_EQ(record.summary(), "100 files \u00B7 +2 \u22120");
    EXPECT_EQ(json::decodeAs<TaskChangesRecord>(encode(record)), record);
}

// Written as git 2.39 writes each name with core.quotePath on, and read back
// into the same bytes.
TEST(GitPath, QuotesAsGitDoesAndReadsBack)
{
    const std::pair<std::string, std::string> cases[] = {
        {"src/plain.txt", "src/plain.txt"},
        {"Meeting notes.md", "Meeting notes.md"},
        {"say \"hi\".txt", R"("say \"hi\".txt")"},
        {"back\\slash", R"("back\\slash")"},
        {"tab\there\nand\r", R"("tab\there\nand\r")"},
        {"bell\a\b\f\v", R"("bell\a\b\f\v")"},
        {std::string("nul\0\x01\x1f\x7f", 7), R"("nul\000\001\037\177")"},
        {"caf\u00e9", R"("caf\303\251")"},
        {"x\xff.txt", R"("x\377.txt")"},
    };
    for (const auto &[path, written] : cases) {
        SCOPED_TRACE(written);
        EXPECT_EQ(quoteGitPath(path), written);
        EXPECT_EQ(unquoteGitPath(written), path);
    }
    for (const char *broken : {R"("open)", R"("bad \q")", R"("after" x)", R"("short \12")", R"("big \400")", "\""}) {
        EXPECT_EQ(unquoteGitPath(broken), std::nullopt) << broken;
    }
    const auto read = readQuotedGitPath(R"("a b\"c" "rest")");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->path, "a b\"c");
    EXPECT_EQ(read->length, 8u);
}

// The task views' records with every optional key present: what the phone and
// the app keep of them, byte for byte.
TEST(TaskViewRecords, FullTextsArePinned)
{
    using quillmere::test::pinned;
    const quillmere::test::PinnedText cases[] = {
        pinned<TaskChangesRecord>(
            "changes", R"({"added":1,"base":"main","deleted":2,"diff":"diff --git a\/x b\/x\n","files":[{"added":1,)"
                       R"("binary":true,"deleted":2,"path":"x","pathBytes":"eP8=","status":"modified"}],"runID":"r",)"
                       R"("taskID":"t1","truncated":true,"unlisted":3,"updatedAt":0.5})"),
        pinned<TaskChangesSummary>("a summary", R"({"added":1,"deleted":2,"files":3})"),
        pinned<TaskHistoryPage>(
            "history",
            R"({"entries":[{"action":"update_task","changedFields":["title","dueDate"],"id":"r2","origin":"Mac",)"
            R"("savedAt":"s","state":{"archived":true,"definitionOfDone":"d","dueDate":"2026-12-31",)"
            R"("issueType":"Bug","notes":"n","planMarkdown":"p","position":-3,"priority":"Urgent",)"
            R"("projectID":"p1","projectName":"Web","status":"Done","taskKey":"ABC-001","title":"T",)"
            R"("trashed":true},"version":2}],"nextBefore":1,"revision":9,"taskID":"t1"})"),
        pinned<TaskActivityPage>("activity",
                                 R"({"commentID":"c1","entries":[{"actor":"You","createdAt":"c","detail":"d",)"
                                 R"("id":"e1","images":[],"kind":"comment","sequence":1,"summary":"s"}],)"
                                 R"("nextBefore":4,"revision":5,"taskID":"t1"})"),
        pinned<TaskFilePayload>("a payload", R"({"bytes":"AQL\/","contentType":"image\/png","name":"a.png"})"),
    };
    quillmere::test::expectPinned(cases);
}
