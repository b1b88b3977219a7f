#include "app/AppController.h"
#include "app/ModelUpdateWork.h"
#include "app/WorkspaceGraph.h"
#include "model/WorkspaceModel.h"
#include "platform/backupschedule/SystemdUserTimer.h"
#include "platform/tray/StatusIcon.h"
#include "tests/support/AppStyle.h"
#include "tests/support/Deadlines.h"
#include "tests/ui/window/WindowTestSupport.h"
#include "ui/window/MainWindow.h"
#include "ui/window/Sidebar.h"
#include "ui/window/WorkspaceSearch.h"
#include "ui/window/WorkspaceView.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/file.h>

using quillmere::window::MainWindow;
using quillmere::window::Sidebar;
using quillmere::window::SidebarButton;
using quillmere::window::WorkspaceSearch;

using namespace quillmere;
using namespace quillmere::test;

namespace {

// One project "Alpha" holding one task in "To do".
QCoro::Task<> projectWithOneTask(WorkspaceModel *model, std::string title)
{
    json::Value project{{"name", "Alpha"}};
    co_await model->store().write<json::Value>(operation::createBoard, std::move(project));
    json::Value input{{"boardId", model->store().workspace()->boards.front().id},
                      {"title", std::move(title)},
                      {"notes", ""},
                      {"status", "To do"},
                      {"priority", "None"}};
    co_await model->store().write<json::Value>(operation::createTask, std::move(input));
}

// The model of a controller on the staged service.
std::unique_ptr<WorkspaceModel> liveModel(const QString &profile, bool useDefaults)
{
    return stagedModel(profile, useDefaults);
}

// A controller with its own profile under `base`, on the staged service, in
// a desktop with a status area unless told otherwise.
AppController::Options liveOptions(const QString &base, bool background,
                                   std::unique_ptr<platform::StatusIcon> statusIcon = {})
{
    return AppController::Options{.background = background,
                                  .rules = ProfileRules{.baseFolder = base, .info = {}, .environment = {}},
                                  .makeModel = &liveModel,
                                  .appearance = nullptr,
                                  .statusIcon = statusIcon ? std::move(statusIcon)
                                                           : std::make_unique<platform::FakeStatusIcon>(true)};
}

// The window app in-process, on the staged service, with its own profile
// folder under a temporary base.
class AppWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useAppStyle();
        controller = std::make_unique<AppController>(liveOptions(base.path(), false));
        connect();
        controller->launch();
        ASSERT_TRUE(waitUntil([&] { return controller->model()->store().workspace().has_value(); }));
        // A first run offers the onboarding over the whole window, one turn
        // after the first snapshot.
        drainEvents();
        if (controller->model()->window().onboardingActive()) {
            EXPECT_TRUE(controller->window()->toolbar()->isHidden());
            controller->model()->window().finishOnboarding();
            EXPECT_FALSE(controller->window()->toolbar()->isHidden());
        }
    }
    void TearDown() override
    {
        if (controller && controller->model()->store().service().hasConnection()) {
            controller->requestQuit();
            EXPECT_TRUE(waitUntil([&] { return finished.has_value(); }));
        }
        if (controller) {
            EXPECT_TRUE(waitUntil([&] { return !controller->model()->store().refreshPending(); }));
        }
    }
    void connect()
    {
        QObject::connect(controller.get(), &AppController::finished, [this](int status) { finished = status; });
    }
    void killService()
    {
        Service &service = controller->model()->store().service();
        const qint64 pid = service.processId();
        ASSERT_GT(pid, 0);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        ASSERT_TRUE(waitUntil([&] { return service.processId() != pid; }));
    }
    // Writes through the model and waits for the refreshed snapshot.
    void write(operation::Name name, json::Value input)
    {
        EXPECT_FALSE(run([](WorkspaceModel *model, operation::Name name, json::Value input) -> QCoro::Task<> {
            co_await model->store().write<json::Value>(name, std::move(input));
        }(controller->model(), name, std::move(input))));
    }

    QTemporaryDir base;
    std::unique_ptr<AppController> controller;
    std::optional<int> finished;
};

} // namespace

