#pragma once

#include "ui/window/WindowRules.h"
#include "ui/window/WindowServices.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QToolBar;

namespace quillmere::theme {
class SystemAppearance;
} // namespace quillmere::theme

namespace quillmere::window {
class WorkspaceView;
} // namespace quillmere::window

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::window {

// The frame around the workspace view: menus, toolbar, and a close that only
// hides the window (the workspace keeps running).
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr QSize kInitialSize{1480, 910};
    static constexpr const char *kFrameKey = "QuillmereWorkspace/frame";

    // The views use the desktop's services the application gives
    // (app/DesktopServices.h); without them the composer's sheets say the
    // microphone and the window picker are unavailable, and the rest go
    // without.
    MainWindow(quillmere::WorkspaceModel &model, theme::SystemAppearance *appearance, QWidget *parent = nullptr);
    MainWindow(quillmere::WorkspaceModel &model, theme::SystemAppearance *appearance, WindowServices services,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    // Asked before the window closes; false keeps it open.
    std::function<bool()> permitClose;

    WorkspaceView *view() const { return m_view; }
    QToolBar *toolbar() const { return m_toolbar; }
    QAction *sidebarAction() const { return m_sidebarAction; }
    // Adds "Check for Updates…" to the Help menu (only when an updater exists).
    void setUpdateAction(QAction *action);

signals:
    // A menu or toolbar command: the controller shows the window, then runs it.
    void commandTriggered(WindowCommand command);
    void quitRequested();
    void hidden();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildToolbar();
    void updateSidebarAction();
    void updateToolbarIcons();
    void showPageActions(const QList<QAction *> &actions);
    void restoreFrame();
    void saveFrame();
    bool holds(const QWidget *widget) const;

    quillmere::WorkspaceModel &m_model;
    WorkspaceView *m_view;
    QToolBar *m_toolbar = nullptr;
    QAction *m_sidebarAction = nullptr;
    QAction *m_updateAction = nullptr;
    QList<QPointer<QAction>> m_pageActions;
};

} // namespace quillmere::window
