#include "workspace-service/WorkspaceService.h"

#include "pairwell/json/Dates.h"
#include "pairwell/json/Write.h"
#include "service/records/OperationNames.h"
#include "workspace-service/AgentConnection.h"
#include "workspace-service/Agents.h"
#include "workspace-service/ChangesReader.h"
#include "workspace-service/CouncilRuns.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Runs.h"
#include "workspace-service/Schema.h"
#include "workspace-service/ServiceLog.h"
#include "workspace-service/TaskTexts.h"
#include "workspace-service/git/Git.h"
#include "workspace-service/process/Adoptions.h"
#include "workspace-service/runner/AgentProcess.h"
#include "workspace-service/runner/PreviewUrl.h"
#include "workspace-service/runner/RunFiles.h"
#include "workspace-service/runner/RunStore.h"
#include "workspace-service/runner/TaskCheckouts.h"

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QUrl>

#include <array>
#include <unistd.h>

namespace quillmere::workspace {

struct OperationRoute
{
    std::string_view name;
    Handler handler;
    // Runs in a transaction, honours "requestKey" and may announce changes.
    bool mutating;
};

// Operations that wait on git: they answer later, and requests that come
// meanwhile are answered at once.
using LaterHandler = QCoro::Task<Value> (*)(Ctx &, Value);

struct LaterRoute
{
    std::string_view name;
    LaterHandler handler;
};

namespace {

constexpr auto kOperations = std::to_array<OperationRoute>({
    {operation::snapshot, ops::snapshot, false},
    {operation::changesSince, ops::changesSince, false},
    {operation::setPreferences, ops::setPreferences, true},
    {operation::createBoard, ops::createBoard, true},
    {operation::renameBoard, ops::renameBoard, true},
    {operation::setBoardIcon, ops::setBoardIcon, true},
    {operation::deleteBoard, ops::deleteBoard, true},
    {operation::getProjectFolder, ops::getProjectFolder, false},
    {operation::setProjectFolder, ops::setProjectFolder, true},
    {operation::createTask, ops::createTask, true},
    {operation::captureTask, ops::captureTask, true},
    {operation::getTask, ops::getTask, false},
    {operation::updateTask, ops::updateTask, true},
    {operation::moveTask, ops::moveTask, true},
    {operation::startIsolatedTask, ops::startIsolatedTask, true},
    {operation::reorderTasks, ops::reorderTasks, true},
    {operation::reorderAllTasks, ops::reorderAllTasks, true},
    {operation::trashTask, ops::trashTask, true},
    {operation::restoreTask, ops::restoreTask, true},
    {operation::forceCompleteTask, ops::forceCompleteTask, true},
    {operation::setTaskPlan, ops::setTaskPlan, true},
    {operation::manageArchivedTasks, ops::manageArchivedTasks, true},
    {operation::organizeTask, ops::organizeTask, true},
    {operation::listTaskComments, ops::listTaskComments, false},
    {operation::checkTaskComments, ops::checkTaskComments, true},
    {operation::addUserComment, ops::addUserComment, true},
    {operation::retryTaskComment, ops::retryTaskComment, true},
    {operation::withdrawRevisionRequest, ops::withdrawRevisionRequest, true},
    {operation::readCommentImage, ops::readCommentImage, false},
    {operation::listTaskFiles, ops::listTaskFiles, false},
    {operation::attachTaskFile, ops::attachTaskFile, true},
    {operation::readTaskFile, ops::readTaskFile, false},
    {operation::getTaskHistory, ops::getTaskHistory, false},
    {operation::restoreTaskRevision, ops::restoreTaskRevision, true},
    {operation::listTaskActivity, ops::listTaskActivity, false},
    {operation::previewDestructiveAction, ops::previewDestructiveAction, false},
    {operation::confirmDestructiveAction, ops::confirmDestructiveAction, true},
    {operation::cancelRestore, ops::cancelRestore, false},
    {operation::createBackup, ops::createBackup, true},
    {operation::previewLegacyImport, ops::previewLegacyImport, false},
    {operation::dailyStatus, ops::dailyStatus, false},
    {operation::dailyConfigure, ops::dailyConfigure, true},
    {operation::dailyRun, ops::dailyRun, true},
    {operation::windowState, ops::windowState, false},
    {operation::updateWorkPending, ops::updateWorkPending, false},
    {operation::setAgentAttention, ops::setAgentAttention, true},
    {operation::workspaceFind, ops::workspaceFind, false},
    {operation::getAgentSettings, ops::getAgentSettings, false},
    {operation::setAgentSettings, ops::setAgentSettings, true},
    {operation::connectionStatus, ops::connectionStatus, false},
    {operation::setConnection, ops::setConnection, false},
    {operation::resetConnectionKey, ops::resetConnectionKey, false},
    {operation::testConnection, ops::testConnection, false},
    {operation::agentSetupFields, ops::agentSetupFields, false},
    {operation::clientConfiguration, ops::clientConfiguration, false},
    {operation::copyTerminalSetup, ops::copyTerminalSetup, false},
    {operation::prepareProject, ops::prepareProject, false},
    {operation::writeProject, ops::writeProject, false},
    {operation::saveExtension, ops::saveExtension, false},
    {operation::listProductivitySkills, ops::listProductivitySkills, false},
    {operation::productivitySkillStatus, ops::skillStatus, false},
    {operation::installProductivitySkills, ops::installSkills, false},
    {operation::listCommunitySkills, ops::listCommunitySkills, false},
    {operation::communitySkillStatus, ops::communitySkillStatus, false},
    {operation::communitySkillPlan, ops::communitySkillPlan, false},
    {operation::installCommunitySkill, ops::installCommunitySkill, true},
    {operation::agentOptions, ops::agentOptions, false},
    {operation::getAgentModels, ops::getAgentModels, false},
    {operation::setAgentModels, ops::setAgentModels, true},
    {operation::agentEfforts, ops::agentEfforts, false},
    {operation::agentActions, ops::agentActions, false},
    {operation::councilOptions, ops::councilOptions, false},
    {operation::councilPreview, ops::councilPreview, false},
    {operation::councilStart, ops::councilStart, true},
    {operation::councilStatus, ops::councilStatus, false},
    {operation::councilRetry, ops::councilRetry, true},
    {operation::councilCancel, ops::councilCancel, true},
    {operation::codexGoal, ops::codexGoal, false},
    {operation::changeCodexGoal, ops::changeCodexGoal, true},
    {operation::taskDraft, ops::taskDraft, false},
    {operation::saveTaskDraft, ops::saveTaskDraft, true},
    {operation::getTaskAgentRun, ops::getTaskAgentRun, false},
    {operation::taskConversation, ops::taskConversation, false},
    {operation::taskComments, ops::taskComments, false},
    {operation::taskStop, ops::stopAgentRun, true},
    {operation::stopAgentRun, ops::stopAgentRun, true},
    {operation::answerAgentApproval, ops::answerAgentApproval, true},
    {operation::taskAnswer, ops::answerQuestions, true},
    {operation::recoverAgentRun, ops::recoverAgentRun, true},
    {operation::steerCodexTurn, ops::steerCodexTurn, true},
    {operation::openAgentThread, ops::openAgentThread, false},
    {operation::agentLimits, ops::agentLimits, false},
    {operation::taskConnectionStatus, ops::taskConnectionStatus, false},
    {operation::taskConnectionOpen, ops::taskConnectionOpen, false},
    {operation::taskConnectionRevoke, ops::taskConnectionRevoke, false},
    {operation::taskVerifyQuote, ops::taskVerifyQuote, false},
    {operation::taskFind, ops::taskFind, false},
    {operation::taskFindSource, ops::taskFindSource, false},
    {operation::taskLogs, ops::taskLogs, false},
    {operation::cancelTaskText, ops::cancelTaskText, false},
    {operation::cancelAgentChat, ops::cancelAgentChat, false},
    {operation::stopChat, ops::stopChat, false},
    {operation::startProviderHandoff, ops::startProviderHandoff, true},
    {operation::phoneSnapshot, ops::phoneSnapshot, false},
    {operation::phoneActivity, ops::listTaskActivity, false},
    {operation::setTaskField, ops::setTaskField, true},
    {operation::deleteArchivedTask, ops::deleteArchivedTask, true},
    {operation::emptyTrash, ops::emptyTrash, true},
    {operation::reorderTask, ops::reorderTask, true},
    {operation::phoneHandoff, ops::phoneHandoff, true},
    {operation::acceptPairedMessage, ops::acceptPairedMessage, true},
    {operation::acceptPairedStop, ops::acceptPairedStop, true},
    {operation::acceptPairedAnswer, ops::acceptPairedAnswer, true},
    {operation::pairedThreadPage, ops::pairedThreadPage, false},
    {operation::watchPairedThread, ops::pairedThreadPage, false},
    {operation::pairedCouncil, ops::pairedCouncil, true},
});

constexpr auto kLaterOperations = std::to_array<LaterRoute>({
    {operation::taskRecoveryPreview, ops::taskRecoveryPreview},
    {operation::taskRecoveryConfirm, ops::taskRecoveryConfirm},
    {operation::taskCommitPreview, ops::taskCommitPreview},
    {operation::taskCommitConfirm, ops::taskCommitConfirm},
    {operation::taskPushPreview, ops::taskPushPreview},
    {operation::taskPushConfirm, ops::taskPushConfirm},
    {operation::taskPullPreview, ops::taskPullPreview},
    {operation::taskPullConfirm, ops::taskPullConfirm},
});

template <class Route, std::size_t N> const Route *findRoute(const std::array<Route, N> &table, std::string_view name)
{
    for (const auto &route : table)
        if (route.name == name)
            return &route;
    return nullptr;
}

// Who made a change, as the history shows it, from the request key's prefix.
std::string originOf(const std::optional<std::string> &key)
{
    if (!key)
        return "This computer";
    if (key->starts_with("phone:"))
        return "Phone";
    if (key->starts_with("paired:"))
        return "Paired device";
    if (key->starts_with("mcp:"))
        return "Agent connection";
    return "This computer";
}

std::string whatOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "an unexpected failure";
    }
}