TEST_F(AppWindow, ShowsTheWorkspaceWithItsSidebarEntries)
{
    MainWindow *window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quillmere"));
    for (const char *name : {"sidebarDashboard", "sidebarAll", "sidebarRecent", "sidebarArchive", "sidebarTrash",
                             "sidebarSkills", "sidebarAbout", "sidebarSettings", "sidebarNewProject"}) {
        auto *entry = window->findChild<SidebarButton *>(QString::fromLatin1(name));
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_TRUE(entry->isVisible()) << name;
    }
    EXPECT_TRUE(window->findChild<SidebarButton *>(QStringLiteral("sidebarDashboard"))->isSelected());
    EXPECT_GE(controller->lockDescriptor(), 0);
    EXPECT_TRUE(QFileInfo::exists(QDir(base.path()).filePath(QStringLiteral("Quillmere Native/quillmere.sqlite"))));

    // The toolbar's sidebar button names what its next click does.
    EXPECT_EQ(window->sidebarAction()->text(), QStringLiteral("Hide Sidebar"));
    window->sidebarAction()->trigger();
    EXPECT_EQ(window->sidebarAction()->text(), QStringLiteral("Show Sidebar"));
    EXPECT_FALSE(window->findChild<Sidebar *>()->isVisible());

    // Closing hides the window; the workspace keeps running.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(controller->model()->store().service().hasConnection());
    controller->reopen();
    EXPECT_TRUE(window->isVisible());

    // With unsaved text neither closing nor quitting goes ahead.
    controller->model()->window().setDraftDirty(true);
    window->close();
    EXPECT_TRUE(window->isVisible());
    controller->requestQuit();
    EXPECT_TRUE(waitUntil([&] { return window->findChild<QMessageBox *>(QStringLiteral("unsavedTextAlert")); }));
    drainEvents();
    EXPECT_FALSE(finished);
    for (QMessageBox *alert : window->findChildren<QMessageBox *>(QStringLiteral("unsavedTextAlert")))
        alert->close();
    controller->model()->window().setDraftDirty(false);
}

TEST_F(AppWindow, OpensTheFirstValidTaskLink)
{
    WorkspaceModel &model = *controller->model();
    const auto error = run(projectWithOneTask(&model, "Linked"));
    ASSERT_FALSE(error);
    const std::string id = model.store().workspace()->tasks.front().id;
    controller->window()->close();
    controller->openUrls({QStringLiteral("https://example.com/task"),
                          QStringLiteral("quillmere://task/") + QString::fromStdString(id).toLower(),
                          QStringLiteral("quillmere://task/not-this-one")});
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(model.window().selection(), std::optional<std::string>(id));
}

TEST_F(AppWindow, OpensALinkGivenBeforeLaunchOnceTheSnapshotArrives)
{
    const auto error = run(projectWithOneTask(controller->model(), "Linked at launch"));
    ASSERT_FALSE(error);
    const std::string id = controller->model()->store().workspace()->tasks.front().id;
    controller->requestQuit();
    ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }));
    controller.reset();

    AppController next(liveOptions(base.path(), false));
    next.openUrls({QStringLiteral("quillmere://task/") + QString::fromStdString(id).toLower()});
    next.launch();
    EXPECT_TRUE(waitUntil([&] { return next.model()->window().selection() == std::optional<std::string>(id); }));
    std::optional<int> done;
    QObject::connect(&next, &AppController::finished, [&](int status) { done = status; });
    next.requestQuit();
    EXPECT_TRUE(waitUntil([&] { return done.has_value(); }));
}

