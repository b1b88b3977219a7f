#include "ui/theme/Links.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace quillmere::theme {

namespace {

LinkOpener &opener()
{
    static LinkOpener current;
    return current;
}

void showUnopened(QWidget *from, const QUrl &url)
{
    const QString address = url.toString();
    const bool mail = url.scheme() == QLatin1String("mailto");
    auto *notice = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Quillmere"),
                                   mail ? QStringLiteral("No mail app opened this link.")
                                        : QStringLiteral("No web browser opened this link."),
                                   QMessageBox::Ok, from ? from->window() : nullptr);
    notice->setObjectName(QStringLiteral("linkNotOpened"));
    notice->setTextFormat(Qt::PlainText);
    notice->setInformativeText((mail ? QStringLiteral("Open it in a mail app of your own:\n%1")
                                     : QStringLiteral("Open it in a browser of your own:\n%1"))
                                   .arg(address));
    notice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setWindowModality(Qt::WindowModal);
    QPushButton *copy = notice->addButton(QStringLiteral("Copy Address"), QMessageBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyLinkAddress"));
    QObject::connect(copy, &QPushButton::clicked, notice,
                     [address] { QGuiApplication::clipboard()->setText(address); });
    notice->setDefaultButton(QMessageBox::Ok);
    notice->open();
}

} // namespace

bool openLink(QWidget *from, const QUrl &url)
{
    const bool opened = opener() ? opener()(url) : QDesktopServices::openUrl(url);
    if (!opened)
        showUnopened(from, url);
    return opened;
}

void setLinkOpener(LinkOpener next)
{
    opener() = std::move(next);
}

} // namespace quillmere::theme
