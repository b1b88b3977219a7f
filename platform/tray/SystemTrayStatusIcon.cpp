#include "platform/tray/SystemTrayStatusIcon.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace quillmere::platform {

SystemTrayStatusIcon::SystemTrayStatusIcon(const QIcon &icon, QObject *parent)
    : StatusIcon(parent), m_menu(std::make_unique<QMenu>()), m_icon(new QSystemTrayIcon(icon, this))
{
    m_icon->setToolTip(QStringLiteral("Quillmere"));
    QAction *open = m_menu->addAction(QString::fromLatin1(kOpenText));
    open->setObjectName(QStringLiteral("statusIconOpen"));
    connect(open, &QAction::triggered, this, &StatusIcon::openRequested);
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(QString::fromLatin1(kQuitText));
    quit->setObjectName(QStringLiteral("statusIconQuit"));
    connect(quit, &QAction::triggered, this, &StatusIcon::quitRequested);
    m_icon->setContextMenu(m_menu.get());
    // A click on the icon itself opens the window, as a dock icon does; the
    // menu stays on the context click.
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit openRequested();
    });
}

SystemTrayStatusIcon::~SystemTrayStatusIcon()
{
    m_icon->hide();
}

bool SystemTrayStatusIcon::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool SystemTrayStatusIcon::isShown() const
{
    return m_icon->isVisible();
}

void SystemTrayStatusIcon::setShown(bool shown)
{
    m_icon->setVisible(shown && isAvailable());
}

} // namespace quillmere::platform

#include "moc_SystemTrayStatusIcon.cpp"
