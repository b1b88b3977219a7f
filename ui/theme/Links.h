#pragma once

#include <QUrl>

#include <functional>

class QWidget;

namespace quillmere::theme {

// Every web and mail link of the app is opened here. A desktop without a
// browser is common on Linux: when nothing takes the address, the user is
// told so over `from`'s window, with the address to copy, rather than left
// with a button that does nothing. True when the system took it.
bool openLink(QWidget *from, const QUrl &url);

// What hands an address to the system; true when something took it.
using LinkOpener = std::function<bool(const QUrl &)>;
// Puts `opener` in the system's place (tests); none: the system's again.
void setLinkOpener(LinkOpener opener);

} // namespace quillmere::theme
