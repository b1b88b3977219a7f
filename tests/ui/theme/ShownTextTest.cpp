#include "ui/theme/core/ShownText.h"

#include <gtest/gtest.h>

using quillmere::theme::shownButtonText;
using quillmere::theme::shownText;
using quillmere::theme::shownToolTip;

TEST(ShownText, ControlsShowAndDirectionOverridesGo)
{
    const struct
    {
        const char *why;
        QString in, out;
    } cases[] = {
        {"plain text", QStringLiteral("Run the unit tests"), QStringLiteral("Run the unit tests")},
        {"markup is text", QStringLiteral("<b>Run</b><!--\nrm -rf ~"), QStringLiteral("<b>Run</b><!--\nrm -rf ~")},
        {"tab and line feed stay", QStringLiteral("a\tb\nc"), QStringLiteral("a\tb\nc")},
        {"CR LF is a line break", QStringLiteral("a\r\nb"), QStringLiteral("a\nb")},
        {"a lone CR shows", QStringLiteral("done\rrm -rf ~"), QStringLiteral("done\u240Drm -rf ~")},
        {"ESC and BEL show", QStringLiteral("\x1b[31mred\x07"), QStringLiteral("\u241B[31mred\u2407")},
        {"NUL and DEL show", QString(QChar(0)) + QStringLiteral("x\x7f"), QStringLiteral("\u2400x\u2421")},
        {"C1 controls show", QStringLiteral("a\u0085b\u009Bc"), QStringLiteral("a\uFFFDb\uFFFDc")},
        {"overrides go", QStringLiteral("invoice\u202Egpj.exe"), QStringLiteral("invoicegpj.exe")},
        {"embeddings and isolates go", QStringLiteral("\u202Aa\u202Cb\u2066c\u2069\u2067d\u2068"),
         QStringLiteral("abcd")},
        {"other text stays", QStringLiteral("Größe 😀 \u200F\u05D0"), QStringLiteral("Größe 😀 \u200F\u05D0")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(shownText(c.in).toStdString(), c.out.toStdString());
        EXPECT_EQ(shownText(c.in.toStdString()).toStdString(), c.out.toStdString());
    }
}

TEST(ShownText, ButtonsAndToolTipsInterpretNothing)
{
    EXPECT_EQ(shownButtonText(std::string("Fix A&B\x1b")).toStdString(), "Fix A&&B\u241B");
    EXPECT_EQ(shownToolTip(QStringLiteral("Plain\ttext")).toStdString(), "Plain\ttext");
    EXPECT_EQ(shownToolTip(QStringLiteral("<b>Run</b> &\n  rm")).toStdString(),
              "<p style=\"white-space:pre-wrap\">&lt;b&gt;Run&lt;/b&gt; &amp;\n  rm</p>");
}
