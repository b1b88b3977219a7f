#include "ui/theme/Links.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QWidget>

#include <memory>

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

void openLink(QWidget *from, const QUrl &url, std::function<void(bool opened)> outcome)
{
    QPointer<QWidget> origin(from);
    auto settle = [origin, url, outcome = std::move(outcome)](bool opened) {
        if (!opened)
            showUnopened(origin, url);
        if (outcome)
            outcome(opened);
    };
    // Never an argument xdg-open could read as an option of its own.
    if (!url.isValid() || url.isRelative()) {
        settle(false);
        return;
    }
    if (opener()) {
        settle(opener()(url));
        return;
    }
    // QDesktopServices starts xdg-open detached and calls that success, so a
    // desktop with no browser would fail in silence: run it ourselves and
    // read how it ends.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        settle(QDesktopServices::openUrl(url));
        return;
    }
    // Owned by the application, not the view: a browser that xdg-open waits
    // on outlives the page the link was on.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setObjectName(QStringLiteral("linkOpener"));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    auto done = std::make_shared<decltype(settle)>(std::move(settle));
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        (*done)(false);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, [process, done](int code, QProcess::ExitStatus status) {
        (*done)(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    process->start(xdgOpen, {url.toString(QUrl::FullyEncoded)});
}

void setLinkOpener(LinkOpener next)
{
    opener() = std::move(next);
}

} // namespace quillmere::theme
