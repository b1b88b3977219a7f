#include "ui/theme/Icons.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace icons = quillmere::theme::icons;

namespace {

bool hasInk(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

} // namespace

TEST(Icons, EverySymbolInTheTableRendersFromItsBundledIcon)
{
    QFile table(QStringLiteral(QUILLMERE_SOURCE_DIR "/ui/theme/SymbolTable.inc"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    int checked = 0;
    while (!table.atEnd()) {
        const QByteArray line = table.readLine();
        if (!line.startsWith("{\""))
            continue;
        const QString symbol = QString::fromLatin1(line.mid(2, line.indexOf('"', 2) - 2));
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_FALSE(icons::lucideName(symbol).isEmpty());
        EXPECT_TRUE(hasInk(icons::symbolPixmap(symbol, 13, Qt::black, 2.0)));
        ++checked;
    }
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(icons::symbolPixmap(QStringLiteral("no.such.symbol"), 13, Qt::black, 1.0).isNull());
}

TEST(Icons, AgentLogosAreTintedTemplates)
{
    for (const auto agent : pairwell::kAllPhoneAgents) {
        const QImage logo = icons::agentLogo(agent, 32, QColor(0x326CE5)).toImage();
        ASSERT_EQ(logo.size(), QSize(32, 32));
        bool tinted = false;
        for (int y = 0; y < 32 && !tinted; ++y)
            for (int x = 0; x < 32 && !tinted; ++x)
                tinted = qAlpha(logo.pixel(x, y)) == 255 && QColor(logo.pixel(x, y)) == QColor(0x326CE5);
        EXPECT_TRUE(tinted) << pairwell::json::textOf(agent);
    }
}
