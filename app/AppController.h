#pragma once

#include "app/LaunchModes.h"
#include "app/Profile.h"
#include "app/RestartRule.h"
#include "app/UpdateHooks.h"
#include "pairwell/theme/QuillmereTaskLink.h"
#include "platform/tray/StatusIcon.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QTimer;

namespace quillmere::window {
class MainWindow;
}
namespace quillmere::theme {
class SystemAppearance;
}

namespace quillmere {

class DesktopServices;
class ModelUpdateWork;
class SingleInstance;
class TerminationSignal;
class WorkspaceModel;

// The one object that governs the window-mode process: it opens the
// workspace (profile lock, service), restarts the service when it dies (at
// most once per 30 seconds), stops it before the process ends, owns the
// model and the main window, and opens task links handed to the app. While
// the window is hidden the app sits in the desktop's status area; where the
// desktop has none, closing the window quits.
class AppController : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kTerminationGrace{10};
    // The user's settings remember that the first close which quit said so.
    static constexpr const char *kCloseQuitsToldKey = "Quillmere.closeQuitsTold";

    struct Options
    {
        bool background = false;
        ProfileRules rules;
        // Tests give the model their own service; the app passes none.
        std::function<std::unique_ptr<WorkspaceModel>(const QString &profile, bool useDefaults)> makeModel;
        theme::SystemAppearance *appearance = nullptr;
        // The icon in the desktop's status area; none makes the system's.
        std::unique_ptr<platform::StatusIcon> statusIcon;
    };

    explicit AppController(Options options, QObject *parent = nullptr);
    ~AppController() override;

    // The launch sequence.
    void launch();
    // Links handed to the app (command line, another launch): the first
    // valid task link counts.
    void openUrls(const QStringList &urls);
    // A launcher click or a second launch.
    void reopen();
    // A quit request: may refuse (unsaved draft), quit at once, or wait for
    // the service to end.
    void requestQuit();
    // SIGTERM.
    void terminate();

    void showWorkspace();
    bool permitClose();
    // The window's own close: the unsaved-text check, then, where closing
    // quits, a notice the first time.
    bool permitWindowClose();

    WorkspaceModel *model() const { return m_model.get(); }
    window::MainWindow *window() const;
    int lockDescriptor() const { return m_lock; }
    bool isQuitting() const { return m_quitting; }
    const QString &profile() const { return m_profile; }
    RestartRule &restartRule() { return m_restarts; }
    UpdateHooks *updateHooks() const { return m_updateHooks.get(); }
    platform::StatusIcon &statusIcon() const { return *m_statusIcon; }

signals:
    // The process should end with this status; main() leaves the event loop.
    void finished(int status);

private:
    void openWorkspace();
    void serviceExited();
    void reportWindow(bool visible);
    void runCommand(int command);
    void deliverLink(pairwell::QuillmereTaskLink link);
    // Asks before a quit that would stop working agents; true when it asked
    // (the quit then waits for the answer).
    bool askToStopAgents();
    void windowHidden();
    void tellCloseQuits();

    Options m_options;
    std::unique_ptr<platform::StatusIcon> m_statusIcon;
    // Outlives the model and the window, which use them.
    std::unique_ptr<DesktopServices> m_services;
    QString m_profile;
    bool m_background;
    std::unique_ptr<WorkspaceModel> m_model;
    std::unique_ptr<ModelUpdateWork> m_updateWork;
    std::unique_ptr<UpdateHooks> m_updateHooks;
    QPointer<window::MainWindow> m_window;
    int m_lock = -1;
    bool m_quitting = false;
    bool m_finished = false;
    bool m_agentsMayStop = false;
    bool m_toldCloseQuits = false;
    RestartRule m_restarts;
    std::optional<pairwell::QuillmereTaskLink> m_initialTaskLink;
    std::optional<bool> m_toolbarBeforeOnboarding;
    QTimer *m_forcedExit = nullptr;
};

} // namespace quillmere
