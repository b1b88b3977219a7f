#include "tests/support/Wait.h"
#include "ui/task/details/logic/CsvTable.h"
#include "ui/task/details/preview/AttachmentPreview.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCryptographicHash>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using namespace quillmere::task::details;
using Rows = std::vector<std::vector<std::string>>;

namespace {

TEST(CsvTable, ReadsTheBytesAsTheFileShowsThem)
{
    std::string thirteen = "a";
    for (int i = 1; i < 13; ++i)
        thirteen += ",x";
    std::string twelve = "a";
    for (int i = 1; i < 12; ++i)
        twelve += ",x";
    std::string thirty;
    for (int i = 0; i < 30; ++i)
        thirty += "a,b\n";
    std::string exactly24;
    for (int i = 0; i < 24; ++i)
        exactly24 += "a,b\n";
    const struct
    {
        const char *why;
        std::string text;
        char separator;
        bool clipped;
        std::optional<CsvTable> expected;
    } cases[] = {
        {"two lines", "a,b\nc,d", ',', false, CsvTable{Rows{{"a", "b"}, {"c", "d"}}, false}},
        {"a final line end adds no row", "a,b\nc,d\n", ',', false, CsvTable{Rows{{"a", "b"}, {"c", "d"}}, false}},
        {"an empty line is one empty field", "a,b\n\nc,d", ',', false,
         CsvTable{Rows{{"a", "b"}, {""}, {"c", "d"}}, false}},
        {"CR LF and CR end rows", "a,b\r\nc,d\re,f", ',', false, CsvTable{Rows{{"a", "b"}, {"c", "d"}, {"e", "f"}}, false}},
        {"a quoted comma stays", "\"x,y\",z", ',', false, CsvTable{Rows{{"x,y", "z"}}, false}},
        {"doubled quotes", "\"say \"\"hi\"\"\",z", ',', false, CsvTable{Rows{{"say \"hi\"", "z"}}, false}},
        {"quoted line ends stay", "\"a\nb\",c", ',', false, CsvTable{Rows{{"a\nb", "c"}}, false}},
        {"spaces are kept", " a , b ", ',', false, CsvTable{Rows{{" a ", " b "}}, false}},
        {"a quote inside a field", "a\"b,c", ',', false, std::nullopt},
        {"a letter after a closing quote", "\"a\"b,c", ',', false, std::nullopt},
        {"an open quote at the end", "a,\"b", ',', false, std::nullopt},
        {"thirteen fields", thirteen, ',', false, std::nullopt},
        {"twelve fields", twelve, ',', false, CsvTable{Rows{std::vector<std::string>{"a", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x"}}, false}},
        {"a first row of one field", "a\nb,c", ',', false, std::nullopt},
        {"later rows may be short", "a,b\nc\nd", ',', false, CsvTable{Rows{{"a", "b"}, {"c"}, {"d"}}, false}},
        {"24 of 30 rows", thirty, ',', false, CsvTable{Rows(24, {"a", "b"}), true}},
        {"exactly 24 rows", exactly24, ',', false, CsvTable{Rows(24, {"a", "b"}), false}},
        {"a clipped text drops its cut row", "a,b\nc,\"d", ',', true, CsvTable{Rows{{"a", "b"}}, true}},
        {"tabs separate a TSV", "a\tb,c", '\t', false, CsvTable{Rows{{"a", "b,c"}}, false}},
        {"a tab inside quotes stays", "\"a\tb\"\tc", '\t', false, CsvTable{Rows{{"a\tb", "c"}}, false}},
        {"empty", "", ',', false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(csvTable(c.text, c.separator, c.clipped), c.expected);
    }
}

pairwell::TaskFile record(const QByteArray &bytes, std::string name, std::string type)
{
    return pairwell::TaskFile{
        .id = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427",
        .taskId = "t1",
        .name = std::move(name),
        .contentType = std::move(type),
        .byteCount = bytes.size(),
        .sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString(),
        .createdAt = "2026-01-01T00:00:00Z",
    };
}

template <class T> bool is(const AttachmentPreview::Content &content)
{
    return std::holds_alternative<T>(content);
}

QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

QByteArray pdf(int pages, QPageLayout::Orientation orientation, bool rotate)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF()));
        QPainter painter(&writer);
        for (int i = 1; i < pages; ++i)
            writer.newPage();
    }
    if (rotate) // the page dictionary gains a quarter turn; the reader repairs the offsets
        bytes.replace("/Type /Page\n", "/Type /Page\n/Rotate 90\n");
    return bytes;
}

TEST(AttachmentPreview, TheKindFollowsTheTypeAndTheBytes)
{
    const QByteArray jpeg = png(QSize(3000, 1500));
    const struct
    {
        const char *why;
        pairwell::TaskFile file;
        QByteArray bytes;
        int kind; // the variant's index
    } cases[] = {
        {"video in capitals", record("x", "a.mp4", "VIDEO/MP4"), "x", 4},
        {"an image by its bytes, whatever it claims", record(jpeg, "a.png", "image/png"), jpeg, 0},
        {"an icon file is no preview", record("\0\0\1\0", "a.ico", "image/x-icon"), QByteArray("\0\0\1\0", 4), 5},
        {"SVG is never an image", record("<svg/>", "a.svg", "image/svg+xml"), "<svg/>", 5},
        {"source code by its extension", record("int x;", "main.cpp", "application/octet-stream"), "int x;", 3},
        {"JSON as stored", record("{\"a\":1}", "a.json", "application/json"), "{\"a\":1}", 3},
        {"a NUL byte", record(QByteArray("a\0b", 3), "a.txt", "text/plain"), QByteArray("a\0b", 3), 5},
        {"invalid UTF-8", record("\xff", "a.txt", "text/plain"), "\xff", 5},
        {"a table", record("a,b\nc,d", "a.csv", "text/csv"), "a,b\nc,d", 2},
        {"a CSV with a parameter is text", record("a,b", "a.csv", "text/csv; charset=utf-8"), "a,b", 3},
        {"a CSV that is no table is text", record("a\nb", "a.csv", "text/csv"), "a\nb", 3},
        {"binary data", record("x", "a.bin", "application/octet-stream"), "x", 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(int(AttachmentPreview::render(c.file, c.bytes).index()), c.kind);
    }
    const auto image = std::get<AttachmentPreview::Image>(AttachmentPreview::render(record(jpeg, "a", "image/jpeg"), jpeg));
    EXPECT_EQ(image.image.size(), QSize(1400, 700));
    // What the sheet shows is fitted to its frame before it reaches the GUI thread.
    EXPECT_EQ(image.shown.deviceIndependentSize(), QSizeF(600, 300));
    EXPECT_EQ(image.shown.devicePixelRatio(), AttachmentPreview::kShownScale);

    const auto empty = std::get<AttachmentPreview::Text>(AttachmentPreview::render(record("", "a.txt", "text/plain"), ""));
    EXPECT_TRUE(empty.text.isEmpty());
    EXPECT_FALSE(empty.clipped);
}

TEST(AttachmentPreview, TextIsClippedAtItsLimitThroughACharacter)
{
    const QByteArray exact(AttachmentPreview::kTextLimit, 'a');
    const auto whole = std::get<AttachmentPreview::Text>(AttachmentPreview::text(record(exact, "a.txt", "text/plain"), exact));
    EXPECT_FALSE(whole.clipped);
    // "é" is two bytes: the limit cuts it in half.
    const QByteArray cut = QByteArray(AttachmentPreview::kTextLimit - 1, 'a') + "\xC3\xA9";
    const auto clipped = std::get<AttachmentPreview::Text>(AttachmentPreview::text(record(cut, "a.txt", "text/plain"), cut));
    EXPECT_TRUE(clipped.clipped);
    EXPECT_EQ(clipped.text.right(1), QString(QChar(0xFFFD)));
    EXPECT_EQ(clipped.text.size(), AttachmentPreview::kTextLimit);
}

TEST(AttachmentPreview, APdfShowsItsFirstPageTurnedAsTheFileSays)
{
    const auto portrait = std::get<AttachmentPreview::Document>(AttachmentPreview::pdf(pdf(1, QPageLayout::Portrait, false)));
    EXPECT_EQ(portrait.pages, 1);
    EXPECT_EQ(portrait.page.height(), AttachmentPreview::kSide);
    EXPECT_LT(portrait.page.width(), portrait.page.height());
    EXPECT_EQ(portrait.page.pixelColor(5, 5), QColor(Qt::white));

    const auto turned = std::get<AttachmentPreview::Document>(AttachmentPreview::pdf(pdf(2, QPageLayout::Portrait, true)));
    EXPECT_EQ(turned.pages, 2);
    EXPECT_EQ(turned.page.width(), AttachmentPreview::kSide);
    EXPECT_EQ(turned.page.height(), portrait.page.width()) << "a quarter turn swaps the sides";
    EXPECT_EQ(portrait.shown.deviceIndependentSize().height(), AttachmentPreview::kShownFrame.height());
    EXPECT_LE(turned.shown.deviceIndependentSize().width(), AttachmentPreview::kShownFrame.width());

    EXPECT_TRUE(is<AttachmentPreview::Unavailable>(AttachmentPreview::pdf("%PDF-1.4 broken")));
}

TEST(AttachmentPreview, LoadVerifiesAndWritesAPrivateCopy)
{
    QTemporaryDir dir;
    const QByteArray bytes = "hello";
    pairwell::TaskFile file = record(bytes, "note.txt", "text/plain");
    std::optional<AttachmentPreview> preview;
    std::exception_ptr error;
    const auto run = [&](pairwell::TaskFile f, QByteArray b) {
        error = quillmere::test::run(AttachmentPreview::load(std::move(f), std::move(b), dir.path().toStdString()),
                                     preview);
    };
    run(file, bytes);
    ASSERT_TRUE(preview) << "loaded";
    const auto perms = std::filesystem::status(preview->url).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(is<AttachmentPreview::Text>(preview->content));

    preview.reset();
    run(file, "hellO");
    EXPECT_FALSE(preview);
    EXPECT_TRUE(error) << "bytes that differ from the record are refused";
}

TEST(AttachmentPreview, ColumnWidths)
{
    const Rows rows{{std::string(50, 'x'), "12345", std::string(20, 'y')}, {"a"}, {}};
    EXPECT_EQ(tableColumnWidths(rows), (std::vector<int>{278, 82, 152}));
    EXPECT_TRUE(tableColumnWidths(Rows{{}, {}}).empty());
    EXPECT_EQ(tableColumnWidths(Rows{{"a", "b", "c"}, {"a", "b", "c", "d", "e"}, {"a", "b"}}).size(), 5u);
}

} // namespace
