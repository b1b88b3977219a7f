#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace quillmere::task {

// The example the address field and the empty notice give.
inline constexpr auto kPreviewExampleAddress = "localhost:3000";

// What submitting the address field comes to: an accepted address to load,
// or a rejection (`invalid` only when something was typed).
struct PreviewOpening
{
    std::optional<QUrl> url;
    bool invalid = false;

    friend bool operator==(const PreviewOpening &, const PreviewOpening &) = default;
};

// Trimmed; "http://" put in front of a text without "://" anywhere; then
// only an http or https address (the scheme in any case) with a host.
PreviewOpening openPreviewAddress(const QString &text);

// The form the field shows once an address is accepted and the one the
// run's reported address is compared with. QUrl lower-cases scheme and host.
QString previewAddressText(const QUrl &url);

// Whether the preview opens the run's reported address when it comes on
// screen: only while nothing is loaded.
bool opensReportedOnShow(const std::optional<QString> &reported, const std::optional<QUrl> &loaded);
// Whether a newly reported address is opened: when nothing is loaded or it
// differs from the loaded address, so the run's new address replaces what
// the user typed; an address that goes away changes nothing.
bool opensReportedChange(const std::optional<QString> &reported, const std::optional<QUrl> &loaded);

} // namespace quillmere::task
