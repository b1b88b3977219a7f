#include "pairwell/markdown/InlineMarkdown.h"

#include <gtest/gtest.h>

using namespace pairwell;

namespace {

// A compact picture of the spans: styled runs in brackets, links after "->".
std::string picture(const std::vector<InlineSpan> &spans)
{
    std::string out;
    for (const InlineSpan &span : spans) {
        std::string marks;
        if (span.style & InlineSpan::emphasis)
            marks += "i";
        if (span.style & InlineSpan::strong)
            marks += "b";
        if (span.style & InlineSpan::strikethrough)
            marks += "s";
        if (span.style & InlineSpan::code)
            marks += "c";
        if (marks.empty() && !span.link) {
            out += span.text;
            continue;
        }
        out += "[" + marks + ":" + span.text + (span.link ? "->" + *span.link : "") + "]";
    }
    return out;
}

} // namespace

TEST(InlineMarkdown, StylesLinksAndLiterals)
{
    const struct
    {
        const char *markdown;
        const char *picture;
    } cases[] = {
        {"plain  text  kept", "plain  text  kept"},
        {"*em* and _em_ and **strong** and __strong__", "[i:em] and [i:em] and [b:strong] and [b:strong]"},
        {"***both***", "[ib:both]"},
        {"~~gone~~ ~one~ ~~~three~~~", "[s:gone] [s:one] ~~~three~~~"},
        {"`a *b* c` and `` ` ``", "[c:a *b* c] and [c:`]"},
        {"`unclosed *em*", "`unclosed [i:em]"},
        {"\\*not em\\* \\` \\\\", "*not em* ` \\"},
        {"snake_case_name and 2*3*4", "snake_case_name and 2[i:3]4"},
        {"* not a bullet here", "* not a bullet here"},
        {"# heading stays", "# heading stays"},
        {"**unclosed", "**unclosed"},
        {"*a **b** c*", "[i:a ][ib:b][i: c]"},
        {"**a*", "*[i:a]"},
        {"[site](https://example.com) end", "[:site->https://example.com] end"},
        {"[*styled* text](<a b> \"title\")", "[i:styled->a b][: text->a b]"},
        {"[no link](", "[no link]("},
        {"[outer [inner](x)](y)", "[:outer [inner](x)->y]"},
        {"see https://example.com/a_(b). next", "see [:https://example.com/a_(b)->https://example.com/a_(b)]. next"},
        {"(https://x.org)", "([:https://x.org->https://x.org])"},
        {"<https://x.org/q?a=1> <me@example.com> <not a link>",
         "[:https://x.org/q?a=1->https://x.org/q?a=1] [:me@example.com->mailto:me@example.com] <not a link>"},
        {"http:// alone", "http:// alone"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.markdown);
        const auto spans = parseInlineMarkdown(c.markdown);
        ASSERT_TRUE(spans);
        EXPECT_EQ(picture(*spans), c.picture);
    }
    EXPECT_FALSE(parseInlineMarkdown("bad \xFF byte"));
    EXPECT_TRUE(parseInlineMarkdown("")->empty());
}

TEST(InlineMarkdown, LongDelimiterRunsStayFast)
{
    // Unmatched runs must not make the reader quadratic.
    std::string line;
    for (int i = 0; i < 50'000; ++i)
        line += i % 2 ? "*a" : "_[b";
    const auto spans = parseInlineMarkdown(line);
    ASSERT_TRUE(spans);
    std::size_t length = 0;
    for (const InlineSpan &span : *spans)
        length += span.text.size();
    EXPECT_GT(length, 0u);
}

TEST(InlineMarkdown, PlainTextKeepsTheWordsWithoutTheirMarks)
{
    const struct
    {
        std::string_view markdown;
        std::string_view plain;
    } cases[] = {
        {"Wrote **hello.html** and `index.css`", "Wrote hello.html and index.css"},
        {"See [the docs](https://example.com) _now_", "See the docs now"},
        {"line one **a**\nline *two*", "line one a\nline two"},
        {"2 * 3 = 6, a_b_c", "2 * 3 = 6, a_b_c"},
        {"", ""},
        {"\xff **bold**", "\xff **bold**"}, // unreadable: as written
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.markdown));
        EXPECT_EQ(inlinePlainText(c.markdown), c.plain);
    }
}