TEST_F(AppWindow, RestartsTheServiceOncePer30Seconds)
{
    WorkspaceModel &model = *controller->model();
    killService();
    // The first exit restarts at once, showing the reconnecting state.
    ASSERT_TRUE(waitUntil([&] { return model.store().service().isReady(); }));
    EXPECT_FALSE(model.store().workspaceServiceError());
    killService();
    ASSERT_TRUE(waitUntil([&] { return model.store().workspaceServiceError().has_value(); }));
    EXPECT_EQ(*model.store().workspaceServiceError(), "The local workspace service disconnected.");
    EXPECT_FALSE(model.store().service().hasConnection());
    // The lock stays held across restarts; a retry reconnects.
    EXPECT_GE(controller->lockDescriptor(), 0);
    model.store().requestRetry();
    ASSERT_TRUE(waitUntil([&] { return model.store().service().isReady() && !model.store().workspaceServiceError(); }));
}

TEST_F(AppWindow, SigtermStopsTheServiceThenExitsZero)
{
    controller->terminate();
    EXPECT_TRUE(controller->isQuitting());
    ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }));
    EXPECT_EQ(*finished, 0);
}

TEST_F(AppWindow, ScreenshotsOfEachTheme)
{
    const QByteArray folder = qgetenv("QUILLMERE_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "set QUILLMERE_SCREENSHOTS to a folder to write the screenshots";
    WorkspaceModel *model = controller->model();
    for (const char *project : {"Website refresh", "Mobile app", "Research"})
        write(operation::createBoard, json::Value{{"name", project}});
    const std::string board = model->store().workspace()->boards.front().id;
    for (const char *title :
         {"Draft the landing page copy", "Fix the login redirect loop", "Compare agent results", "Write release notes"})
        write(operation::createTask,
              json::Value{
                  {"boardId", board}, {"title", title}, {"notes", ""}, {"status", "To do"}, {"priority", "High"}});
    model->navigate(WorkspacePage::board(board));
    // The project page stores itself as the selected project; the theme
    // writes below build on that preferences revision.
    ASSERT_TRUE(waitUntil([&] { return model->store().selectedBoard() == std::optional<std::string>(board); }));
    ASSERT_TRUE(waitUntil([&] { return !model->store().refreshPending(); }));
    MainWindow *window = controller->window();
    window->resize(1280, 800);
    const auto save = [&](const QString &name) {
        drainEvents();
        EXPECT_TRUE(window->grab().save(QString::fromUtf8(folder) + QLatin1Char('/') + name));
    };
    const struct
    {
        const char *wire;
        pairwell::QuillmereTheme theme;
    } themes[] = {{"warm-paper", pairwell::QuillmereTheme::paper},
                  {"graphite", pairwell::QuillmereTheme::graphite},
                  {"native-light", pairwell::QuillmereTheme::light}};
    for (const auto &theme : themes) {
        EXPECT_FALSE(run(model->store().preferences(json::Value{{"theme", theme.wire}})));
        ASSERT_TRUE(waitUntil([&] { return window->view()->palette().theme == theme.theme; }));
        save(QStringLiteral("main-window-%1.png").arg(QLatin1String(theme.wire)));
    }
    const std::string archived = model->store().workspace()->tasks.front().id;
    write(operation::organizeTask, json::Value{{"id", archived}, {"destination", "archive"}});
    model->navigate(WorkspacePage::archive());
    model->window().setBanner(std::string("Task restored"));
    save(QStringLiteral("archive-page.png"));
    model->window().setBanner(std::nullopt);
    model->navigate(WorkspacePage::recent());
    model->window().setWorkspaceSearchQuery("the");
    model->window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::workspaceSearch));
    auto *search = window->findChild<WorkspaceSearch *>();
    ASSERT_TRUE(waitUntil([&] { return search && search->results().has_value(); }));
    save(QStringLiteral("workspace-search.png"));
    model->window().setSheet(std::nullopt);
}

