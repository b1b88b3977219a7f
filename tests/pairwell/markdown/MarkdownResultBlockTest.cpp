#include "pairwell/markdown/MarkdownResultBlock.h"

#include <gtest/gtest.h>

using namespace pairwell;

namespace {

using Block = MarkdownResultBlock;
using A = Block::ColumnAlignment;

Block text(std::string line)
{
    return Block{Block::Text{std::move(line)}};
}

Block code(std::string body)
{
    return Block{Block::Code{std::move(body)}};
}

Block table(std::vector<std::string> header, std::vector<std::vector<std::string>> rows, std::vector<A> alignment)
{
    return Block{Block::Table{.header = std::move(header), .rows = std::move(rows), .alignment = std::move(alignment)}};
}

std::string rows(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "| " + std::to_string(i) + " | x |\n";
    return out;
}

} // namespace

TEST(MarkdownResultBlocks, CutTextIntoLinesFencesAndTables)
{
    const std::string chart = R"({"title":"Tests","unit":"runs","values":[{"label":"Mon","value":3},{"label":"Tue","value":5}]})";
    std::vector<std::vector<std::string>> eighty;
    for (int i = 0; i < 80; ++i)
        eighty.push_back({std::to_string(i), "x"});
    const struct
    {
        std::string markdown;
        std::vector<Block> blocks;
        const char *why;
    } cases[] = {
        {"", {}, "empty"},
        {"\n  \n\t\n", {}, "blank lines only"},
        {"a\r\nb\rc\fd\u2028e\u0085f\vg", {text("a"), text("b"), text("c"), text("d"), text("e"), text("f"), text("g")},
         "every line break, CR LF once"},
        {"a\r\n\r\nb", {text("a"), text("b")}, "CR LF pairs are single breaks"},
        {"  ### Steps  \nsecond line", {text("  ### Steps  "), text("second line")}, "lines kept as written"},
        {"```swift \nlet a = 1\n```", {code("let a = 1")}, "info string dropped"},
        {"````\n```\ncode\n`````\nafter", {code("```\ncode"), text("after")}, "a shorter run does not close"},
        {"~~~\nx\n```\ny", {code("x\n```\ny")}, "backticks never close a tilde fence; unclosed runs to the end"},
        {"text\n```", {text("text"), code("")}, "an opener as the last line"},
        {"```chart\n```", {code("")}, "an empty chart fence"},
        {"``` x\n```info\n```", {code("```info")}, "a closing line carries no info string"},
        {"   ~~~~ Chart \n" + chart + "\n~~~~", {Block{*Block::Chart::fromSource(chart)}}, "chart, any indent and case"},
        {"```chart extra\n" + chart + "\n```", {code(chart)}, "an info with more words is code"},
        {"```chart\n" + chart, {code(chart)}, "an unclosed chart fence is code"},
        {"|a|b|\n|:---|---:|\n| 1 | 2 |", {table({"a", "b"}, {{"1", "2"}}, {A::leading, A::trailing})}, "a table"},
        {"a | b | c\n:---: | --- | ---:\n", {table({"a", "b", "c"}, {}, {A::center, A::leading, A::trailing})},
         "outer bars optional, no rows"},
        {"| a |\n| --- |", {text("| a |"), text("| --- |")}, "one column is no table"},
        {"|1|2|3|4|5|6|7|8|9|10|11|\n|---|---|---|---|---|---|---|---|---|---|---|",
         {text("|1|2|3|4|5|6|7|8|9|10|11|"), text("|---|---|---|---|---|---|---|---|---|---|---|")}, "eleven columns"},
        {"| a | b |\n| -- | --- |", {text("| a | b |"), text("| -- | --- |")}, "two dashes"},
        {"| a | b |\n| :-: | --- |", {text("| a | b |"), text("| :-: | --- |")}, "one dash between colons"},
        {"| a | b |\n| - -- | --- |", {text("| a | b |"), text("| - -- | --- |")}, "dashes split by a space"},
        {"|  |  |\n| --- | --- |", {text("|  |  |"), text("| --- | --- |")}, "all header cells empty"},
        {"| a |\n| a | b |\n| --- | --- |\n| 1 | 2 | 3 |",
         {text("| a |"), table({"a", "b"}, {}, {A::leading, A::leading}), text("| 1 | 2 | 3 |")},
         "a wider row ends the table and is read again"},
        {"| a | b |\n| --- | --- |\n" + rows(81), {}, "81 rows: filled in below"},
        {"| a\\|b | c \\\\| d |\n| --- | --- | --- |", {table({"a\\|b", "c \\\\", "d"}, {}, {A::leading, A::leading, A::leading})},
         "an escaped bar stays in its cell, a doubled backslash does not escape"},
        {"```\n| a | b |\n| --- | --- |\n```", {code("| a | b |\n| --- | --- |")}, "a table inside a fence is code"},
        {"| a | b |\n| --- | --- |\n| " + std::string(2001, 'x') + " | y |",
         {table({"a", "b"}, {}, {A::leading, A::leading}), text("| " + std::string(2001, 'x') + " | y |")},
         "a cell over 2,000 UTF-16 units is no row"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const auto blocks = Block::parse(c.markdown);
        if (std::string_view(c.why).starts_with("81 rows")) {
            ASSERT_EQ(blocks.size(), 2u);
            EXPECT_EQ(blocks[0], table({"a", "b"}, eighty, {A::leading, A::leading}));
            EXPECT_EQ(blocks[1], text("| 80 | x |"));
            continue;
        }
        EXPECT_EQ(blocks, c.blocks);
    }
}

TEST(MarkdownResultBlocks, ChartsAreValidOrShownAsTheirJson)
{
    const auto chartOf = [](const std::string &title, const std::string &unit, const std::string &points) {
        return R"({"title":")" + title + R"(","unit":")" + unit + R"(","values":[)" + points + "]}";
    };
    std::string seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen += std::string(i ? "," : "") + R"({"label":"p)" + std::to_string(i) + R"(","value":1})";
    const struct
    {
        std::string source;
        bool valid;
        const char *why;
    } cases[] = {
        {chartOf("T", "u", R"({"label":"a","value":-2.5},{"label":"b","value":1e12})"), true, "negative and largest"},
        {chartOf("T", "u", R"({"label":"a","value":1,"extra":true})"), true, "unknown keys ignored"},
        {"{not json", false, "invalid JSON"},
        {chartOf("T", "u", seventeen), false, "17 points"},
        {chartOf("T", "u", ""), false, "no points"},
        {chartOf("T", "  ", R"({"label":"a","value":1})"), false, "a blank unit"},
        {chartOf(std::string(101, 'T'), "u", R"({"label":"a","value":1})"), false, "a title of 101 units"},
        {chartOf(std::string(100, 'T'), std::string(32, 'u'), R"({"label":"a","value":1})"), true, "limits exactly"},
        {chartOf("T", "u", R"({"label":"a","value":1},{"label":"a","value":2})"), false, "two equal labels"},
        {chartOf("T", "u", "{\"label\":\"\\u00e9\",\"value\":1},{\"label\":\"e\\u0301\",\"value\":2}"), false,
         "canonically equivalent labels"},
        {chartOf("T", "u", R"({"label":"a","value":1e13})"), false, "a value of 1e13"},
        {chartOf("T", "u", R"({"label":"a\tb","value":1})"), false, "a label holding a tab"},
        {chartOf("T", "u", R"({"label":"a","value":"1"})"), false, "a value as text"},
        {chartOf("T", "u", R"({"label":"a"})"), false, "a point without a value"},
        {chartOf("T", "u", "{\"label\":\"" + std::string(81, 'x') + "\",\"value\":1}"), false, "a label of 81 units"},
        {R"({"title":"T","unit":"u","values":[{"label":"a","value":1}]})" + std::string(12'288, ' '), false,
         "over 12,288 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Block::Chart::fromSource(c.source).has_value(), c.valid);
        const auto blocks = Block::parse("```chart\n" + c.source + "\n```");
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(std::holds_alternative<Block::Chart>(blocks[0].content), c.valid);
        if (!c.valid) {
            EXPECT_EQ(blocks[0], code(c.source));
        }
    }
    const auto chart = Block::Chart::fromSource(
        R"({"title":"Tests","unit":"runs","values":[{"label":"Mon","value":3},{"label":"Tue","value":5}]})");
    ASSERT_TRUE(chart);
    EXPECT_EQ(*chart, (Block::Chart{.title = "Tests",
                                    .unit = "runs",
                                    .values = {{.label = "Mon", .value = 3}, {.label = "Tue", .value = 5}}}));
}

TEST(PlanCodeFences, OpenAndCloseByMarkerAndLength)
{
    const auto fence = PlanCodeFence::open("   ````  Swift Code ");
    ASSERT_TRUE(fence);
    EXPECT_EQ(*fence, (PlanCodeFence{.marker = '`', .length = 4, .info = "swift code"}));
    EXPECT_FALSE(PlanCodeFence::open("``"));
    EXPECT_FALSE(PlanCodeFence::open("x```"));
    EXPECT_TRUE(PlanCodeFence::open("~~~~~~``` anything"));
    EXPECT_TRUE(fence->closes("  `````  "));
    EXPECT_FALSE(fence->closes("```"));
    EXPECT_FALSE(fence->closes("```` x"));
    EXPECT_FALSE(fence->closes("~~~~"));
}
