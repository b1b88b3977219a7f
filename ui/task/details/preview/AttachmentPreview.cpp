#include "ui/task/details/preview/AttachmentPreview.h"

#include "pairwell/crypto/Crypto.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace quillmere::task::details {

namespace {

constexpr int kAllocationLimitMegabytes = 256;

bool isSourceCode(const std::string &name)
{
    const QString file = QString::fromStdString(name);
    if (!file.contains(QLatin1Char('.')))
        return false;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension);
    // Program text: the text/x-… source types and the script types.
    static const std::set<QString> scripts{
        QStringLiteral("application/x-shellscript"), QStringLiteral("application/javascript"),
        QStringLiteral("application/x-php"),         QStringLiteral("application/x-perl"),
        QStringLiteral("application/x-ruby"),        QStringLiteral("application/sql"),
        QStringLiteral("application/x-yaml"),        QStringLiteral("application/toml")};
    return type.name().startsWith(QStringLiteral("text/x-")) || scripts.contains(type.name());
}

int graphemes(const QString &text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (count < limit && finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

AttachmentPreview::Content AttachmentPreview::render(const pairwell::TaskFile &file, const QByteArray &bytes)
{
    const std::string type = QString::fromStdString(file.contentType).toLower().toStdString();
    if (type.starts_with("video/"))
        return Video{};
    if (type == "application/pdf")
        return pdf(bytes);
    if (type.starts_with("image/") && type != "image/svg+xml")
        return thumbnail(bytes);
    const bool textual = type.starts_with("text/") || type == "application/json" || isSourceCode(file.name);
    if (!textual)
        return Unavailable{};
    Content shown = text(file, bytes);
    const auto *plain = std::get_if<Text>(&shown);
    if (!plain)
        return shown;
    const char separator = type == "text/csv" ? ',' : type == "text/tab-separated-values" ? '\t' : '\0';
    if (separator) {
        const QByteArray utf8 = plain->text.toUtf8();
        if (auto table = csvTable(std::string_view(utf8.constData(), size_t(utf8.size())), separator, plain->clipped))
            return *table;
    }
    return shown;
}

AttachmentPreview::Content AttachmentPreview::text(const pairwell::TaskFile &, const QByteArray &bytes)
{
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString whole = strict.decode(bytes);
    if (strict.hasError() || bytes.contains('\0'))
        return Unavailable{};
    const bool clipped = bytes.size() > kTextLimit;
    // A character cut at the limit becomes one replacement character.
    return Text{.text = clipped ? QString::fromUtf8(bytes.left(kTextLimit)) : whole, .clipped = clipped};
}

AttachmentPreview::Content AttachmentPreview::thumbnail(const QByteArray &bytes)
{
    static const std::set<QByteArray> formats{"png", "jpeg", "jpg", "tiff", "tif", "gif", "bmp", "heic", "heif", "webp"};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMegabytes);
    if (!formats.contains(reader.format().toLower()))
        return Unavailable{};
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kSide || size.height() > kSide))
        reader.setScaledSize(size.scaled(kSide, kSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return Unavailable{};
    QImage shown = fittedToSheet(image);
    return Image{.image = std::move(image), .shown = std::move(shown)};
}

AttachmentPreview::Content AttachmentPreview::pdf(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1)
        return Unavailable{}; // a locked document included
    // The page's size as drawn: its rotation already turns it.
    const QSizeF drawn = document.pagePointSize(0);
    const qreal longer = std::max(drawn.width(), drawn.height());
    if (!std::isfinite(longer) || longer <= 0 || drawn.width() <= 0 || drawn.height() <= 0)
        return Unavailable{};
    const QSize bitmap(std::max(1, int(std::lround(drawn.width() / longer * kSide))),
                       std::max(1, int(std::lround(drawn.height() / longer * kSide))));
    const QImage rendered = document.render(0, bitmap);
    if (rendered.isNull())
        return Unavailable{};
    QImage page(bitmap, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(QPoint(0, 0), rendered);
    painter.end();
    QImage shown = fittedToSheet(page);
    return Document{.page = std::move(page), .pages = document.pageCount(), .shown = std::move(shown)};
}

QImage AttachmentPreview::fittedToSheet(const QImage &picture)
{
    if (picture.isNull())
        return {};
    const QSize frame = kShownFrame * kShownScale;
    QImage shown = picture.scaled(frame, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The format the screen takes without a conversion on the GUI thread.
    shown = shown.convertToFormat(shown.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
    shown.setDevicePixelRatio(kShownScale);
    return shown;
}

QCoro::Task<AttachmentPreview> AttachmentPreview::load(pairwell::TaskFile file, QByteArray bytes,
                                                      std::filesystem::path folder)
{
    struct Outcome
    {
        std::optional<AttachmentPreview> preview;
        std::exception_ptr error;
    };
    // Bound first: see "g++ 12 and coroutines" in docs/architecture.md.
    QFuture<Outcome> work = QtConcurrent::run([file, bytes, folder]() -> Outcome {
        // The file is verified with OpenSSL on a pool thread.
        struct ThreadState
        {
            ~ThreadState() { pairwell::crypto::releaseThreadState(); }
        } releaseOnReturn;
        try {
            const auto data = pairwell::ByteSpan(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                                 std::size_t(bytes.size()));
            std::filesystem::path url = file.preview(data, folder);
            // Never executable, whatever the umask.
            std::filesystem::permissions(url, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::replace);
            return {.preview = AttachmentPreview{.file = file, .url = std::move(url), .content = render(file, bytes)},
                    .error = nullptr};
        } catch (...) {
            return {.preview = std::nullopt, .error = std::current_exception()};
        }
    });
    Outcome outcome = co_await work;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.preview);
}

std::vector<int> tableColumnWidths(const std::vector<std::vector<std::string>> &rows)
{
    std::size_t columns = 0;
    for (const auto &row : rows)
        columns = std::max(columns, row.size());
    std::vector<int> widths(columns, 0);
    for (std::size_t i = 0; i < columns; ++i) {
        int longest = 0;
        for (const auto &row : rows)
            if (i < row.size())
                longest = std::max(longest, graphemes(QString::fromStdString(row[i]), 38));
        widths[i] = std::max(82, 7 * longest + 12);
    }
    return widths;
}

} // namespace quillmere::task::details
