#include "service/ServiceFailure.h"
#include "tests/ui/task/details/DetailsTestSupport.h"
#include "ui/task/details/logic/RequestDraft.h"
#include "ui/task/details/logic/RevisionRequests.h"
#include "ui/theme/core/DateText.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <zlib.h>

#include <gtest/gtest.h>

namespace DateText = quillmere::theme::DateText;

using namespace quillmere;
using namespace quillmere::task::details;
namespace RR = quillmere::task::details::RevisionRequests;

namespace {

TEST(RevisionRequests, ThreeConditionsDecideHowARequestTravels)
{
    const struct
    {
        bool assigned;
        WorkStatus status;
        std::optional<bool> ready;
        RR::Delivery expected;
    } cases[] = {
        {true, WorkStatus::working, true, {true, true, true}},
        {true, WorkStatus::working, false, {false, true, false}},
        {true, WorkStatus::working, std::nullopt, {false, true, false}},
        {true, WorkStatus::todo, true, {false, false, true}},
        {false, WorkStatus::working, true, {false, false, false}},
    };
    for (const auto &c : cases) {
        Workspace workspace;
        workspace.agentConnectionReady = c.ready;
        if (c.assigned)
            workspace.agentAssignments = {{"t1", "r1"}};
        WorkItem item = detailstest::sampleTask();
        item.status = c.status;
        EXPECT_EQ(RR::delivery(item, &workspace), c.expected)
            << c.assigned << " " << json::textOf(c.status) << " " << c.ready.value_or(false);
    }
    EXPECT_EQ(RR::delivery(detailstest::sampleTask(), nullptr), RR::Delivery{});
}

TEST(RequestDraft, TheKeyIsRenewedOnEveryEditAndKeptAcrossAFailedSend)
{
    std::vector<bool> reported;
    RequestDraft draft([&](bool dirty) { reported.push_back(dirty); });
    const std::string first = draft.requestKey();
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(QString::fromStdString(first), QString::fromStdString(first).toUpper());

    draft.setText(" ");
    EXPECT_TRUE(draft.hasDraft());
    EXPECT_FALSE(draft.canSend());
    EXPECT_EQ(reported.back(), true);
    draft.setText("Add a retry test");
    const std::string typed = draft.requestKey();
    EXPECT_NE(typed, first);

    auto sent = draft.beginPost("t1", true);
    ASSERT_TRUE(sent);
    EXPECT_FALSE(draft.beginPost("t1", true)) << "a second press while sending sends nothing";
    EXPECT_EQ(sent->input, (json::Value{{"taskId", "t1"},
                                        {"text", "Add a retry test"},
                                        {"images", json::Value::array()},
                                        {"notifyAgent", true},
                                        {"requestKey", typed}}));
    draft.postFailed();
    EXPECT_EQ(reported.back(), true);
    EXPECT_EQ(draft.beginPost("t1", true)->input["requestKey"], typed) << "an unchanged draft repeats its key";
    draft.postFailed();

    // One character typed and deleted gives a new key.
    draft.setText("Add a retry test!");
    draft.setText("Add a retry test");
    EXPECT_NE(draft.beginPost("t1", false)->input["requestKey"], typed);
    draft.postSucceeded();
    EXPECT_FALSE(draft.hasDraft());
    EXPECT_EQ(reported.back(), false);

    // Screenshots: removing one and adding it back renews the key too.
    const DraftImage image = DraftImage::make("a.png", "image/png", "AA==");
    draft.addImages({image});
    const std::string withImage = draft.requestKey();
    EXPECT_TRUE(draft.canSend());
    draft.removeImage(image.id);
    draft.addImages({image});
    EXPECT_NE(draft.requestKey(), withImage);
    draft.close();
    EXPECT_FALSE(draft.hasDraft());
    EXPECT_EQ(reported.back(), false);
}

TEST(RevisionRequests, CardTexts)
{
    WorkComment comment;
    EXPECT_EQ(RR::author(comment), "You");
    comment.agent = Agent::codex;
    EXPECT_EQ(RR::author(comment), "Codex");

    EXPECT_EQ(RR::deliveryLabel("local"), std::nullopt);
    EXPECT_EQ(RR::deliveryLabel("needs-review"), QStringLiteral("Needs Review"));
    EXPECT_EQ(RR::deliveryLabel("pending"), QStringLiteral("Pending"));
    EXPECT_EQ(RR::deliveryLabel("sent-to-agent"), QStringLiteral("Sent To Agent"));

    EXPECT_EQ(RR::cardDate("2025-01-05T10:04:05Z"), QStringLiteral("2025-01-05T10:04:05Z"));
    EXPECT_EQ(RR::cardDate("yesterday"), QStringLiteral("yesterday"));
    EXPECT_EQ(RR::cardDate("2025-01-05T10:04:05.123Z"),
              DateText::dateAndTime(QDateTime(QDate(2025, 1, 5), QTime(10, 4, 5, 123), Qt::UTC)));

    std::vector<WorkComment> all(3);
    all[0].source = "user";
    all[1].source = "agent";
    all[2].source = "user";
    all[2].id = "c3";
    EXPECT_EQ(RR::ownRequests(all).size(), 2u);
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A JPEG whose EXIF orientation says "turn 90° clockwise to view".
QByteArray rotatedJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray jpeg = encoded(image, "JPEG");
    const QByteArray tiff = QByteArray::fromHex("4d4d002a00000008" // big-endian TIFF, first IFD at 8
                                                "0001"             // one entry
                                                "011200030000000100060000" // Orientation = 6
                                                "00000000");       // no next IFD
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(app1.size()) + 2;
    QByteArray segment = QByteArray::fromHex("ffe1");
    segment.append(char(length >> 8));
    segment.append(char(length & 0xff));
    segment.append(app1);
    return jpeg.insert(2, segment);
}

// A true-colour PNG of one colour, as large as asked, made without holding
// its pixels: each row is the same deflate block, flushed so that it stands
// alone, and the block is written once per row.
QByteArray plainPng(quint32 width, quint32 height)
{
    const auto bigEndian = [](quint32 value) {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = char(value >> (24 - 8 * i));
        return bytes;
    };
    const auto chunk = [&](const char *type, const QByteArray &data) {
        const QByteArray typed = QByteArray(type) + data;
        return bigEndian(quint32(data.size())) + typed
               + bigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()))));
    };
    QByteArray row(int(1 + 3 * width), char(0xE0));
    row[0] = 0; // no filter
    z_stream deflater{};
    EXPECT_EQ(deflateInit2(&deflater, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray block(int(deflateBound(&deflater, uLong(row.size())) + 16), '\0');
    deflater.next_in = reinterpret_cast<Bytef *>(row.data());
    deflater.avail_in = uInt(row.size());
    deflater.next_out = reinterpret_cast<Bytef *>(block.data());
    deflater.avail_out = uInt(block.size());
    EXPECT_EQ(deflate(&deflater, Z_FULL_FLUSH), Z_OK);
    block.truncate(int(deflater.total_out));
    deflateEnd(&deflater);
    const uLong rowSum = adler32(1, reinterpret_cast<const Bytef *>(row.constData()), uInt(row.size()));
    uLong sum = 1;
    QByteArray stream = QByteArray::fromHex("7801");
    stream.reserve(int(block.size() * height + 16));
    for (quint32 y = 0; y < height; ++y) {
        stream += block;
        sum = adler32_combine(sum, rowSum, z_off_t(row.size()));
    }
    stream += QByteArray::fromHex("010000ffff"); // the last block: stored and empty
    stream += bigEndian(quint32(sum));
    const QByteArray header = bigEndian(width) + bigEndian(height) + QByteArray::fromHex("0802000000");
    return QByteArray::fromHex("89504e470d0a1a0a") + chunk("IHDR", header) + chunk("IDAT", stream)
           + chunk("IEND", {});
}

// A bitmap's header alone: a reader learns the size but cannot scale while
// it decodes, so it would need the whole picture in memory.
QByteArray bitmapHeader(qint32 width, qint32 height)
{
    QByteArray bytes(54, '\0');
    const auto put = [&](int at, quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + i] = char(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, 54 + quint32(width) * quint32(height) * 3, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, quint32(width), 4);
    put(22, quint32(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    return bytes;
}

// A picture over 67 megapixels is scaled while it is decoded; only one that
// cannot be decoded within the memory bound is refused.
TEST(RevisionRequests, PrepareImageDecodesAHugePictureScaled)
{
    const DraftImage huge = RR::prepareImage(plainPng(10'000, 8'000), "wall.png");
    const QImage shown = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(huge.data)));
    EXPECT_EQ(shown.size(), QSize(5000, 4000));
    EXPECT_EQ(shown.pixelColor(2500, 2000), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(huge.name, "wall.png");
    try {
        RR::prepareImage(bitmapHeader(10'000, 8'000), "wall.bmp");
        ADD_FAILURE() << "accepted";
    } catch (const ServiceFailure &failure) {
        EXPECT_EQ(failure.message, RR::kTooLarge);
    }
}

TEST(RevisionRequests, PrepareImageScalesTurnsAndReencodes)
{
    const auto size = [](const DraftImage &image) {
        return QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(image.data))).size();
    };
    QImage wide(8000, 4000, QImage::Format_RGB32);
    wide.fill(Qt::white);
    const DraftImage big = RR::prepareImage(encoded(wide, "PNG"), "shot.webp");
    EXPECT_EQ(size(big), QSize(5000, 2500));
    EXPECT_EQ(big.name, "shot.png");
    EXPECT_EQ(big.mimeType, "image/png");

    QImage small(1200, 800, QImage::Format_RGB32);
    small.fill(Qt::blue);
    EXPECT_EQ(size(RR::prepareImage(encoded(small, "PNG"), "a")), QSize(1200, 800));

    EXPECT_EQ(size(RR::prepareImage(rotatedJpeg(40, 20), "photo.jpg")), QSize(20, 40)) << "arrives upright";

    // PNG above the bound switches to JPEG; a JPEG above it too is refused.
    QImage noise(300, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y) % 253, (x + 3 * y) % 255));
    const QByteArray noisy = encoded(noise, "PNG");
    const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(RR::prepareImage(noisy, "n.png").data));
    const DraftImage atBound = RR::prepareImage(noisy, "n.png", png.size());
    EXPECT_EQ(atBound.mimeType, "image/png");
    const DraftImage jpeg = RR::prepareImage(noisy, "n.png", png.size() - 1);
    EXPECT_EQ(jpeg.mimeType, "image/jpeg");
    EXPECT_EQ(jpeg.name, "n.jpg");
    const auto tooLarge = [&] { RR::prepareImage(noisy, "n.png", 100); };
    EXPECT_THROW(tooLarge(), ServiceFailure);

    const std::string longName = std::string(200, 'x') + ".png";
    EXPECT_EQ(RR::prepareImage(encoded(small, "PNG"), longName).name, std::string(190, 'x') + ".png");

    for (const QByteArray &bad : {QByteArray("not an image"), QByteArray()}) {
        try {
            RR::prepareImage(bad, "fake.png");
            ADD_FAILURE() << "accepted";
        } catch (const ServiceFailure &failure) {
            EXPECT_EQ(failure.code, "IMAGE");
            EXPECT_EQ(failure.message, RR::kChooseImage);
        }
    }
}

} // namespace
