#pragma once

#include "model/WorkspacePage.h"
#include "ui/theme/Palette.h"

#include <QWidget>

#include <map>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class Sidebar;
class SheetHost;
class SystemAppearance;
class TaskCreatedToast;
class UnavailablePanel;
class WorkspaceOnboarding;
class QMessageBox;

namespace quillmere {
class WorkspaceModel;
}

// The main window's content: the sidebar, the start-up states, the header,
// the connection strip and banner, the page or the open task, and above
// them the onboarding, the toast, the sheet and the notice. Everything it
// shows follows the model.
class WorkspaceView : public QWidget
{
    Q_OBJECT

public:
    WorkspaceView(quillmere::WorkspaceModel &model, SystemAppearance *appearance, QWidget *parent = nullptr);
    ~WorkspaceView() override;

    Palette palette() const { return m_palette; }
    // The widget shown for the current page (tests and screenshots).
    QWidget *currentPage() const;

signals:
    void paletteChanged(const Palette &palette);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildMainArea();
    QWidget *buildHeader();
    QWidget *buildStatusStrip();
    QWidget *buildBanner();
    QWidget *pageFor(const quillmere::WorkspacePage &page);

    void applyTheme();
    void updateContent();
    void updateHeader();
    void updateStatusStrip();
    void updateBanner();
    void updateBody();
    void updateToast();
    void updateSheet();
    void updateNotice();
    void updateOnboarding();
    void considerOnboarding();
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

    QWidget *m_header = nullptr;
    QWidget *m_breadcrumb = nullptr;
    QPushButton *m_askQuillmere = nullptr;
    QPushButton *m_askAgent = nullptr;

    QWidget *m_strip = nullptr;
    QLabel *m_stripIcon = nullptr;
    QLabel *m_stripText = nullptr;
    QPushButton *m_stripRetry = nullptr;

    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QPushButton *m_undo = nullptr;

    QStackedWidget *m_body = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_pageArea = nullptr;
    QWidget *m_detailsLine = nullptr;
    QWidget *m_details = nullptr;
    QLabel *m_detailsTitle = nullptr;
    QWidget *m_taskScreen = nullptr;
    QLabel *m_taskTitle = nullptr;

    TaskCreatedToast *m_toast = nullptr;
    WorkspaceOnboarding *m_onboarding = nullptr;
    SheetHost *m_sheet = nullptr;
    QMessageBox *m_alert = nullptr;
    std::optional<bool> m_lastOffer;
    std::map<std::string, QWidget *> m_pageWidgets;
};
