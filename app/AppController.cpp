#include "app/AppController.h"

#include "app/DesktopServices.h"
#include "app/ModelUpdateWork.h"
#include "app/QuitGuard.h"
#include "app/WorkspaceGraph.h"
#include "companion-host/PhoneCompanion.h"
#include "model/WorkspaceModel.h"
#include "pairwell/theme/QuillmereTaskLink.h"
#include "platform/tray/SystemTrayStatusIcon.h"
#include "service/ServiceFailure.h"
#include "service/WorkspaceLog.h"
#include "ui/theme/Artwork.h"
#include "ui/theme/Palette.h"
#include "ui/window/MainWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolBar>

namespace Artwork = quillmere::theme::Artwork;
using quillmere::window::MainWindow;
using quillmere::window::WindowCommand;
using quillmere::window::runWindowCommand;

namespace quillmere {

namespace {

bool sameFolder(const QString &a, const QString &b)
{
    const auto resolved = [](const QString &folder) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical;
    };
    return resolved(a) == resolved(b);
}

// The start-up log line's code and number for any failure.
std::pair<std::string, long> logCode(const std::exception &error)
{
    if (const auto *failure = dynamic_cast<const ServiceFailure *>(&error))
        return {failure->code, 0};
    if (const auto *folder = dynamic_cast<const ProfileFolderError *>(&error))
        return {"ProfileFolderError", folder->error()};
    return {dynamic_cast<const ServiceLaunchError *>(&error) ? "ServiceLaunchError" : "Error", 0};
}

void detach(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), qApp, [] {});
}

} // namespace