TEST(AppBackground, QuitsWithoutAWindowWhenTheProfileIsLocked)
{
    QTemporaryDir base;
    const ProfileRules rules{.baseFolder = base.path(), .info = {}, .environment = {}};
    const int held = acquireProfile(workspaceProfile(rules), rules);
    AppController controller(liveOptions(base.path(), true));
    std::optional<int> finished;
    QObject::connect(&controller, &AppController::finished, [&](int status) { finished = status; });
    controller.launch();
    EXPECT_EQ(finished, std::optional<int>(0));
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_TRUE(controller.model()->store().workspaceLocked());
    releaseProfile(held);
}

TEST(AppTermination, SigtermGivesTheServiceTenSecondsThenExitsOne)
{
    QTemporaryDir base;
    FakeTransport *fake = nullptr;
    AppController controller(
        AppController::Options{.background = true,
                               .rules = ProfileRules{.baseFolder = base.path(), .info = {}, .environment = {}},
                               .makeModel =
                                   [&](const QString &profile, bool useDefaults) {
                                       WorkspaceSetup setup;
                                       setup.service = fakeService(Workspace{}, fake, base.path());
                                       return makeWorkspaceModel(profile, useDefaults, std::move(setup));
                                   },
                               .appearance = nullptr,
                               .statusIcon = std::make_unique<platform::FakeStatusIcon>(true)});
    std::optional<int> finished;
    QObject::connect(&controller, &AppController::finished, [&](int status) { finished = status; });
    controller.launch();
    ASSERT_TRUE(waitUntil([&] { return controller.model()->store().workspace().has_value(); }));
    fake->endsWithInput = false;
    QElapsedTimer clock;
    clock.start();
    controller.terminate();
    ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(*finished, 1);
    EXPECT_GE(clock.elapsed(), 9900);
    // The child finally ends, so nothing outlives the test.
    fake->endsWithInput = true;
    fake->closeInput();
    EXPECT_TRUE(waitUntil([&] { return !controller.model()->store().service().hasConnection(); }));
}

TEST(ModelUpdateWorkRules, FailedSubmissionsAndIdleRunsDoNotHoldAnUpdate)
{
    Workspace snapshot;
    snapshot.agentRuns.resize(1);
    snapshot.agentRuns[0].state = "needs-input";
    FakeWorkspace live(snapshot);
    ModelUpdateWork work(*live.model);
    EXPECT_TRUE(work.snapshotHasActiveRun());
    EXPECT_TRUE(work.serviceReady());
    live.model->drafts().setSubmission(
        "t1", TaskConversationSubmission{.request = {.name = operation::addUserComment, .input = json::Value::object()},
                                         .text = "hi",
                                         .retryError = std::string("The agent is offline.")});
    EXPECT_FALSE(work.submissionInFlight());
    live.model->drafts().setSubmission(
        "t2", TaskConversationSubmission{.request = {.name = operation::addUserComment, .input = json::Value::object()},
                                         .text = "hi",
                                         .retryError = std::nullopt});
    EXPECT_TRUE(work.submissionInFlight());
}

