#include "pairwell/theme/QuillmereAgentMark.h"
#include "pairwell/theme/QuillmereColors.h"
#include "pairwell/theme/QuillmereCommunity.h"

#include <gtest/gtest.h>

using namespace pairwell;

namespace {

using Role = ThemeColor (QuillmereColors::*)() const;

struct RoleRow
{
    const char *name;
    Role role;
    std::uint32_t paper, graphite, light;
};

const RoleRow kRoles[] = {
    {"canvas", &QuillmereColors::canvas, 0xF5F2EC, 0x141518, 0xFAFBFC},
    {"card", &QuillmereColors::card, 0xFFFDF9, 0x202125, 0xFFFFFF},
    {"text", &QuillmereColors::text, 0x2B2723, 0xF1F1F3, 0x1B1D21},
    {"muted", &QuillmereColors::muted, 0x746B61, 0xA8AAB0, 0x6C717A},
    {"line", &QuillmereColors::line, 0xDED7CC, 0x303136, 0xE0E3E8},
    {"accent", &QuillmereColors::accent, 0xB9603A, 0xE4E5EA, 0x202328},
    {"actionAccent", &QuillmereColors::actionAccent, 0xB9603A, 0x61D9E3, 0x056370},
    {"danger", &QuillmereColors::danger, 0xB44036, 0xF18D85, 0xBA413A},
    {"done", &QuillmereColors::done, 0x7B9472, 0x7FB08C, 0x5F9A72},
};

} // namespace

TEST(QuillmereColors, RolesPerThemeFollowTheTableAndSystemResolves)
{
    // `system` resolves by the system scheme; a concrete theme ignores it.
    const struct
    {
        QuillmereTheme theme;
        ColorScheme system;
        QuillmereTheme expected;
    } themes[] = {
        {QuillmereTheme::paper, ColorScheme::dark, QuillmereTheme::paper},
        {QuillmereTheme::graphite, ColorScheme::light, QuillmereTheme::graphite},
        {QuillmereTheme::light, ColorScheme::dark, QuillmereTheme::light},
        {QuillmereTheme::system, ColorScheme::dark, QuillmereTheme::graphite},
        {QuillmereTheme::system, ColorScheme::light, QuillmereTheme::light},
    };
    for (const auto &t : themes) {
        const QuillmereColors colors(t.theme, t.system);
        EXPECT_EQ(colors.theme(), t.expected);
        for (const RoleRow &row : kRoles) {
            SCOPED_TRACE(std::string(row.name) + " in " + std::string(json::textOf(t.theme)));
            const std::uint32_t expected = t.expected == QuillmereTheme::paper      ? row.paper
                                           : t.expected == QuillmereTheme::graphite ? row.graphite
                                                                                    : row.light;
            EXPECT_EQ((colors.*row.role)(), (ThemeColor{.rgb = expected, .opacity = 1.0}));
        }
    }
}

TEST(QuillmereColors, TipBorderAndShadeSelection)
{
    EXPECT_EQ(QuillmereColors(QuillmereTheme::light, ColorScheme::light).tipAmountBorder(),
              (ThemeColor{.rgb = 0x056370, .opacity = 0.4}));
    EXPECT_EQ(QuillmereColors(QuillmereTheme::paper, ColorScheme::light).tipAmountBorder().rgb, 0xDED7CCu);
    EXPECT_EQ(QuillmereColors(QuillmereTheme::graphite, ColorScheme::light).tipAmountBorder().rgb, 0x303136u);

    // `system`, should it reach a shade, reads as light; the top byte is ignored.
    EXPECT_EQ(themedShade(QuillmereTheme::system, 1, 2, 3).rgb, 3u);
    EXPECT_EQ(themedShade(QuillmereTheme::paper, 0xFF123456, 0, 0).rgb, 0x123456u);
}

TEST(QuillmereTheme, ColorSchemesAndOrder)
{
    EXPECT_EQ(colorScheme(QuillmereTheme::graphite), ColorScheme::dark);
    EXPECT_EQ(colorScheme(QuillmereTheme::paper), ColorScheme::light);
    EXPECT_EQ(colorScheme(QuillmereTheme::light), ColorScheme::light);
    EXPECT_EQ(colorScheme(QuillmereTheme::system), std::nullopt);
    EXPECT_EQ(kAllQuillmereThemes, (std::array{QuillmereTheme::graphite, QuillmereTheme::paper, QuillmereTheme::light,
                                               QuillmereTheme::system}));
    for (const char *text : {"paper", "Warm Paper", "WARM-PAPER", ""})
        EXPECT_EQ(json::valueOf<QuillmereTheme>(text), std::nullopt) << text;
    EXPECT_EQ(json::valueOf<QuillmereTheme>("native-light"), QuillmereTheme::light);
}

TEST(QuillmereAgentMark, LookPerAgentAndSurface)
{
    const struct
    {
        PhoneAgent agent;
        bool dark;
        QuillmereAgentMark expected;
    } cases[] = {
        {PhoneAgent::claude, false, {.scale = 1.5, .tint = {.rgb = 0xD97757, .opacity = 1}, .whiteDisc = false}},
        {PhoneAgent::claude, true, {.scale = 1.5, .tint = {.rgb = 0xD97757, .opacity = 1}, .whiteDisc = false}},
        {PhoneAgent::codex, false, {.scale = 1.0, .tint = {.rgb = 0x000000, .opacity = 1}, .whiteDisc = false}},
        {PhoneAgent::codex, true, {.scale = 0.75, .tint = {.rgb = 0x000000, .opacity = 1}, .whiteDisc = true}},
        {PhoneAgent::gemini, false, {.scale = 1.0, .tint = {.rgb = 0x326CE5, .opacity = 1}, .whiteDisc = false}},
        {PhoneAgent::gemini, true, {.scale = 1.0, .tint = {.rgb = 0x7AA6FF, .opacity = 1}, .whiteDisc = false}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuillmereAgentMark::of(c.agent, c.dark), c.expected) << json::textOf(c.agent) << " dark " << c.dark;
}

TEST(QuillmereCommunity, HelpAndPrivacyHangOffTheWebsite)
{
    EXPECT_EQ(QuillmereCommunity::websiteHelp(), QuillmereCommunity::website() + "/help");
    EXPECT_EQ(QuillmereCommunity::privacy(), QuillmereCommunity::website() + "/privacy");
}
