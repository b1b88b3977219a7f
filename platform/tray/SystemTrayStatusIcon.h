#pragma once

#include "platform/tray/StatusIcon.h"

#include <QIcon>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace quillmere::platform {

// The status icon over QSystemTrayIcon, with the app's icon, its name as
// tool tip and a menu of "Open Quillmere" and "Quit".
class SystemTrayStatusIcon : public StatusIcon
{
    Q_OBJECT

public:
    static constexpr const char *kOpenText = "Open Quillmere";
    static constexpr const char *kQuitText = "Quit";

    explicit SystemTrayStatusIcon(const QIcon &icon, QObject *parent = nullptr);
    ~SystemTrayStatusIcon() override;

    bool isAvailable() const override;
    bool isShown() const override;
    void setShown(bool shown) override;

    // The icon's menu (tests).
    QMenu *menu() const { return m_menu.get(); }

private:
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon;
};

} // namespace quillmere::platform
