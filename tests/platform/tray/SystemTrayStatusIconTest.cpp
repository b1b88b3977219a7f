#include "platform/tray/SystemTrayStatusIcon.h"

#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

using quillmere::platform::StatusIcon;
using quillmere::platform::SystemTrayStatusIcon;

TEST(SystemTrayStatusIcon, OffersOpenAndQuitAndShowsOnlyInAStatusArea)
{
    SystemTrayStatusIcon icon{QIcon()};
    QSignalSpy opened(&icon, &StatusIcon::openRequested);
    QSignalSpy quit(&icon, &StatusIcon::quitRequested);
    QStringList texts;
    for (QAction *action : icon.menu()->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Open Quillmere"), QStringLiteral("Quit")}));
    icon.menu()->actions().front()->trigger();
    icon.menu()->actions().back()->trigger();
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(quit.count(), 1);

    // Shown only where the desktop has a status area to show it in.
    icon.setShown(true);
    EXPECT_EQ(icon.isShown(), icon.isAvailable());
    icon.setShown(false);
    EXPECT_FALSE(icon.isShown());
}
