#include "ui/task/preview/logic/PreviewAddress.h"

#include <gtest/gtest.h>

namespace quillmere::task {
namespace {

TEST(PreviewAddress, AcceptsOnlyHttpAddressesWithAHost)
{
    const struct
    {
        const char *text;
        std::optional<const char *> shown; // none: refused
        bool invalid;
    } cases[] = {
        {"", std::nullopt, false},
        {" \t\n ", std::nullopt, false},
        {"localhost:3000", "http://localhost:3000", false},
        {"  localhost:3000/app?x=1\n", "http://localhost:3000/app?x=1", false},
        {"[::1]:8080", "http://[::1]:8080", false},
        {"example.com/?next=a://b", std::nullopt, true}, // "://" in the query: no scheme put in front
        {"HTTPS://Example.com/Path", "https://example.com/Path", false},
        {"ftp://x", std::nullopt, true},
        {"http://", std::nullopt, true},
        {"http://exa mple.com", std::nullopt, true},
        {"javascript://alert(1)", std::nullopt, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const PreviewOpening opening = openPreviewAddress(QString::fromUtf8(c.text));
        EXPECT_EQ(opening.invalid, c.invalid);
        ASSERT_EQ(opening.url.has_value(), c.shown.has_value());
        if (c.shown) {
            EXPECT_EQ(previewAddressText(*opening.url), QString::fromUtf8(*c.shown));
        }
    }
}

TEST(PreviewAddress, FollowsTheRunsAddressUntilTheUserOpensAnother)
{
    const QUrl loaded(QStringLiteral("http://localhost:3000"));
    const struct
    {
        std::optional<QString> reported;
        std::optional<QUrl> loaded;
        bool onShow;
        bool onChange;
        const char *why;
    } cases[] = {
        {std::nullopt, std::nullopt, false, false, "nothing reported"},
        {"http://localhost:3000", std::nullopt, true, true, "nothing loaded yet"},
        {"http://localhost:3000", loaded, false, false, "the loaded address again"},
        {"http://localhost:5173", loaded, false, true, "a new address replaces the typed one"},
        {"localhost:3000", loaded, false, true, "compared as written"},
        {std::nullopt, loaded, false, false, "the run stops reporting: the page stays"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(opensReportedOnShow(c.reported, c.loaded), c.onShow);
        EXPECT_EQ(opensReportedChange(c.reported, c.loaded), c.onChange);
    }
}

} // namespace
} // namespace quillmere::task
