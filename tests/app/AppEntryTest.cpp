#include "app/QuillmereApp.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <gtest/gtest.h>

namespace {

// What the running app showed, seen from inside its own event loop.
QStringList g_entries;
bool g_windowShown = false;

// Runs once the app's QApplication exists: looks at the window, then ends
// the app the way the system does.
void inspectTheApp()
{
    QTimer::singleShot(1500, qApp, [] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() != QStringLiteral("mainWindow"))
                continue;
            g_windowShown = top->isVisible();
            for (QWidget *child : top->findChildren<QWidget *>()) {
                if ((child->objectName().startsWith(QStringLiteral("sidebar"))
                     || child->objectName() == QStringLiteral("startupErrorPanel"))
                    && child->isVisible())
                    g_entries << child->objectName();
            }
        }
        ::raise(SIGTERM);
    });
}
Q_COREAPP_STARTUP_FUNCTION(inspectTheApp)

} // namespace

// The process entry, as main() runs it, with this test's sandboxed profile.
TEST(AppEntry, OpensTheWindowWithItsSidebarAndEndsOnSigterm)
{
    char name[] = "quillmere";
    char *argv[] = {name, nullptr};
    const int status = quillmere::runQuillmere(1, argv);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(g_windowShown);
    // The test binary has no service installed beside it: the window shows
    // why the workspace did not open, with the sidebar in place.
    EXPECT_TRUE(g_entries.contains(QStringLiteral("startupErrorPanel")));
    for (const char *entry : {"sidebar", "sidebarDashboard", "sidebarAll", "sidebarRecent", "sidebarArchive",
                              "sidebarTrash", "sidebarSkills", "sidebarAbout", "sidebarSettings", "sidebarNewProject"})
        EXPECT_TRUE(g_entries.contains(QLatin1String(entry))) << entry;
}
