// What the build stages for the desktop: the entry names the icon, and the
// icon is in the hicolor theme as SVG and at each PNG size.
#include <QFile>
#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

TEST(Packaging, TheDesktopEntryNamesTheIconTheThemeHolds)
{
    QFile entry(QStringLiteral(QUILLMERE_BUILD_DIR "/packaging/quillmere.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Icon=quillmere")));

    const QString theme = QStringLiteral(QUILLMERE_STAGE_DIR "/share/icons/hicolor");
    EXPECT_TRUE(QFile::exists(theme + QStringLiteral("/scalable/apps/quillmere.svg")));
    for (const QString &side : QStringLiteral(QUILLMERE_ICON_SIDES).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        SCOPED_TRACE(side.toStdString());
        const QImage png(theme + QStringLiteral("/%1x%1/apps/quillmere.png").arg(side));
        ASSERT_FALSE(png.isNull());
        EXPECT_EQ(png.size(), QSize(side.toInt(), side.toInt()));
        EXPECT_TRUE(png.hasAlphaChannel());
        EXPECT_EQ(qAlpha(png.pixel(0, 0)), 0) << "a transparent corner around the rounded face";
        EXPECT_EQ(qAlpha(png.pixel(png.width() / 2, png.height() / 2)), 255);
    }
}
