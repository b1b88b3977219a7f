#pragma once

#include "model/WorkspacePage.h"
#include "ui/theme/Palette.h"
#include "ui/window/WindowServices.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::window {
class HeaderBar;
} // namespace quillmere::window

class QAbstractScrollArea;
class QAction;
class QLabel;
class QPushButton;
class QShortcut;
class QStackedWidget;
class QTimer;

namespace quillmere::window {
class Sidebar;
class SheetHost;
} // namespace quillmere::window

namespace quillmere::theme {
class SystemAppearance;
} // namespace quillmere::theme

namespace quillmere::window {
class TaskCreatedToast;
} // namespace quillmere::window

namespace quillmere::task {
class TaskConversationInspector;
class TaskDetails;
} // namespace quillmere::task

namespace quillmere::window {
class UnavailablePanel;
class WorkspaceOnboarding;
} // namespace quillmere::window

class QMessageBox;

namespace quillmere::conversation {
class TaskConversationWorkspace;
class TranscriptView;
} // namespace quillmere::conversation

namespace quillmere {
class WorkspaceModel;
struct WorkItem;
} // namespace quillmere

namespace quillmere::window {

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

    // The open task's screen and the settings use `services`, the
    // application's (none: unavailable).
    WorkspaceView(quillmere::WorkspaceModel &model, theme::SystemAppearance *appearance, QWidget *parent = nullptr);
    WorkspaceView(quillmere::WorkspaceModel &model, theme::SystemAppearance *appearance, WindowServices services,
                  QWidget *parent = nullptr);
    ~WorkspaceView() override;

    theme::Palette palette() const { return m_palette; }
    // The widget shown for the current page (tests and screenshots).
    QWidget *currentPage() const;
    SheetHost *sheetHost() const { return m_sheet; }
    // The page's own toolbar actions while it shows.
    const QList<QAction *> &pageActions() const { return m_pageActions; }
    // The selected task's details panel: beside the page for an archived
    // task, in the inspector's popover for an open one while it shows.
    task::TaskDetails *taskDetails() const;
    // The open task's inspector in its work pane; none without one.
    task::TaskConversationInspector *inspector() const;

signals:
    void paletteChanged(const theme::Palette &palette);
    // What the page on show puts into the window's toolbar (none: nothing).
    void pageToolbarChanged(const QList<QAction *> &actions);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildMainArea(conversation::ComposerDevices devices);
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
    void queuePlacement();
    void reserveToastStrip(int height);
    // The strip at the foot of the open task's `body` (its transcript or its
    // Activity pane; none: of none) that `card` lies over, kept clear of its
    // content.
    void keepBodyClear(QAbstractScrollArea *body, const QRect &card);
    void showPage(QWidget *page);
    void updatePageActions();

    quillmere::WorkspaceModel &m_model;
    theme::SystemAppearance *m_appearance;
    theme::Palette m_palette;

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
    QPointer<task::TaskDetails> m_panel;
    conversation::TaskConversationWorkspace *m_taskScreen = nullptr;

    static constexpr int kToastMargin = 20;
    TaskCreatedToast *m_toast = nullptr;
    // The task opened from the card while the card had the keyboard.
    std::optional<std::string> m_keyboardToTask;
    bool m_placementQueued = false;
    QPointer<QAbstractScrollArea> m_clearedBody;
    WorkspaceOnboarding *m_onboarding = nullptr;
    SheetHost *m_sheet = nullptr;
    // The file manager the inspector and the details show files in.
    platform::FileRevealer *m_revealer = nullptr;
    QPointer<QShortcut> m_escape;
    QMessageBox *m_alert = nullptr;
    std::optional<bool> m_lastOffer;
    std::map<std::string, QWidget *> m_pageWidgets;
    QList<QAction *> m_pageActions;
};

} // namespace quillmere::window