AppController::AppController(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_statusIcon(std::move(m_options.statusIcon)),
      m_services(std::make_unique<DesktopServices>()), m_background(m_options.background)
{
    if (!m_statusIcon)
        m_statusIcon = std::make_unique<platform::SystemTrayStatusIcon>(Artwork::applicationIcon());
    connect(m_statusIcon.get(), &platform::StatusIcon::openRequested, this, &AppController::showWorkspace);
    connect(m_statusIcon.get(), &platform::StatusIcon::quitRequested, this, &AppController::requestQuit);
}

AppController::~AppController()
{
    if (m_window)
        delete m_window.data();
    if (m_model)
        disconnect(&m_model->store().service(), &Service::exited, this, nullptr);
    releaseProfile(m_lock);
}

MainWindow *AppController::window() const
{
    return m_window.data();
}

void AppController::launch()
{
    m_profile = workspaceProfile(m_options.rules);
    const bool useDefaults =
        !m_options.rules.info.isQaBuild() && sameFolder(m_profile, defaultWorkspaceProfile(m_options.rules));
    m_model = m_options.makeModel ? m_options.makeModel(m_profile, useDefaults)
                                  : makeWorkspaceModel(m_profile, useDefaults);
    m_updateWork = std::make_unique<ModelUpdateWork>(*m_model);
    m_updateHooks = std::make_unique<UpdateHooks>(*m_updateWork);
    connect(&m_model->store().service(), &Service::exited, this, &AppController::serviceExited);
    // The window's palette follows the snapshot's theme by itself.
    connect(&m_model->window(), &WindowState::onboardingActiveChanged, this, [this](bool shown) {
        if (!m_window || !m_window->toolbar())
            return;
        QToolBar *toolbar = m_window->toolbar();
        if (shown) {
            m_toolbarBeforeOnboarding = toolbar->isVisible();
            toolbar->hide();
        } else if (m_toolbarBeforeOnboarding) {
            toolbar->setVisible(*m_toolbarBeforeOnboarding);
            m_toolbarBeforeOnboarding.reset();
        }
    });
    connect(&m_model->store(), &WorkspaceStore::retryRequested, this, [this] {
        if (m_model->store().service().hasConnection())
            return;
        m_restarts.noteRestart();
        openWorkspace();
    });
    openWorkspace();
    if (m_background) {
        if (m_lock < 0) {
            requestQuit();
            return;
        }
        // The workspace runs without a window: the status icon brings one.
        m_statusIcon->setShown(true);
    } else {
        showWorkspace();
    }
    if (m_initialTaskLink) {
        const pairwell::QuillmereTaskLink link = *m_initialTaskLink;
        m_initialTaskLink.reset();
        showWorkspace();
        deliverLink(link);
    }
}

void AppController::openWorkspace()
{
    Service &service = m_model->store().service();
    if (m_quitting || service.hasConnection())
        return;
    m_model->store().setWorkspaceReconnecting(m_lock >= 0 && m_model->store().workspace().has_value());
    m_model->store().setWorkspaceServiceError(std::nullopt);
    m_model->store().setStartupError(std::nullopt);
    m_model->store().setWorkspaceLocked(false);
    const bool heldBefore = m_lock >= 0;
    try {
        if (m_lock < 0)
            m_lock = acquireProfile(m_profile, m_options.rules);
        const bool visible = m_window ? m_window->isVisible() : !m_background;
        service.start(m_profile, visible);
    } catch (const std::exception &error) {
        const auto *failure = dynamic_cast<const ServiceFailure *>(&error);
        if (failure && failure->code == error_code::profileOpen) {
            m_model->store().setWorkspaceLocked(true);
            return;
        }
        const auto [code, number] = logCode(error);
        qCCritical(lcWorkspaceStartup, "Workspace startup failed with %s (%ld).", code.c_str(), number);
        // Another process may take the profile once this attempt gives up.
        if (!heldBefore && m_lock >= 0) {
            releaseProfile(m_lock);
            m_lock = -1;
        }
        m_model->store().workspaceConnectionFailed(describeFailure(error));
    }
}

void AppController::serviceExited()
{
    if (!m_model)
        return;
    if (m_quitting) {
        emit finished(0);
        return;
    }
    const auto hasError = [this] { return m_model->store().startupError() || m_model->store().workspaceServiceError(); };
    if (!hasError() && m_restarts.takeAutomaticRestart()) {
        openWorkspace();
        if (m_model->store().service().hasConnection())
            return;
    }
    if (!hasError())
        m_model->store().workspaceConnectionFailed(ServiceFailure::kDisconnectedMessage);
    if (m_background && !m_window)
        requestQuit();
}

void AppController::terminate()
{
    if (!m_model || !m_model->store().service().hasConnection()) {
        emit finished(0);
        return;
    }
    m_quitting = true;
    m_model->store().service().stop();
    if (!m_forcedExit) {
        m_forcedExit = new QTimer(this);
        m_forcedExit->setSingleShot(true);
        // A coarse timer may fire up to half a second early.
        m_forcedExit->setTimerType(Qt::PreciseTimer);
        connect(m_forcedExit, &QTimer::timeout, this, [this] { emit finished(1); });
        m_forcedExit->start(kTerminationGrace);
    }
}

void AppController::requestQuit()
{
    if (m_quitting || !m_model) {
        emit finished(0);
        return;
    }
    if (!permitClose())
        return;
    if (!m_model->store().service().hasConnection()) {
        emit finished(0);
        return;
    }
    if (askToStopAgents())
        return;
    // No time limit: the app ends when the service has saved and exited.
    m_quitting = true;
    m_model->store().service().stop();
}

bool AppController::askToStopAgents()
{
    const int working = m_model->store().workspace() ? workingAgents(*m_model->store().workspace()) : 0;
    if (working == 0 || m_agentsMayStop)
        return false;
    const bool asSheet = m_window && m_window->isVisible();
    auto *alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Quillmere"), workingAgentsWarning(working),
                                  QMessageBox::NoButton, asSheet ? m_window.data() : nullptr);
    alert->setObjectName(QStringLiteral("workingAgentsAlert"));
    QPushButton *quit = alert->addButton(QStringLiteral("Quit"), QMessageBox::DestructiveRole);
    // Return and Escape keep the agents working: stopping them loses their
    // work, so it takes a click on Quit, or Space once Tab has put the ring there.
    QPushButton *cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    // Over no window, it takes the theme the window has.
    if (!asSheet && m_window)
        quillmere::theme::applyPalette(alert, quillmere::theme::paletteOf(m_window.data()));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(asSheet ? Qt::WindowModal : Qt::ApplicationModal);
    connect(alert, &QMessageBox::finished, this, [this, alert, quit] {
        if (alert->clickedButton() != quit) {
            // The window closed without a status area to come back from:
            // staying means showing it again.
            if (m_window && !m_window->isVisible() && !m_statusIcon->isAvailable())
                showWorkspace();
            return;
        }
        m_agentsMayStop = true;
        requestQuit();
    });
    alert->open();
    return true;
}

bool AppController::permitClose()
{
    if (!m_model || !m_model->window().draftDirty())
        return true;
    const bool asSheet = m_window && m_window->isVisible();
    auto *alert =
        new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Quillmere"), QStringLiteral("Your task has unsaved text"),
                        QMessageBox::NoButton, asSheet ? m_window.data() : nullptr);
    alert->setObjectName(QStringLiteral("unsavedTextAlert"));
    alert->setInformativeText(QStringLiteral("Save or discard the task or revision request draft before closing."));
    alert->addButton(QStringLiteral("Keep editing"), QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(asSheet ? Qt::WindowModal : Qt::ApplicationModal);
    alert->open();
    return false;
}