// The reply of a request that failed: its error, and the events it would
// have sent dropped.
void failed(std::string_view name, const std::exception_ptr &error, WorkspaceService::Outcome &out)
{
    try {
        std::rethrow_exception(error);
    } catch (const OperationError &e) {
        out.error = e.toJson();
    } catch (const StoreError &e) {
        qCWarning(lcServiceRequests, "%.*s: SQLite %d: %s", int(name.size()), name.data(), e.code(),
                  e.detail().c_str());
        out.error = OperationError(error_code::storage, e.description(), false).toJson();
        out.fatal = e.fatal();
    } catch (const pairwell::json::DecodeError &e) {
        out.error = OperationError(error_code::invalidArgument, e.description()).toJson();
    } catch (...) {
        qCWarning(lcServiceRequests, "%.*s: %s", int(name.size()), name.data(),
                  whatOf(std::current_exception()).c_str());
        out.error =
            OperationError(error_code::serviceError, "The workspace service couldn’t finish this request.", false)
                .toJson();
    }
    out.events = {};
    out.data.reset();
    out.dataText.reset();
}

} // namespace

std::filesystem::path WorkspaceService::databasePath(const std::filesystem::path &profile)
{
    return profile / "quillmere.sqlite";
}

namespace {

std::filesystem::path installedResources(const std::filesystem::path &executable)
{
    // <prefix>/lib/quillmere/helpers/quillmere-service → <prefix>/share/quillmere/service
    return executable.parent_path().parent_path().parent_path().parent_path() / "share" / "quillmere" / "service";
}

std::filesystem::path installedCatalog(const std::filesystem::path &executable)
{
    return installedResources(executable) / "agent-catalog.json";
}

// GitHub's API, or for tests a loopback address named in the environment:
// nothing else is taken, so no setting can send a token elsewhere.
std::string gitHubApiBase()
{
    const QString named = QProcessEnvironment::systemEnvironment().value(QStringLiteral("QUILLMERE_GITHUB_API"));
    const QUrl url(named, QUrl::StrictMode);
    const QString host = url.host();
    if (!named.isEmpty() && url.isValid() && url.scheme() == QStringLiteral("http") && url.path().isEmpty()
        && url.userInfo().isEmpty() && url.port() > 0
        && (host == QStringLiteral("127.0.0.1") || host == QStringLiteral("::1") || host == QStringLiteral("localhost")))
        return named.toStdString();
    return "https://api.github.com";
}

agents::AgentCatalog loadCatalog(const std::filesystem::path &file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return {};
    try {
        return agents::AgentCatalog::load(file);
    } catch (const pairwell::Error &e) {
        qCWarning(lcService, "the model catalogue \"%s\" cannot be read: %s", file.c_str(), e.what());
        return {};
    }
}

} // namespace

