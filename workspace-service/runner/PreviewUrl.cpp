#include "workspace-service/runner/PreviewUrl.h"

#include "service/records/TaskWork.h"

#include <QUrl>

#include <algorithm>
#include <array>

namespace quillmere::workspace {

namespace {

char lowered(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool startsWithFolded(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
           && std::equal(prefix.begin(), prefix.end(), text.begin(),
                         [](char a, char b) { return a == lowered(b); });
}

// Characters that may continue an address in running text; what usually
// ends a sentence or closes a bracket around it is left out at the end.
bool continuesUrl(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

} // namespace

std::optional<std::string> acceptedPreviewUrl(std::string_view text)
{
    if (text.empty() || text.size() > kMaxPreviewUrl || !isUrlText(text))
        return std::nullopt;
    const QUrl url(QString::fromUtf8(text.data(), qsizetype(text.size())), QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme(); // QUrl lower-cases it
    const QString host = url.host();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
        return std::nullopt;
    if (host != QStringLiteral("localhost") && host != QStringLiteral("127.0.0.1") && host != QStringLiteral("::1"))
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> lastLoopbackUrl(std::string_view output)
{
    static constexpr std::array<std::string_view, 3> kStarts{"http://localhost:", "http://127.0.0.1:",
                                                             "http://[::1]:"};
    std::optional<std::string> last;
    for (std::size_t at = output.find("://"); at != std::string_view::npos; at = output.find("://", at + 3)) {
        if (at < 4)
            continue;
        const std::string_view from = output.substr(at - 4);
        for (const std::string_view start : kStarts) {
            if (!startsWithFolded(from, start))
                continue;
            std::size_t end = start.size();
            const std::size_t digits = end;
            while (end < from.size() && end - digits < 5 && from[end] >= '0' && from[end] <= '9')
                ++end;
            if (end == digits || (end < from.size() && from[end] >= '0' && from[end] <= '9'))
                break;
            while (end < from.size() && end < kMaxPreviewUrl && continuesUrl(from[end]))
                ++end;
            while (end > digits && std::string_view(".,;:!?)]'").find(from[end - 1]) != std::string_view::npos
                   && !(from[end - 1] >= '0' && from[end - 1] <= '9'))
                --end;
            if (auto url = acceptedPreviewUrl(from.substr(0, end)))
                last = std::move(url);
            break;
        }
    }
    return last;
}

} // namespace quillmere::workspace
