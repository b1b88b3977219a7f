#include "tests/ui/task/TaskTestSupport.h"
#include "ui/task/video/TaskVideoPreview.h"

#include <QLabel>
#include <QMediaPlayer>
#include <QMediaFormat>
#include <QPushButton>

#include <gtest/gtest.h>

using quillmere::task::TaskVideoPreview;

using namespace quillmere::task;

namespace {

QUrl fixture(const char *name)
{
    return QUrl::fromLocalFile(QStringLiteral(QUILLMERE_VIDEO_FIXTURES "/") + QString::fromLatin1(name));
}

// The media backend needs GStreamer and its plugins; without them the player
// cannot load anything, which is no fault of the view.
bool backendMissing()
{
    return QMediaFormat().supportedFileFormats(QMediaFormat::Decode).isEmpty();
}

} // namespace

TEST(TaskVideoPreview, RefusesWhatItMustNotPlay)
{
    for (const QUrl &url : {QUrl(QStringLiteral("https://example.com/clip.mp4")), fixture("missing.mp4"),
                            QUrl::fromLocalFile(QStringLiteral(QUILLMERE_VIDEO_FIXTURES "/clip.mkv"))}) {
        TaskVideoPreview preview(url, Qt::gray);
        preview.show();
        EXPECT_EQ(preview.state(), TaskVideoPreview::State::failed) << url.toString().toStdString();
        EXPECT_FALSE(preview.player()) << "nothing is loaded";
    }
    EXPECT_TRUE(TaskVideoPreview::acceptsFile(QUrl::fromLocalFile(QStringLiteral("/tmp/a.MOV"))));
}

TEST(TaskVideoPreview, LoadsPlaysAndRestartsAtTheEnd)
{
    if (backendMissing())
        GTEST_SKIP() << "Qt Multimedia has no decoding backend here (install the GStreamer plugins)";
    TaskVideoPreview preview(fixture("clip.mov"), Qt::gray);
    preview.resize(480, 360);
    EXPECT_EQ(preview.state(), TaskVideoPreview::State::loading);
    preview.show();
    ASSERT_TRUE(tasktest::waitUntil([&] { return preview.state() != TaskVideoPreview::State::loading; }, 15000));
    ASSERT_EQ(preview.state(), TaskVideoPreview::State::ready);
    EXPECT_NEAR(preview.duration(), 2.0, 0.2);
    EXPECT_EQ(preview.timeText(), QStringLiteral("0:00 / 0:02"));
    auto *button = preview.findChild<QPushButton *>(QStringLiteral("taskVideoPlayPause"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Play"));
    preview.player()->setPosition(static_cast<qint64>(preview.duration() * 1000) - 20);
    tasktest::waitUntil([&] { return preview.player()->position() > 1900; });
    button->click();
    EXPECT_TRUE(preview.started());
    EXPECT_EQ(button->text(), QStringLiteral("Pause"));
    EXPECT_LT(preview.player()->position(), 500) << "Play near the end starts again";
    preview.hide();
    EXPECT_FALSE(preview.playing());
    EXPECT_EQ(button->text(), QStringLiteral("Play"));

    TaskVideoPreview sound(fixture("audio-only.mp4"), Qt::gray);
    sound.show();
    ASSERT_TRUE(tasktest::waitUntil([&] { return sound.state() != TaskVideoPreview::State::loading; }, 15000));
    EXPECT_EQ(sound.state(), TaskVideoPreview::State::failed) << "a movie without a picture";
}
