#include "workspace-service/WorkspaceService.h"

#include "pairwell/json/Dates.h"
#include "pairwell/json/Write.h"
#include "workspace-service/AgentConnection.h"
#include "workspace-service/Agents.h"
#include "workspace-service/Operations.h"
#include "workspace-service/Schema.h"

#include <QCoroTask>
#include <QProcessEnvironment>

#include <array>
#include <iostream>

namespace quillmere::workspace {

struct OperationRoute
{
    std::string_view name;
    Handler handler;
    // Runs in a transaction, honours "requestKey" and may announce changes.
    bool mutating;
};

namespace {

constexpr auto kOperations = std::to_array<OperationRoute>({
    {"snapshot", ops::snapshot, false},
    {"set_preferences", ops::setPreferences, true},
    {"create_board", ops::createBoard, true},
    {"rename_board", ops::renameBoard, true},
    {"set_board_icon", ops::setBoardIcon, true},
    {"delete_board", ops::deleteBoard, true},
    {"get_project_folder", ops::getProjectFolder, false},
    {"set_project_folder", ops::setProjectFolder, true},
    {"create_task", ops::createTask, true},
    {"capture_task", ops::captureTask, true},
    {"get_task", ops::getTask, false},
    {"update_task", ops::updateTask, true},
    {"move_task", ops::moveTask, true},
    {"reorder_tasks", ops::reorderTasks, true},
    {"reorder_all_tasks", ops::reorderAllTasks, true},
    {"trash_task", ops::trashTask, true},
    {"restore_task", ops::restoreTask, true},
    {"force_complete_task", ops::forceCompleteTask, true},
    {"set_task_plan", ops::setTaskPlan, true},
    {"manage_archived_tasks", ops::manageArchivedTasks, true},
    {"companion_organize_task", ops::organizeTask, true},
    {"list_task_comments", ops::listTaskComments, false},
    {"check_task_comments", ops::checkTaskComments, false},
    {"add_user_comment", ops::addUserComment, true},
    {"retry_task_comment", ops::retryTaskComment, true},
    {"withdraw_revision_request", ops::withdrawRevisionRequest, true},
    {"read_comment_image", ops::readCommentImage, false},
    {"list_task_files", ops::listTaskFiles, false},
    {"attach_task_file", ops::attachTaskFile, true},
    {"read_task_file", ops::readTaskFile, false},
    {"get_task_history", ops::getTaskHistory, false},
    {"restore_task_revision", ops::restoreTaskRevision, true},
    {"list_task_activity", ops::listTaskActivity, false},
    {"preview_destructive_action", ops::previewDestructiveAction, false},
    {"confirm_destructive_action", ops::confirmDestructiveAction, true},
    {"native_cancel_restore", ops::cancelRestore, false},
    {"create_backup", ops::createBackup, true},
    {"native_preview_electron", ops::previewLegacyImport, false},
    {"native_daily_status", ops::dailyStatus, false},
    {"native_daily_configure", ops::dailyConfigure, true},
    {"native_daily_run", ops::dailyRun, true},
    {"native_window_state", ops::windowState, false},
    {"native_update_work_pending", ops::updateWorkPending, false},
    {"native_workspace_find", ops::workspaceFind, false},
    {"get_agent_settings", ops::getAgentSettings, false},
    {"set_agent_settings", ops::setAgentSettings, true},
    {"connection_status", ops::connectionStatus, false},
    {"set_connection", ops::setConnection, false},
    {"reset_connection_key", ops::resetConnectionKey, false},
    {"native_test_connection", ops::testConnection, false},
    {"agent_setup_fields", ops::agentSetupFields, false},
    {"client_configuration", ops::clientConfiguration, false},
    {"copy_terminal_setup", ops::copyTerminalSetup, false},
    {"native_prepare_project", ops::prepareProject, false},
    {"native_write_project", ops::writeProject, false},
    {"native_save_extension", ops::saveExtension, false},
    {"productivity_skill_status", ops::skillStatus, false},
    {"install_productivity_skills", ops::installSkills, false},
    {"native_agent_options", ops::agentOptions, false},
    {"native_agent_efforts", ops::agentEfforts, false},
    {"native_task_draft", ops::taskDraft, false},
    {"native_task_save_draft", ops::saveTaskDraft, true},
    {"get_task_agent_run", ops::getTaskAgentRun, false},
    {"native_task_conversation", ops::taskConversation, false},
    {"native_task_stop", ops::stopAgentRun, true},
    {"stop_agent_run", ops::stopAgentRun, true},
    {"answer_agent_approval", ops::answerAgentApproval, true},
    {"native_task_answer", ops::answerQuestions, true},
    {"recover_agent_run", ops::recoverAgentRun, true},
    {"native_steer_codex_turn", ops::steerCodexTurn, true},
    {"open_agent_thread", ops::openAgentThread, false},
    {"native_agent_limits", ops::agentLimits, false},
});

const OperationRoute *findOperation(std::string_view name)
{
    for (const auto &op : kOperations)
        if (op.name == name)
            return &op;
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

Value errorJson(const OperationError &e)
{
    Value v{{"code", e.code()}, {"message", e.description()}, {"rejected", e.rejected()}};
    if (e.current())
        v["details"] = Value{{"current", *e.current()}};
    return v;
}

} // namespace

std::filesystem::path WorkspaceService::databasePath(const std::filesystem::path &profile)
{
    return profile / "quillmere.sqlite";
}

namespace {

std::filesystem::path installedCatalog(const std::filesystem::path &executable)
{
    // <prefix>/lib/quillmere/helpers/quillmere-service → <prefix>/share/quillmere/service
    return executable.parent_path().parent_path().parent_path().parent_path() / "share" / "quillmere" / "service"
           / "agent-catalog.json";
}

agents::AgentCatalog loadCatalog(const std::filesystem::path &file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return {};
    try {
        return agents::AgentCatalog::load(file);
    } catch (const pairwell::Error &e) {
        std::cerr << "quillmere-service: the model catalogue " << file << " cannot be read: " << e.what() << '\n';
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
    std::error_code exeError;
    m_state.executable =
        options.executable.empty() ? std::filesystem::read_symlink("/proc/self/exe", exeError) : options.executable;
    std::error_code ec;
    if (!std::filesystem::exists(m_state.profile, ec)) {
        std::filesystem::create_directories(m_state.profile);
        std::filesystem::permissions(m_state.profile, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }
    m_state.catalog =
        loadCatalog(options.catalogFile.empty() ? installedCatalog(m_state.executable) : options.catalogFile);
    m_db = std::make_unique<Database>(Database::open(databasePath(m_state.profile)));
    migrate(*m_db);
    // Keys answer retries of one request; a month is far beyond any retry.
    using namespace std::chrono;
    m_db->query("DELETE FROM request_keys WHERE created_at < ?1")
        .bind(pairwell::json::formatIso8601(system_clock::now() - days(30)))
        .run();
    if (options.servesAgents) {
        m_connection =
            std::make_unique<AgentConnection>(AgentConnection::Options{.profile = m_state.profile,
                                                                       .appVersion = m_state.appVersion,
                                                                       .toolFolders = m_state.toolFolders,
                                                                       .announce = std::move(options.announce)});
        m_state.connection = m_connection.get();
        if (setting(*m_db, "connectionEnabled", "0") == "1")
            m_connection->start(*m_db);
    }
    if (options.adapters) {
        m_runs = std::make_unique<RunSupervisor>(RunSupervisor::Options{.db = *m_db,
                                                                        .state = m_state,
                                                                        .events = std::move(options.runEvents),
                                                                        .timings = options.runTimings,
                                                                        .clock = options.runClock,
                                                                        .adapters = std::move(options.adapters)});
        m_state.runs = m_runs.get();
        m_runs->recover();
        m_runs->schedule();
    } else if (options.servesAgents) {
        // Runs that were active are not active any more: no process of theirs exists.
        Transaction tx(*m_db);
        interruptActiveRuns(*m_db, pairwell::json::formatIso8601(std::chrono::system_clock::now()));
        tx.commit();
    }
}

WorkspaceService::~WorkspaceService()
{
    m_state.runs = nullptr;
    m_runs.reset();
}

void WorkspaceService::shutdown()
{
    if (m_runs)
        m_runs->shutdown();
}

Value WorkspaceService::run(const OperationRoute &route, const Value &rawInput, Events &events)
{
    const Input in(rawInput);
    const auto key = route.mutating ? in.requestKey() : std::nullopt;
    Ctx ctx{.db = *m_db,
            .state = m_state,
            .now = pairwell::json::formatIso8601(std::chrono::system_clock::now()),
            .operation = std::string(route.name),
            .origin = originOf(key),
            .events = {},
            .afterCommit = {}};
    if (!route.mutating) {
        if (route.name == "snapshot") {
            Transaction tx(*m_db);
            archiveCompletedTasks(ctx);
            tx.commit();
        }
        Value data = route.handler(ctx, in);
        events = ctx.events;
        return data;
    }

    Transaction tx(*m_db);
    if (key) {
        auto &q = m_db->query("SELECT name, reply FROM request_keys WHERE key = ?1");
        q.bind(*key);
        if (q.step()) {
            const std::string name = q.text(0);
            const std::string reply = q.text(1);
            q.run();
            if (name != route.name)
                invalid("This request key was already used for another operation.");
            return pairwell::json::parse(reply);
        }
    }
    Value data = route.handler(ctx, in);
    if (key)
        m_db->query("INSERT INTO request_keys (key, name, reply, created_at) VALUES (?1, ?2, ?3, ?4)")
            .bind(*key, route.name, pairwell::json::write(data, {.escapeSlashes = false}), ctx.now)
            .run();
    tx.commit();
    for (auto &effect : ctx.afterCommit)
        effect();
    events = ctx.events;
    return data;
}

WorkspaceService::Outcome WorkspaceService::runtimeStatus()
{
    Outcome out;
    out.later = [this](std::function<void(Outcome)> deliver) {
        auto probe =
            [](agents::RuntimeProbe &probe,
               std::vector<std::pair<Agent, std::optional<std::filesystem::path>>> commands) -> QCoro::Task<Value> {
            // Started together, so three slow tools take as long as the slowest.
            std::vector<std::pair<Agent, QCoro::Task<agents::RuntimeInfo>>> running;
            for (auto &[agent, command] : commands)
                if (command)
                    running.emplace_back(agent,
                                         probe.status(command->string(), QProcessEnvironment::systemEnvironment()));
            Value reply = Value::object();
            for (const auto &[agent, command] : commands)
                reply[std::string(storedText(agent))] = Value{{"installed", false}};
            for (auto &[agent, task] : running) {
                const agents::RuntimeInfo info = co_await task;
                Value entry{{"installed", info.installed}};
                if (info.version)
                    entry["version"] = *info.version;
                reply[std::string(storedText(agent))] = std::move(entry);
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

WorkspaceService::Outcome WorkspaceService::handle(std::string_view name, const Value &input)
{
    if (name == "agent_runtime_status")
        return runtimeStatus();
    Outcome out;
    const OperationRoute *route = findOperation(name);
    try {
        if (!route)
            throw OperationError("NOT_SUPPORTED",
                                 "This version of Quillmere can’t do “" + std::string(name) + "” yet.");
        out.data = run(*route, input, out.events);
    } catch (const OperationError &e) {
        out.error = errorJson(e);
    } catch (const StoreError &e) {
        std::cerr << "quillmere-service: " << name << ": SQLite " << e.code() << ": " << e.detail() << '\n';
        out.error = errorJson(OperationError("STORAGE", e.description(), false));
        out.fatal = e.fatal();
    } catch (const pairwell::json::DecodeError &e) {
        out.error = errorJson(OperationError("INVALID_ARGUMENT", e.description()));
    } catch (const std::exception &e) {
        std::cerr << "quillmere-service: " << name << ": " << e.what() << '\n';
        out.error =
            errorJson(OperationError("SERVICE_ERROR", "The workspace service couldn’t finish this request.", false));
    }
    if (out.error)
        out.events = {};
    return out;
}

} // namespace quillmere::workspace
