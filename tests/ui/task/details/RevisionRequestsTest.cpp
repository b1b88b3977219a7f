#include "service/ServiceFailure.h"
#include "tests/ui/task/details/DetailsTestSupport.h"
#include "ui/task/details/logic/RequestDraft.h"
#include "ui/task/details/logic/RevisionRequests.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::details;
namespace RR = quillmere::details::RevisionRequests;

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
    const QString formatted = RR::cardDate("2025-01-05T10:04:05.123Z");
    EXPECT_NE(formatted, QStringLiteral("2025-01-05T10:04:05.123Z"));
    EXPECT_FALSE(formatted.isEmpty());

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
