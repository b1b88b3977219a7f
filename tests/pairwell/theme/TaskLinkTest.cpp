#include "pairwell/theme/QuillmereTaskLink.h"

#include <gtest/gtest.h>
#include <unordered_set>

using pairwell::QuillmereTaskLink;

namespace {

constexpr const char *kId = "0f8e2a9c-4b7d-4e21-9a33-6c5d1e7f8a90";
constexpr const char *kUpperId = "0F8E2A9C-4B7D-4E21-9A33-6C5D1E7F8A90";
const std::string kBase = std::string("quillmere://task/") + kId;

QuillmereTaskLink link(std::optional<std::string> prompt, std::optional<std::string> message)
{
    return {.taskId = kId, .suggestedPrompt = std::move(prompt), .messageId = std::move(message)};
}

} // namespace

TEST(QuillmereTaskLink, BuildsTaskAndMessageLinks)
{
    EXPECT_EQ(QuillmereTaskLink::url(kUpperId, false), kBase);
    EXPECT_EQ(QuillmereTaskLink::url(kId, true), std::string("quillmere-preview://task/") + kId);
    EXPECT_EQ(QuillmereTaskLink::url("not-a-uuid", false), std::nullopt);
    EXPECT_EQ(QuillmereTaskLink::url(kId, "a b/c~d", false), kBase + "?message=a%20b%2Fc~d");
    EXPECT_EQ(QuillmereTaskLink::url(kId, "é", false), kBase + "?message=%C3%A9");

    // An unusable message id gives no link at all, not a link without it.
    for (const std::string &bad : {std::string(), std::string(241, 'm'), std::string("line\nfeed"),
                                   std::string("zero\xE2\x80\x8Bwidth"), std::string("bad\xFF")})
        EXPECT_EQ(QuillmereTaskLink::url(kId, bad, false), std::nullopt) << bad;
    EXPECT_NE(QuillmereTaskLink::url(kId, std::string(240, 'm'), false), std::nullopt);
    EXPECT_EQ(QuillmereTaskLink::url("nope", "m1", false), std::nullopt);
}

TEST(QuillmereTaskLink, ParsesValidLinks)
{
    const struct
    {
        std::string url;
        QuillmereTaskLink expected;
    } cases[] = {
        {kBase, link(std::nullopt, std::nullopt)},
        {std::string("quillmere-preview://task/") + kUpperId, link(std::nullopt, std::nullopt)},
        {kBase + "?message=m-1", link(std::nullopt, "m-1")},
        {kBase + "?prompt=fix%20it+now", link("fix it+now", std::nullopt)},
        {kBase + "?prompt=a=b", link("a=b", std::nullopt)},
        {kBase + "?", link(std::nullopt, std::nullopt)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuillmereTaskLink::parse(c.url), c.expected) << c.url;
}

TEST(QuillmereTaskLink, RejectsInvalidLinks)
{
    const struct
    {
        std::string url;
        const char *why;
    } cases[] = {
        {kBase + "?prompt=a&message=b", "two items"},
        {kBase + "?message=", "empty value"},
        {kBase + "?message", "no value"},
        {kBase + "?other=1", "other name"},
        {kBase + "#frag", "fragment"},
        {kBase + "#", "empty fragment"},
        {std::string("quillmere://me@task/") + kId, "user"},
        {std::string("quillmere://me:pw@task/") + kId, "password"},
        {std::string("quillmere://task:80/") + kId, "port"},
        {std::string("quillmere://task:/") + kId, "empty port"},
        {kBase + "/extra", "path after the uuid"},
        {std::string("quillmere://tasks/") + kId, "other host"},
        {std::string("Quillmere://task/") + kId, "scheme case"},
        {std::string("https://task/") + kId, "other scheme"},
        {std::string("quillmere:task/") + kId, "no authority"},
        {"quillmere://task/not-a-uuid", "not a uuid"},
        {"quillmere://task", "no path"},
        {kBase + "?prompt=%00x", "encoded NUL in prompt"},
        {kBase + "?message=a%0Ab", "control character in message"},
        {kBase + "?message=" + std::string(241, 'm'), "message too long"},
        {kBase + "?prompt=%zz", "bad escape"},
        {kBase + "?prompt=%FF", "escape that is not UTF-8"},
        {kBase + "?prompt=a b", "raw space"},
        {kBase + "?prompt=" + std::string(33'000, 'p'), "link over 33,000 bytes"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuillmereTaskLink::parse(c.url), std::nullopt) << c.why;
}

TEST(QuillmereTaskLink, PromptLimitCountsUtf16Units)
{
    EXPECT_NE(QuillmereTaskLink::parse(kBase + "?prompt=" + std::string(10'000, 'p')), std::nullopt);
    EXPECT_EQ(QuillmereTaskLink::parse(kBase + "?prompt=" + std::string(10'001, 'p')), std::nullopt);
    // U+1F600 is two UTF-16 units (four UTF-8 bytes).
    const std::string face = "%F0%9F%98%80";
    EXPECT_NE(QuillmereTaskLink::parse(kBase + "?prompt=" + std::string(9'998, 'p') + face), std::nullopt);
    EXPECT_EQ(QuillmereTaskLink::parse(kBase + "?prompt=" + std::string(9'999, 'p') + face), std::nullopt);
}

TEST(QuillmereTaskLink, RoundTripsAndComparesByValue)
{
    for (const bool preview : {false, true}) {
        const auto url = QuillmereTaskLink::url(kUpperId, "msg 7/α", preview);
        ASSERT_TRUE(url);
        EXPECT_EQ(QuillmereTaskLink::parse(*url), link(std::nullopt, "msg 7/α"));
    }
    const auto lower = QuillmereTaskLink::parse(kBase);
    const auto upper = QuillmereTaskLink::parse(std::string("quillmere://task/") + kUpperId);
    EXPECT_EQ(lower, upper);
    EXPECT_NE(link(std::nullopt, std::nullopt), link("", std::nullopt));
    const std::unordered_set<QuillmereTaskLink> set{*lower, *upper, link("p", std::nullopt), link(std::nullopt, "p")};
    EXPECT_EQ(set.size(), 3u);
}