bool AppController::permitWindowClose()
{
    if (!permitClose())
        return false;
    m_model->window().setClosingQuits(!m_statusIcon->isAvailable());
    if (!m_model->window().closingQuits())
        return true;
    QSettings *defaults = m_model->defaults();
    if (m_toldCloseQuits || (defaults && defaults->value(QString::fromLatin1(kCloseQuitsToldKey)).toBool()))
        return true;
    tellCloseQuits();
    return false;
}

// Once per user: a close that quits where the user may expect the app to
// wait in the status area, as it does on desktops that have one.
void AppController::tellCloseQuits()
{
    m_toldCloseQuits = true;
    if (QSettings *defaults = m_model->defaults())
        defaults->setValue(QString::fromLatin1(kCloseQuitsToldKey), true);
    auto *notice = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Quillmere"),
                                   QStringLiteral("Closing the window quits Quillmere"),
                                   QMessageBox::Ok | QMessageBox::Cancel, m_window.data());
    notice->setObjectName(QStringLiteral("closeQuitsNotice"));
    notice->setInformativeText(
        QStringLiteral("This desktop has no status area where Quillmere could wait while its window is closed, so it "
                       "quits instead, and agents stop with it. Open it again from your applications."));
    notice->button(QMessageBox::Ok)->setText(QStringLiteral("Quit"));
    notice->setDefaultButton(QMessageBox::Ok);
    notice->setEscapeButton(QMessageBox::Cancel);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setWindowModality(Qt::WindowModal);
    // In the window's theme, as the app's other alerts: a window of its own
    // would take the toolkit's colours.
    if (m_window)
        quillmere::theme::applyPalette(notice, quillmere::theme::paletteOf(m_window.data()));
    connect(notice, &QMessageBox::finished, this, [this, notice] {
        if (notice->clickedButton() == notice->button(QMessageBox::Ok) && m_window)
            m_window->close();
    });
    notice->open();
}

void AppController::showWorkspace()
{
    if (!m_model)
        return;
    const bool hasFeed = m_options.rules.info.text("SUFeedURL").has_value();
    // Linux ships no update backend: the hooks stay, nothing is created.
    m_updateHooks->startUpdaterIfConfigured(m_model->phoneCompanion().usesDevelopmentRelay(), hasFeed, {});
    if (!m_window) {
        m_window = new MainWindow(*m_model, m_options.appearance, m_services->windowServices());
        m_window->permitClose = [this] { return permitWindowClose(); };
        connect(m_window, &MainWindow::commandTriggered, this,
                [this](WindowCommand command) { runCommand(static_cast<int>(command)); });
        connect(m_window, &MainWindow::quitRequested, this, &AppController::requestQuit);
        connect(m_window, &MainWindow::hidden, this, &AppController::windowHidden);
    }
    m_model->window().setClosingQuits(!m_statusIcon->isAvailable());
    m_statusIcon->setShown(false);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (m_model->store().service().isReady())
        reportWindow(true);
}

void AppController::windowHidden()
{
    // Without a status area nothing could bring the window back: closing it
    // quits, through Quit's own path. The close already passed its check for
    // unsaved text.
    if (!m_statusIcon->isAvailable()) {
        requestQuit();
        return;
    }
    m_statusIcon->setShown(true);
    if (m_model->store().service().isReady())
        reportWindow(false);
}

void AppController::runCommand(int command)
{
    const auto which = static_cast<WindowCommand>(command);
    if (which != WindowCommand::toggleSidebar)
        showWorkspace();
    runWindowCommand(*m_model, which);
}

void AppController::reportWindow(bool visible)
{
    detach([](QPointer<WorkspaceModel> model, bool visible) -> QCoro::Task<> {
        if (!model)
            co_return;
        try {
            co_await model->send(ops::windowState(visible));
        } catch (const std::exception &) {
            // The service learns the window's state on the next report.
        }
    }(QPointer<WorkspaceModel>(m_model.get()), visible));
}

void AppController::reopen()
{
    showWorkspace();
}

void AppController::openUrls(const QStringList &urls)
{
    std::optional<pairwell::QuillmereTaskLink> link;
    for (const QString &url : urls) {
        link = pairwell::QuillmereTaskLink::parse(url.toStdString());
        if (link)
            break;
    }
    if (!link)
        return;
    if (!m_model) {
        m_initialTaskLink = link;
        return;
    }
    showWorkspace();
    deliverLink(*link);
}

void AppController::deliverLink(pairwell::QuillmereTaskLink link)
{
    // Before the first snapshot the model keeps the link and opens it then.
    m_model->openTaskLink(link);
}

} // namespace quillmere

#include "moc_AppController.cpp"