// The built executable, as a user starts it.
TEST(AppProcess, SecondLaunchHandsOverAndSigtermEndsTheFirst)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    const QString app = QStringLiteral(QUILLMERE_STAGE_DIR "/bin/quillmere");
    const QString lock = home.filePath(QStringLiteral("data/Quillmere Native/.native-instance.lock"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(app, {});
    ASSERT_TRUE(first.waitForStarted());
    // Running: the profile is locked by it.
    ASSERT_TRUE(waitUntil(
        [&] {
            const int fd = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return false;
            const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
            ::close(fd);
            return held;
        },
        60000));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(app, {QStringLiteral("--background"), QStringLiteral("--workspace-launch")});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    QProcess third;
    third.setProcessEnvironment(environment);
    third.start(app, {});
    ASSERT_TRUE(third.waitForFinished(30000));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    const auto backups = [&] {
        QStringList found;
        QDirIterator it(home.path(), {QStringLiteral("Quillmere Daily Backup*")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    };
    const auto dailyBackup = [&] {
        QProcess backup;
        backup.setProcessEnvironment(environment);
        backup.start(app, {QStringLiteral("--daily-backup")});
        EXPECT_TRUE(backup.waitForFinished(60000));
        return backup.exitCode();
    };
    // While the app holds the profile the backup run leaves it alone.
    EXPECT_EQ(dailyBackup(), 0);
    EXPECT_TRUE(backups().isEmpty());

    first.terminate(); // SIGTERM
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    // Daily backups are off at first: the run does nothing.
    EXPECT_EQ(dailyBackup(), 0);
    EXPECT_TRUE(backups().isEmpty());
    // Switched on through the service (which may make today's backup at
    // once; the run then finds it and writes no second one).
    QProcess service;
    service.setProcessEnvironment(environment);
    service.start(QStringLiteral(QUILLMERE_STAGE_DIR "/lib/quillmere/helpers/quillmere-service"),
                  {QStringLiteral(QUILLMERE_STAGE_DIR "/share/quillmere/service/service.json"),
                   home.filePath(QStringLiteral("data/Quillmere Native")), app, QStringLiteral("1.0"),
                   QStringLiteral("hidden")});
    ASSERT_TRUE(service.waitForStarted());
    service.write(R"({"id":"1","name":"native_daily_configure","input":{"enabled":true}})"
                  "\n");
    service.closeWriteChannel();
    ASSERT_TRUE(service.waitForFinished(30000));
    EXPECT_EQ(service.exitCode(), 0);

    // Both ends of the backup mode agree: the service's entry file and the
    // profile, and a backup is written.
    EXPECT_EQ(dailyBackup(), 0);
    EXPECT_EQ(backups().size(), 1) << backups().join(QLatin1Char('\n')).toStdString();
}

namespace {

// The words of an ExecStart= line as systemd reads them: double-quoted
// words with backslash escapes, "%%" and "$$" for "%" and "$".
QStringList execStartWords(const QString &unit)
{
    QString line;
    for (const QString &l : unit.split(QLatin1Char('\n')))
        if (l.startsWith(QStringLiteral("ExecStart=")))
            line = l.mid(10);
    QStringList words;
    QString word;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted && c == QLatin1Char('\\') && i + 1 < line.size())
            word += line[++i];
        else if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char(' ') && !quoted) {
            if (!word.isEmpty())
                words << word;
            word.clear();
        } else
            word += c;
    }
    if (!word.isEmpty())
        words << word;
    for (QString &w : words)
        w.replace(QStringLiteral("%%"), QStringLiteral("%")).replace(QStringLiteral("$$"), QStringLiteral("$"));
    return words;
}

} // namespace

