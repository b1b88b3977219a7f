#include "app/QuillmereApp.h"

#include "app/AppController.h"
#include "app/LaunchModes.h"
#include "app/SingleInstance.h"
#include "app/StartupTiming.h"
#include "app/TerminationSignal.h"
#include "model/WorkspaceModel.h"
#include "service/ServiceBundle.h"
#include "ui/theme/Artwork.h"
#include "ui/theme/QuillmereStyle.h"
#include "ui/theme/SystemAppearance.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QTimer>

#include <csignal>

namespace Artwork = quillmere::theme::Artwork;
using quillmere::theme::PortalAppearance;
using quillmere::theme::QuillmereStyle;

namespace quillmere {

namespace {

QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Task links arrive as arguments from the desktop entry's %u.
QStringList linksIn(const QStringList &arguments)
{
    QStringList links;
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1String("quillmere://"))
            || argument.startsWith(QLatin1String("quillmere-preview://")))
            links << argument;
    }
    return links;
}

int runWindow(int argc, char **argv, const QStringList &arguments, QElapsedTimer since)
{
    // The task pane's web preview renders through Qt WebEngine, which needs
    // the contexts shared from the start.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setOrganizationName(QStringLiteral("Quillmere"));
    QApplication::setDesktopFileName(QStringLiteral("quillmere"));
    // Closing the window keeps the workspace (and the agents) running.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(new QuillmereStyle);
    // The installed theme icon wins, so a distribution's packaging can
    // replace it; the bundled one serves a build run from its folder.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quillmere"), Artwork::applicationIcon()));

    const ProfileRules rules = ProfileRules::current();
    const QString profile = workspaceProfile(rules);
    const bool background = arguments.contains(QLatin1String("--background"));
    const QStringList links = linksIn(arguments);

    SingleInstance instance(SingleInstance::serverNameFor(profile));
    const bool handedOver = background         ? instance.handOver(SingleInstance::Request::ping)
                            : !links.isEmpty() ? instance.handOver(SingleInstance::Request::openLink, links.first())
                                               : instance.handOver(SingleInstance::Request::reopen);
    if (handedOver)
        return 0;
    instance.listen();

    PortalAppearance appearance;
    AppController controller(AppController::Options{
        .background = background, .rules = rules, .makeModel = {}, .appearance = &appearance, .statusIcon = {}});
    TerminationSignal termination;
    int status = 0;
    QObject::connect(&controller, &AppController::finished, &app, [&status](int code) {
        status = code;
        QCoreApplication::exit(code);
    });
    QObject::connect(&termination, &TerminationSignal::received, &controller, &AppController::terminate);
    StartupTiming timing(since, [&controller]() -> const WorkspaceStore * {
        return controller.model() ? &controller.model()->store() : nullptr;
    });
    QObject::connect(&instance, &SingleInstance::reopenRequested, &controller, &AppController::reopen);
    QObject::connect(&instance, &SingleInstance::linkRequested, &controller,
                     [&controller](const QString &link) { controller.openUrls({link}); });
    controller.openUrls(links);
    QTimer::singleShot(0, &controller, &AppController::launch);
    app.exec();
    return status;
}

} // namespace

int runQuillmere(int argc, char **argv)
{
    QElapsedTimer since;
    since.start();
    std::signal(SIGPIPE, SIG_IGN);
    const QStringList arguments = argumentsOf(argc, argv);
    switch (launchModeFor(arguments)) {
    case LaunchMode::dailyBackup: {
        QCoreApplication app(argc, argv);
        return runDailyBackup(ProfileRules::current(), ServiceBundle::forApplication());
    }
    case LaunchMode::backgroundRelaunch: {
        QCoreApplication app(argc, argv);
        return launchBackgroundWorkspace(ProfileRules::current(), ServiceBundle::forApplication());
    }
    case LaunchMode::window:
        break;
    }
    return runWindow(argc, argv, arguments, since);
}

} // namespace quillmere
