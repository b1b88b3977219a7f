#include "ui/task/preview/logic/PreviewAddress.h"

namespace quillmere::task {

PreviewOpening openPreviewAddress(const QString &text)
{
    const QString trimmed = text.trimmed();
    const PreviewOpening rejected{.url = std::nullopt, .invalid = !trimmed.isEmpty()};
    if (trimmed.isEmpty())
        return rejected;
    const QString full = trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("http://") + trimmed;
    const QUrl url(full, QUrl::StrictMode);
    // QUrl has already lower-cased the scheme.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty())
        return rejected;
    return {.url = url, .invalid = false};
}

QString previewAddressText(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

bool opensReportedOnShow(const std::optional<QString> &reported, const std::optional<QUrl> &loaded)
{
    return reported && !loaded;
}

bool opensReportedChange(const std::optional<QString> &reported, const std::optional<QUrl> &loaded)
{
    return reported && (!loaded || *reported != previewAddressText(*loaded));
}

} // namespace quillmere::task
