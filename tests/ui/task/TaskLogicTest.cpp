#include "tests/support/TestEnvironment.h"
#include "tests/ui/task/TaskTestSupport.h"
#include "ui/task/logic/ChartScale.h"
#include "ui/task/logic/TaskFileImport.h"
#include "ui/task/logic/VideoClock.h"

#include <QDir>

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <variant>

using quillmere::task::ChartScale;

using namespace quillmere;

TEST(VideoClock, MinutesAndTwoDigitSeconds)
{
    const struct
    {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "0:00"},
        {-0.0, "0:00"},
        {65.4, "1:05"},
        {3'725, "62:05"},
        {59.999, "0:59"},
        {-1, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {9223372036854775808.0, "0:00"},
        {9223372036854774784.0, "153722867280912913:04"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(task::videoClock(c.seconds), c.text) << c.seconds;
}

TEST(ChartScale, ZeroSitsWhereTheValuesPutIt)
{
    const std::vector<double> positive{3, 1, 2};
    const auto scale = task::ChartScale::of(positive);
    EXPECT_EQ(scale.range, 3);
    EXPECT_EQ(scale.origin, 0);
    EXPECT_EQ(scale.bar(3, 300).width, 300);
    const std::vector<double> mixed{-2, 2};
    const auto split = task::ChartScale::of(mixed);
    EXPECT_EQ(split.range, 4);
    EXPECT_EQ(split.origin, 0.5);
    EXPECT_EQ(split.bar(-2, 200).x, 0);
    EXPECT_EQ(split.bar(-2, 200).width, 100);
    EXPECT_EQ(split.bar(2, 200).x, 100);
    const std::vector<double> zeros{0, 0};
    const auto flat = task::ChartScale::of(zeros);
    EXPECT_EQ(flat.range, 1);
    EXPECT_EQ(flat.bar(0, 200).width, 0);
    const std::vector<double> negative{-5, -1};
    EXPECT_EQ(task::ChartScale::of(negative).zeroLine(100), 99) << "zero at the right edge stays inside";
}

TEST(TaskFileImport, ClassifiesByNameBeforeReading)
{
    const std::filesystem::path folder = (quillmere::test::sandboxHome() + QStringLiteral("/imports")).toStdString();
    std::filesystem::create_directories(folder);
    const auto make = [&](const std::string &name, std::size_t size) {
        const auto path = folder / name;
        std::ofstream(path).close();
        std::filesystem::resize_file(path, size);
        return path;
    };
    using C = pairwell::TaskFileError::Code;
    const struct
    {
        std::filesystem::path path;
        bool allowVideo;
        std::variant<const char *, C> expected;
    } cases[] = {
        {make("exact.txt", pairwell::TaskFilePayload::maxBytes), false, "text/plain"},
        {make("over.txt", pairwell::TaskFilePayload::maxBytes + 1), false, C::tooLarge},
        {make("stream.ts", 4), false, "not a video"}, // shared-mime-info reads .ts as Qt Linguist text
        {make("clip.MP4", 4), true, "video/mp4"},
        {make("clip.mkv", 4), true, C::unsupportedVideo},
        {make("clip.mkv", 4), false, C::video},
        {make("huge.mov", pairwell::TaskFilePayload::maxBytes + 1), false, C::video},
        {make("film.webm", 4), true, C::unsupportedVideo},
        {make("blob.qqqzz", 4), false, "application/octet-stream"},
        {folder, false, C::regularFile},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        const auto outcome = tasktest::run(task::importTaskFile(c.path, c.allowVideo));
        if (const auto *type = std::get_if<const char *>(&c.expected)) {
            ASSERT_TRUE(outcome.value);
            if (std::string_view(*type) == "not a video")
                EXPECT_FALSE(outcome.value->isVideo()) << outcome.value->contentType;
            else
                EXPECT_EQ(outcome.value->contentType, *type);
            EXPECT_EQ(outcome.value->name, c.path.filename().string());
        } else {
            const auto error = tasktest::errorAs<pairwell::TaskFileError>(outcome.error);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), std::get<C>(c.expected));
        }
    }
    EXPECT_TRUE(tasktest::errorAs<std::filesystem::filesystem_error>(
        tasktest::run(task::importTaskFile(folder / "missing.txt", false)).error));
    EXPECT_EQ(task::taskFilesCacheFolder().filename(), "TaskFiles");
    EXPECT_EQ(task::taskFilesCacheFolder().parent_path().filename(), "Quillmere");
}

TEST(TaskFileImport, SizesInDecimalUnits)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(task::fileSizeLabel(999), "999 bytes");
    EXPECT_EQ(task::fileSizeLabel(12'345), "12.3 kB");
    EXPECT_EQ(task::fileSizeLabel(10'485'760), "10.5 MB");
}
