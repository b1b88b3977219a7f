#include "ui/task/details/logic/RevisionRequests.h"

#include "pairwell/json/Base64.h"
#include "service/ServiceFailure.h"
#include "ui/theme/core/DateText.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace DateText = quillmere::theme::DateText;

namespace quillmere::task::details::RevisionRequests {

namespace {

// Decoding stops here, so a hostile file is refused instead of filling memory.
// Large pictures are decoded at their scaled size, which the bound counts.
constexpr int kAllocationLimitMegabytes = 256;

[[noreturn]] void refuse(const char *message)
{
    throw ServiceFailure(error_code::image, message, false, std::nullopt);
}

QByteArray encode(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        return {};
    return bytes;
}

// The name without its extension (path rules: the last "." of the last
// component), cut to 190 characters.
QString baseName(const std::string &name)
{
    QString text = QString::fromStdString(name);
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot > slash + 1)
        text.truncate(dot);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (count < kKeptNameLength && finder.toNextBoundary() != -1)
        ++count;
    if (count == kKeptNameLength && finder.position() > 0)
        text.truncate(finder.position());
    return text;
}

} // namespace

Delivery delivery(const WorkItem &item, const Workspace *workspace)
{
    const bool assigned = workspace && workspace->agentAssignments.contains(item.id);
    const bool ready = workspace && workspace->agentConnectionReady.value_or(false);
    const bool working = item.status == WorkStatus::working;
    return {.live = assigned && working && ready, .savedForCheck = assigned && working, .notify = assigned && ready};
}

std::vector<WorkComment> ownRequests(const std::vector<WorkComment> &comments)
{
    std::vector<WorkComment> own;
    for (const WorkComment &comment : comments)
        if (comment.source == "user")
            own.push_back(comment);
    return own;
}

QString author(const WorkComment &comment)
{
    if (!comment.agent)
        return QStringLiteral("You");
    switch (*comment.agent) {
    case Agent::claude:
        return QStringLiteral("Claude");
    case Agent::codex:
        return QStringLiteral("Codex");
    case Agent::gemini:
        return QStringLiteral("Gemini");
    }
    return QStringLiteral("You");
}

QString cardDate(const std::string &createdAt)
{
    static const QRegularExpression withFraction(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d+(Z|[+-]\d{2}:\d{2})$)"));
    if (!withFraction.match(QString::fromStdString(createdAt)).hasMatch())
        return QString::fromStdString(createdAt);
    return DateText::storedTime(createdAt);
}

std::optional<QString> deliveryLabel(const std::string &delivery)
{
    if (delivery == "local")
        return std::nullopt;
    QString text = QString::fromStdString(delivery).replace(QLatin1Char('-'), QLatin1Char(' '));
    bool start = true;
    for (QChar &c : text) {
        c = start ? c.toUpper() : c.toLower();
        start = c == QLatin1Char(' ');
    }
    return text;
}

bool showsRetry(const WorkComment &comment)
{
    return comment.delivery == "needs-review";
}

DraftImage prepareImage(const QByteArray &bytes, const std::string &name, std::int64_t maxEncodedBytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMegabytes);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty())
        refuse(kChooseImage);
    if (size.width() > kMaxSide || size.height() > kMaxSide)
        reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull()) {
        // A reader that cannot scale while decoding needs the whole picture
        // in memory first: over the bound, that is the picture's size.
        const bool overBound =
            qint64(size.width()) * size.height() * 4 > qint64(kAllocationLimitMegabytes) * 1024 * 1024;
        refuse(overBound ? kTooLarge : kChooseImage);
    }

    QByteArray encoded = encode(image, "PNG", -1);
    const char *extension = "png";
    const char *mimeType = "image/png";
    if (encoded.isEmpty() || encoded.size() > maxEncodedBytes) {
        encoded = encode(image.convertToFormat(QImage::Format_RGB32), "JPEG", kJpegQuality);
        if (encoded.isEmpty() || encoded.size() > maxEncodedBytes)
            refuse(kTooLarge);
        extension = "jpg";
        mimeType = "image/jpeg";
    }
    const std::string kept = baseName(name).toStdString() + "." + extension;
    return DraftImage::make(kept, mimeType,
                            pairwell::json::base64Encode(std::string_view(encoded.constData(), size_t(encoded.size()))));
}

} // namespace quillmere::task::details::RevisionRequests
