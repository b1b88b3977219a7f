#include "ui/theme/AgentThinkingText.h"

#include "ui/theme/Motion.h"

#include <QImage>

#include <gtest/gtest.h>

using quillmere::theme::AgentThinkingText;
using quillmere::theme::applyReduceMotion;

namespace {

int brightPixels(QWidget &widget)
{
    const QImage image = widget.grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 60 && qAlpha(image.pixel(x, y)) > 200)
                ++count;
    return count;
}

} // namespace

TEST(AgentThinkingText, RedrawsAtFrameRateOnlyDuringTheSweep)
{
    double now = 3000.2;
    AgentThinkingText text(QStringLiteral("Working on the plan"));
    text.setClock([&now] { return now; });
    text.show();
    ASSERT_TRUE(text.nextRedraw());
    EXPECT_NEAR(*text.nextRedraw(), 3000.2 + 1.0 / 30, 1e-9);

    now = 3002.0;
    text.setClock([&now] { return now; });
    EXPECT_DOUBLE_EQ(*text.nextRedraw(), 3003.0);

    // The setting reaches the text from the window it sits in.
    QWidget window;
    text.setParent(&window);
    window.show();
    text.show();
    applyReduceMotion(&window, true);
    EXPECT_EQ(text.nextRedraw(), std::nullopt);
    applyReduceMotion(&window, false);
    EXPECT_TRUE(text.nextRedraw());
    text.hide();
    text.setParent(nullptr);
    EXPECT_EQ(text.nextRedraw(), std::nullopt);
}

TEST(AgentThinkingText, TheGleamShowsTheBrightTextOnlyMidSweep)
{
    double now = 3000.0;
    AgentThinkingText text(QStringLiteral("Thinking through the change"));
    text.setClock([&now] { return now; });
    text.resize(text.sizeHint());
    // Light palette: the bright text is near-black, the dim text grey.
    const int between = brightPixels(text);
    now = 3000.65;
    const int mid = brightPixels(text);
    EXPECT_EQ(between, 0);
    EXPECT_GT(mid, 0);
    applyReduceMotion(&text, true);
    EXPECT_EQ(brightPixels(text), 0);
}
