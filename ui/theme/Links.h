#pragma once

#include <QUrl>

#include <functional>

class QWidget;

namespace quillmere::theme {

// Every web and mail link of the app is opened here. A desktop without a
// browser is common on Linux: when nothing takes the address, the user is
// told so over `from`'s window, with the address to copy, rather than left
// with a button that does nothing. `outcome`, when given, hears once
// whether something took the address: at once, or when the desktop's
// opener (`xdg-open`) has finished, which the GUI never waits for.
void openLink(QWidget *from, const QUrl &url, std::function<void(bool opened)> outcome = {});

// What hands an address to the system; true when something took it.
using LinkOpener = std::function<bool(const QUrl &)>;
// Puts `opener` in the place of `xdg-open` and the system's fallback
// (tests); none: the system's again.
void setLinkOpener(LinkOpener opener);

} // namespace quillmere::theme