WorkspaceService::WorkspaceService(Options options)
    : m_probe(std::make_unique<agents::RuntimeProbe>()), m_async(std::make_unique<QObject>())
{
    m_state.profile = std::move(options.profile);
    m_state.appVersion = std::move(options.appVersion);
    m_state.toolFolders = std::move(options.toolFolders);
    m_state.gitHubApi = gitHubApiBase();
    m_state.runsAsRoot = options.runsAsRoot.value_or(::geteuid() == 0);
    m_codexGoals = std::move(options.codexGoals);
    m_state.codexGoals = m_codexGoals.get();
    std::error_code exeError;
    m_state.executable =
        options.executable.empty() ? std::filesystem::read_symlink("/proc/self/exe", exeError) : options.executable;
    std::error_code ec;
    if (!std::filesystem::exists(m_state.profile, ec)) {
        std::filesystem::create_directories(m_state.profile);
        std::filesystem::permissions(m_state.profile, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }
    m_state.resources =
        options.resourceFolder.empty() ? installedResources(m_state.executable) : options.resourceFolder;
    m_state.catalog =
        loadCatalog(options.catalogFile.empty() ? installedCatalog(m_state.executable) : options.catalogFile);
    m_db = std::make_unique<Database>(Database::open(databasePath(m_state.profile)));
    migrate(*m_db);
    m_checkpointer = std::make_unique<WalCheckpointer>(*m_db, databasePath(m_state.profile));
    // Keys answer retries of one request; a month is far beyond any retry.
    using namespace std::chrono;
    m_db->query("DELETE FROM request_keys WHERE created_at < ?1")
        .bind(pairwell::json::formatIso8601(system_clock::now() - days(30)))
        .run();
    forgetOldChanges(*m_db);
    if (options.servesAgents) {
        m_connection =
            std::make_unique<AgentConnection>(AgentConnection::Options{.profile = m_state.profile,
                                                                       .appVersion = m_state.appVersion,
                                                                       .toolFolders = m_state.toolFolders,
                                                                       .announce = std::move(options.announce),
                                                                       .resourceFolder = m_state.resources});
        m_state.connection = m_connection.get();
        if (setting(*m_db, "connectionEnabled", "0") == "1")
            m_connection->start(*m_db);
    }
    if (options.servesAgents) {
        // Before any job starts: the folders of jobs an earlier process ran,
        // left behind when it ended without its destructors.
        removeJobFolders(m_state.profile / "runs");
        m_texts = std::make_unique<TaskTexts>(m_state.profile / "runs", std::chrono::minutes(5));
        m_state.texts = m_texts.get();
        // The quick capture saves the idea itself when no draft comes in time.
        m_drafts = std::make_unique<TaskTexts>(m_state.profile / "runs", std::chrono::seconds(60));
        m_chats = std::make_unique<TaskTexts>(m_state.profile / "runs", std::chrono::minutes(10),
                                              "The chat request was stopped.");
        m_state.chats = m_chats.get();
        m_git = std::make_unique<Git>(m_state.toolFolders, m_state.profile / "runs");
        m_state.git = m_git.get();
        m_checkouts = std::make_unique<TaskCheckouts>(*m_git, m_state.profile);
        m_scans = std::make_unique<WorkerThread>(std::move(options.scanStarts));
        m_changes = std::make_unique<SharedComputations<Outcome>>(
            [this](const std::string &taskId, std::function<void(Outcome)> done) {
                computeChanges(taskId, std::move(done));
            });
        // No job of a consultation outlives the process that ran it.
        {
            Transaction tx(*m_db);
            interruptCouncilRuns(*m_db, pairwell::json::formatIso8601(std::chrono::system_clock::now()));
            tx.commit();
        }
        m_council = std::make_unique<CouncilRuns>(CouncilRuns::Options{.db = *m_db,
                                                                       .state = m_state,
                                                                       .runsFolder = m_state.profile / "runs",
                                                                       .limit = kCouncilJobLimit,
                                                                       .taskRun = options.runEvents.taskRun});
        m_state.council = m_council.get();
    }
    if (options.adapters) {
        m_runEvents = options.runEvents;
        m_runs = std::make_unique<RunSupervisor>(RunSupervisor::Options{.db = *m_db,
                                                                        .state = m_state,
                                                                        .events = std::move(options.runEvents),
                                                                        .timings = options.runTimings,
                                                                        .clock = options.runClock,
                                                                        .adapters = std::move(options.adapters)});
        m_state.runs = m_runs.get();
        m_runs->recover();
        m_runs->schedule();
        m_requestCheck = std::make_unique<QTimer>();
        m_requestCheck->setInterval(kRequestCheckInterval);
        QObject::connect(m_requestCheck.get(), &QTimer::timeout, [this] {
            // Done tasks leave for the archive on time even when no client
            // reads a snapshot.
            if (archiveDueTasks() && m_runEvents.changed)
                m_runEvents.changed();
            const Outcome out = checkRevisionRequests();
            for (const auto &task : out.events.taskRuns)
                if (m_runEvents.taskRun)
                    m_runEvents.taskRun(task);
            if (out.events.changed && m_runEvents.changed)
                m_runEvents.changed();
            if (out.fatal && m_runEvents.storeFailed)
                m_runEvents.storeFailed("Quillmere can no longer read or save its workspace database.");
            // A detached terminal that was closed is reaped; what else the
            // service adopted was ended as its job's reaper ended.
            endAdopted();
        });
        m_requestCheck->start();
        archiveDueTasks();
    } else if (options.servesAgents) {
        // Runs that were active are not active any more: no process of theirs exists.
        Transaction tx(*m_db);
        interruptActiveRuns(*m_db, pairwell::json::formatIso8601(std::chrono::system_clock::now()));
        tx.commit();
    }
}

WorkspaceService::~WorkspaceService()
{
    // Answers still on their way go nowhere; then what waits on git ends
    // (and lets go of the folders it held) while the rest still stands.
    m_async.reset();
    m_changes.reset();
    m_scans.reset();
    m_state.git = nullptr;
    m_git.reset();
    m_checkouts.reset();
    m_requestCheck.reset();
    m_state.runs = nullptr;
    m_runs.reset();
    m_state.texts = nullptr;
    m_texts.reset();
    m_state.council = nullptr;
    m_council.reset();
    m_drafts.reset();
}

void WorkspaceService::shutdown()
{
    if (m_requestCheck)
        m_requestCheck->stop();
    if (m_runs)
        m_runs->shutdown();
}

void WorkspaceService::run(const OperationRoute &route, const Value &rawInput, ReplyForm form, Outcome &out)
{
    const Input in(rawInput);
    const auto key = route.mutating ? in.requestKey() : std::nullopt;
    Ctx ctx = context(route.name, key);
    if (!route.mutating) {
        if (route.name == operation::snapshot || route.name == operation::changesSince) {
            // The write lock only when a task is due: agent output commits
            // through a connection of its own, and a snapshot waiting on each
            // of a flood's commits would sleep in SQLite's busy handler.
            if (completedTasksDue(*m_db)) {
                Transaction tx(*m_db);
                archiveCompletedTasks(ctx);
                tx.commit();
            }
            // At 10,000 tasks, values cost more than the store's read.
            if (form == ReplyForm::text && route.name == operation::snapshot) {
                try {
                    out.dataText = snapshotText(ctx);
                    out.events = ctx.events;
                    return;
                } catch (const pairwell::json::EncodeError &) {
                    // Stored text that is not UTF-8: the value form fails to
                    // be written where every reply does, with its answer.
                }
            }
        }
        out.data = route.handler(ctx, in);
        out.events = ctx.events;
        return;
    }

    Transaction tx(*m_db);
    if (key) {
        auto &q = m_db->query("SELECT name, reply FROM request_keys WHERE key = ?1");
        q.bind(*key);
        if (q.step()) {
            const std::string name = q.text(0);
            const std::string reply = q.text(1);
            q.run();
            // Only the operation is compared: a retry under the same key
            // gets the first reply whatever else it carries.
            if (name != route.name)
                throw OperationError(error_code::requestKeyReused,
                                     "This request key was already used for another operation.");
            out.data = pairwell::json::parse(reply);
            return;
        }
    }
    Value data = route.handler(ctx, in);
    ops::addMutationFields(ctx, in, data);
    if (key && ctx.recordsKey)
        m_db->query("INSERT INTO request_keys (key, name, reply, created_at) VALUES (?1, ?2, ?3, ?4)")
            .bind(*key, route.name, pairwell::json::write(data, {.escapeSlashes = false}), ctx.now)
            .run();
    tx.commit();
    for (auto &effect : ctx.afterCommit)
        effect();
    out.events = ctx.events;
    out.data = std::move(data);
}

void WorkspaceService::prepareSnapshot()
{
    Ctx ctx = context(operation::snapshot, std::nullopt);
    try {
        snapshotText(ctx);
    } catch (const std::exception &) {
        // The request reads again and answers with what went wrong.
    }
}

Ctx WorkspaceService::context(std::string_view operation, const std::optional<std::string> &requestKey)
{
    return Ctx{.db = *m_db,
               .state = m_state,
               .now = pairwell::json::formatIso8601(std::chrono::system_clock::now()),
               .operation = std::string(operation),
               .origin = originOf(requestKey),
               .events = {},
               .afterCommit = {},
               .recordsKey = true};
}

WorkspaceService::Outcome WorkspaceService::runtimeStatus()
{
    Outcome out;
    out.later = [this](std::function<void(Outcome)> deliver) {
        auto probe =
            [](agents::RuntimeProbe &probe,
               std::vector<std::pair<Agent, std::optional<std::filesystem::path>>> commands) -> QCoro::Task<Value> {
            // Started together, so three slow tools take as long as the slowest.
            // Asked as agents are run: with the agents' environment, not the service's.
            const QProcessEnvironment environment = agentEnvironment(QProcessEnvironment::systemEnvironment(), {});
            std::vector<std::pair<Agent, QCoro::Task<agents::RuntimeInfo>>> running;
            for (auto &[agent, command] : commands)
                if (command)
                    running.emplace_back(agent, probe.status(command->string(), environment));
            Value reply = Value::object();
            for (const auto &[agent, command] : commands)
                reply[std::string(pairwell::json::textOf(agent))] = Value{{"installed", false}};
            for (auto &[agent, task] : running) {
                const agents::RuntimeInfo info = co_await task;
                Value entry{{"installed", info.installed}};
                if (info.version)
                    entry["version"] = *info.version;
                reply[std::string(pairwell::json::textOf(agent))] = std::move(entry);
            }
            co_return reply;
        };
        std::vector<std::pair<Agent, std::optional<std::filesystem::path>>> commands;
        for (const Agent agent : kAllAgents)
            commands.emplace_back(agent, agentCommand(m_state, agent));
        QCoro::connect(probe(*m_probe, std::move(commands)), m_async.get(), [deliver](Value reply) {
            Outcome done;
            done.data = std::move(reply);
            deliver(std::move(done));
        });
    };
    return out;
}

WorkspaceService::Outcome WorkspaceService::runDueDailyBackup()
{
    static constexpr OperationRoute kDue{"native_daily_run_if_due", ops::dailyRunIfDue, true};
    Outcome out;
    try {
        run(kDue, Value::object(), ReplyForm::value, out);
    } catch (const std::exception &e) {
        qCWarning(lcServiceBackup, "%s", e.what());
        out.error = OperationError(error_code::backupFailed, "The daily backup couldn’t be made.", false).toJson();
        out.events = {};
    }
    return out;
}

bool WorkspaceService::archiveDueTasks()
{
    try {
        // As for a snapshot: the write lock only when there is something to
        // archive, so the timer never waits behind the agent output's commits.
        if (!completedTasksDue(*m_db))
            return false;
        Ctx ctx = context("archive", std::nullopt);
        Transaction tx(*m_db);
        const bool moved = archiveCompletedTasks(ctx);
        tx.commit();
        return moved;
    } catch (const std::exception &e) {
        qCWarning(lcService, "archiving completed tasks failed: %s", e.what());
        return false;
    }
}

WorkspaceService::Outcome WorkspaceService::checkRevisionRequests()
{
    return handle(operation::checkTaskComments, Value::object());
}

void WorkspaceService::setRequestCheckInterval(std::chrono::milliseconds interval)
{
    if (m_requestCheck)
        m_requestCheck->start(interval);
}

WorkspaceService::Outcome WorkspaceService::handle(std::string_view name, const Value &input, ReplyForm form)
{
    if (name == operation::agentRuntimeStatus)
        return runtimeStatus();
    if (name == operation::taskText)
        return taskText(input);
    if (name == operation::draftTask)
        return draftTask(input);
    if (name == operation::agentChat)
        return agentChat(input);
    if (name == operation::taskChanges)
        return taskChanges(input);
    if (const LaterRoute *later = findRoute(kLaterOperations, name))
        return answerLater(*later, input);
    const OperationRoute *route = findRoute(kOperations, name);
    if (!route) {
        Outcome out;
        failed(name,
               std::make_exception_ptr(OperationError(error_code::notSupported, "This version of Quillmere can’t do “"
                                                                                    + std::string(name) + "” yet.")),
               out);
        return out;
    }
    std::optional<CheckoutNeeded> needed;
    Outcome out = runNow(*route, input, form, needed);
    if (needed)
        return withCheckout(*route, input, form, std::move(*needed));
    return out;
}

WorkspaceService::Outcome WorkspaceService::runNow(const OperationRoute &route, const Value &input, ReplyForm form,
                                                   std::optional<CheckoutNeeded> &needed)
{
    Outcome out;
    try {
        run(route, input, form, out);
    } catch (const CheckoutNeeded &n) {
        // Nothing was written: the transaction rolled back.
        needed = n;
        out = {};
    } catch (...) {
        failed(route.name, std::current_exception(), out);
    }
    return out;
}

WorkspaceService::Outcome WorkspaceService::withCheckout(const OperationRoute &route, const Value &input,
                                                         ReplyForm form, CheckoutNeeded needed)
{
    Outcome out;
    out.later = [this, &route, input, form, needed](std::function<void(Outcome)> deliver) {
        auto answer = [](WorkspaceService &self, const OperationRoute &route, Value input, ReplyForm form,
                         CheckoutNeeded needed) -> QCoro::Task<Outcome> {
            Outcome done;
            try {
                // The project folder can change while git works; the request
                // is then answered again for the folder it names now.
                for (int attempt = 0; attempt < 3; ++attempt) {
                    PreparedCheckout prepared = co_await self.prepareCheckout(needed);
                    self.m_state.preparedCheckout = std::move(prepared);
                    std::optional<CheckoutNeeded> again;
                    done = self.runNow(route, input, form, again);
                    self.m_state.preparedCheckout.reset();
                    if (!again)
                        co_return done;
                    needed = std::move(*again);
                }
                conflict("The project folder changed while the task’s own checkout was being made. Send the task "
                         "again.");
            } catch (const ServiceEnding &) {
                co_return Outcome{}; // nobody is left to answer, and nothing here may be touched
            } catch (...) {
                failed(route.name, std::current_exception(), done);
            }
            co_return done;
        };
        QCoro::connect(answer(*this, route, input, form, needed), m_async.get(),
                       [deliver](Outcome done) { deliver(std::move(done)); });
    };
    return out;
}

QCoro::Task<PreparedCheckout> WorkspaceService::prepareCheckout(CheckoutNeeded needed)
{
    if (!m_checkouts)
        throw OperationError(error_code::notSupported, "A task can’t have its own checkout here.");
    TaskCheckout made = co_await m_checkouts->make(needed.projectFolder, needed.taskId);
    co_return PreparedCheckout{.projectFolder = needed.projectFolder,
                               .taskId = needed.taskId,
                               .worktree = made.worktree,
                               .startCommit = made.startCommit};
}

WorkspaceService::Outcome WorkspaceService::answerLater(const LaterRoute &route, const Value &input)
{
    Outcome out;
    out.later = [this, &route, input](std::function<void(Outcome)> deliver) {
        auto answer = [](WorkspaceService &self, const LaterRoute &route, Value input) -> QCoro::Task<Outcome> {
            Outcome done;
            try {
                Ctx ctx = self.context(route.name, std::nullopt);
                Value reply = co_await route.handler(ctx, std::move(input));
                done.data = std::move(reply);
                done.events = std::move(ctx.events);
            } catch (const ServiceEnding &) {
                co_return Outcome{};
            } catch (...) {
                failed(route.name, std::current_exception(), done);
            }
            co_return done;
        };
        QCoro::connect(answer(*this, route, input), m_async.get(),
                       [deliver](Outcome done) { deliver(std::move(done)); });
    };
    return out;
}

WorkspaceService::Outcome WorkspaceService::taskChanges(const Value &rawInput)
{
    Outcome out;
    std::string taskId;
    try {
        const Input in(rawInput);
        taskId = requireTask(*m_db, in.text("task")).id;
        if (!m_git)
            throw OperationError(error_code::notSupported, "Reading a task’s changes isn’t available here.");
    } catch (...) {
        failed(operation::taskChanges, std::current_exception(), out);
        return out;
    }
    out.later = [this, taskId](std::function<void(Outcome)> deliver) {
        m_changes->request(taskId, [deliver](const Outcome &done) { deliver(done); });
    };
    return out;
}

void WorkspaceService::computeChanges(const std::string &taskId, std::function<void(Outcome)> done)
{
    auto compute = [](WorkspaceService &self, std::string taskId) -> QCoro::Task<Outcome> {
        Outcome out;
        try {
            // Read when the computation starts, so a request that waited gets
            // the run and folder of its own moment.
            ChangesSource source = changesSourceOf(*self.m_db, taskId);
            const std::optional<std::string> runId = source.runId;
            const ChangesReader reader(*self.m_git, *self.m_scans, std::move(source));
            TaskChangesResult changes = co_await reader.read();
            if (runId && storeChangesSummary(*self.m_db, *runId, changes))
                out.events.changed = true;
            out.data = encode(changes);
        } catch (const ServiceEnding &) {
            co_return Outcome{};
        } catch (...) {
            failed(operation::taskChanges, std::current_exception(), out);
        }
        co_return out;
    };
    QCoro::connect(compute(*this, taskId), m_async.get(), [done = std::move(done)](Outcome result) { done(result); });
}

WorkspaceService::Outcome WorkspaceService::setRunPreviewUrl(const std::string &runId, const std::string &url)
{
    Outcome out;
    try {
        const auto accepted = acceptedPreviewUrl(url);
        if (!accepted)
            invalid("Report an http or https address on this computer: localhost, 127.0.0.1 or [::1].");
        Transaction tx(*m_db);
        auto run = loadRun(*m_db, runId);
        if (!run)
            notFound("This run no longer exists.");
        if (run->run.previewUrl != accepted) {
            run->run.previewUrl = accepted;
            saveRun(*m_db, *run);
            out.events.taskRuns.insert(run->run.taskId);
            out.events.changed = true;
        }
        tx.commit();
        out.data = Value{{"previewUrl", *accepted}};
    } catch (...) {
        failed("report_preview_url", std::current_exception(), out);
    }
    return out;
}

} // namespace quillmere::workspace
