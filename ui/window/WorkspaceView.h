#pragma once

#include "model/WorkspacePage.h"
#include "ui/conversation/ComposerDevices.h"
#include "ui/theme/Palette.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>

class HeaderBar;
class QLabel;
class QPushButton;
class QShortcut;
class QStackedWidget;
class QTimer;
class Sidebar;
class SheetHost;
class SystemAppearance;
class TaskCreatedToast;
class TaskConversationInspector;
class TaskDetails;
class UnavailablePanel;
class WorkspaceOnboarding;
class QMessageBox;

namespace quillmere {
class TaskConversationWorkspace;
class WorkspaceModel;
struct WorkItem;
}

// Pocketsphinx and X11, one of each for the process.
quillmere::ComposerDevices desktopComposerDevices();

// The main window's content: the sidebar, the start-up states, the header,
// the connection strip and banner, the page or the open task, and above
// them the onboarding, the toast, the sheet and the notice. Everything it
// shows follows the model.
class WorkspaceView : public QWidget
{
    Q_OBJECT

public:
    // The content's minimum; the window adds its menus and toolbar to it.
    static constexpr QSize kMinimumSize{980, 640};

    // The open task's composer sheets listen through pocketsphinx and look
    // through X11.
    WorkspaceView(quillmere::WorkspaceModel &model, SystemAppearance *appearance, QWidget *parent = nullptr);
    // The same with other devices.
    WorkspaceView(quillmere::WorkspaceModel &model, SystemAppearance *appearance, quillmere::ComposerDevices devices,
                  QWidget *parent = nullptr);
    ~WorkspaceView() override;

    Palette palette() const { return m_palette; }
    // The widget shown for the current page (tests and screenshots).
    QWidget *currentPage() const;
    SheetHost *sheetHost() const { return m_sheet; }
    // The selected task's details panel: beside the page for an archived
    // task, in the inspector's popover for an open one while it shows.
    TaskDetails *taskDetails() const;
    // The open task's inspector in its work pane; none without one.
    TaskConversationInspector *inspector() const;

signals:
    void paletteChanged(const Palette &palette);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildMainArea(quillmere::ComposerDevices devices);
    QWidget *pageFor(const quillmere::WorkspacePage &page);
    void connectModel();

    void applyTheme();
    void updateState();
    void updateBody();
    void updateDetails(const quillmere::WorkItem *selected);
    void updateToast();
    void updateSheet();
    void updateNotice();
    void updateOnboarding();
    void consider();
    void considerOnboarding();
    void routeEscape();
    void leaveTask();
    void placeOverlays();

    quillmere::WorkspaceModel &m_model;
    SystemAppearance *m_appearance;
    Palette m_palette;

    Sidebar *m_sidebar;
    QWidget *m_sidebarLine;
    QWidget *m_column;
    QStackedWidget *m_content;
    UnavailablePanel *m_locked;
    UnavailablePanel *m_failed;
    QWidget *m_opening;
    QWidget *m_main;

    HeaderBar *m_header = nullptr;

    QStackedWidget *m_body = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_pageArea = nullptr;
    QWidget *m_detailsLine = nullptr;
    QWidget *m_details = nullptr;
    QPointer<TaskDetails> m_panel;
    quillmere::TaskConversationWorkspace *m_taskScreen = nullptr;

    TaskCreatedToast *m_toast = nullptr;
    WorkspaceOnboarding *m_onboarding = nullptr;
    SheetHost *m_sheet = nullptr;
    QPointer<QShortcut> m_escape;
    QMessageBox *m_alert = nullptr;
    std::optional<bool> m_lastOffer;
    std::map<std::string, QWidget *> m_pageWidgets;
};