// What the user manager runs at 3:00: the unit's own command, with the
// manager's bare environment (no display, no profile variable), reaches the
// daily backup mode of this build and the default profile.
TEST(AppProcess, TheTimersCommandRunsTheDailyBackupWithoutADisplay)
{
    QTemporaryDir home;
    const QString app = QStringLiteral(QUILLMERE_STAGE_DIR "/bin/quillmere");
    const auto unit = quillmere::platform::systemd_units::serviceUnit(app);
    ASSERT_TRUE(unit);
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QUILLMERE_PROFILE", "Environment"})
        EXPECT_FALSE(unit->contains(QLatin1String(variable))) << variable;
    const QStringList words = execStartWords(*unit);
    ASSERT_EQ(words, (QStringList{app, QStringLiteral("--daily-backup")}));

    QProcessEnvironment manager;
    manager.insert(QStringLiteral("HOME"), home.path());
    manager.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    manager.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    const QString profile = home.filePath(QStringLiteral(".local/share/Quillmere Native"));
    const auto backups = [&] {
        QStringList found;
        QDirIterator it(home.path(), {QStringLiteral("Quillmere Daily Backup*")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    };
    const auto runUnit = [&] {
        QProcess run;
        run.setProcessEnvironment(manager);
        run.start(words.front(), words.mid(1));
        EXPECT_TRUE(run.waitForFinished(60000));
        return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    };
    const auto service = [&](const QByteArray &request) {
        QProcess process;
        process.setProcessEnvironment(manager);
        process.start(QStringLiteral(QUILLMERE_STAGE_DIR "/lib/quillmere/helpers/quillmere-service"),
                      {QStringLiteral(QUILLMERE_STAGE_DIR "/share/quillmere/service/service.json"), profile, app,
                       QStringLiteral("1.0"), QStringLiteral("hidden")});
        ASSERT_TRUE(process.waitForStarted());
        process.write(request + "\n");
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0);
    };

    EXPECT_EQ(runUnit(), 0) << "no workspace yet";
    service(R"({"id":"1","name":"snapshot"})");
    EXPECT_EQ(runUnit(), 0) << "daily backups are off";
    EXPECT_TRUE(backups().isEmpty());
    service(R"({"id":"1","name":"native_daily_configure","input":{"enabled":true}})");
    EXPECT_EQ(runUnit(), 0);
    EXPECT_EQ(backups().size(), 1) << backups().join(QLatin1Char('\n')).toStdString();
}

namespace {

// The processes whose environment names `profile` and whose command line
// holds `argument`: the hidden instance a test made start, found by its own
// profile and nothing else.
std::vector<pid_t> processesOf(const QString &profile, const QByteArray &argument)
{
    std::vector<pid_t> found;
    const QByteArray variable = "QUILLMERE_PROFILE=" + profile.toLocal8Bit();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid)), environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly))
            continue;
        if (cmdline.readAll().split('\0').contains(argument) && environ.readAll().split('\0').contains(variable))
            found.push_back(pid);
    }
    return found;
}

} // namespace

// An agent client's `quillmere-service --mcp-stdio` while the app is quit:
// it starts this build's app in its background mode, whose service turns
// the stored connection on, and the request is answered.
TEST(AppProcess, AnAgentClientsRelayStartsTheAppHidden)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    environment.remove(QStringLiteral("QUILLMERE_RELAY_APP"));
    environment.remove(QStringLiteral("QUILLMERE_PROFILE"));
    const QString runtime = QStringLiteral(QUILLMERE_STAGE_DIR "/lib/quillmere/helpers/quillmere-service");
    const QString profile = home.filePath(QStringLiteral("data/Quillmere Native"));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("data"))));
    {
        QProcess service;
        service.setProcessEnvironment(environment);
        service.start(runtime, {QStringLiteral(QUILLMERE_STAGE_DIR "/share/quillmere/service/service.json"), profile,
                                QStringLiteral(QUILLMERE_STAGE_DIR "/bin/quillmere"), QStringLiteral("1.0"),
                                QStringLiteral("hidden")});
        ASSERT_TRUE(service.waitForStarted());
        service.write(R"({"id":"1","name":"set_connection","input":{"enabled":true}})"
                      "\n");
        service.closeWriteChannel();
        ASSERT_TRUE(service.waitForFinished(30000));
    }

    QProcess relay;
    relay.setProcessEnvironment(environment);
    relay.start(runtime, {QStringLiteral("--mcp-stdio"), profile});
    ASSERT_TRUE(relay.waitForStarted());
    relay.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_projects"}})"
                "\n");
    relay.closeWriteChannel();
    EXPECT_TRUE(relay.waitForFinished(30000));
    const json::Value reply = json::Value::parse(relay.readAllStandardOutput().toStdString());
    EXPECT_EQ(reply["id"], 1);
    EXPECT_EQ(reply["result"]["content"][0]["text"], R"({"projects":[]})") << reply.dump();

    // The hidden instance it started is this test's to end.
    const auto started = processesOf(profile, "--workspace-launch");
    EXPECT_EQ(started.size(), 1u);
    for (const pid_t pid : started)
        ::kill(pid, SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return processesOf(profile, "--workspace-launch").empty(); },
                          quillmere::test::kProcessAnswerMs));
}
