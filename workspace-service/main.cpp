// quillmere-service: the workspace service the app runs as its child.
//
//   quillmere-service <entry file> <profile> <app executable> <version> visible|hidden
//   quillmere-service <backup entry file> <profile>
//   quillmere-service --mcp-stdio <profile>
//
// The entry file (share/quillmere/service/*.json) names the mode. Requests
// arrive as newline-delimited JSON on stdin and are answered on stdout; logs
// go to stderr only.
//
// Qt's event loop reads stdin, so agent runs go on between requests. Quick
// requests are answered in full (one SQLite transaction) as they are read,
// so they answer in order; a request that waits on a process answers when it
// is done. The local agent connection runs its own event loop on its own
// thread and writes only events ("changed") to stdout; every line goes out
// whole under one lock.

#include "pairwell/json/Utf8.h"
#include "pairwell/json/Write.h"
#include "service/records/EventNames.h"
#include "workspace-service/Backups.h"
#include "workspace-service/CodexGoals.h"
#include "workspace-service/EventOutbox.h"
#include "workspace-service/McpRelay.h"
#include "workspace-service/OperationError.h"
#include "workspace-service/ServiceInput.h"
#include "workspace-service/ServiceLock.h"
#include "workspace-service/ServiceLog.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/WorkspaceService.h"
#include "workspace-service/agents/AgentAdapter.h"
#include "workspace-service/process/Adoptions.h"
#include "workspace-service/process/ProcessGroup.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::workspace;
using pairwell::json::Value;

namespace {

std::mutex g_stdout;

void writeText(std::string line)
{
    line.push_back('\n');
    const std::lock_guard lock(g_stdout);
    // A reader that went away is noticed by the end of our input, not here.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// One line from its parts, without joining them first: a snapshot's text is
// megabytes, and a copy of it costs more than the write.
void writeTextParts(std::initializer_list<std::string_view> parts)
{
    const std::lock_guard lock(g_stdout);
    for (const std::string_view part : parts)
        std::fwrite(part.data(), 1, part.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void writeLine(const Value &value)
{
    writeText(pairwell::json::write(value, {.escapeSlashes = false}));
}

void writeEvent(event::Name name)
{
    writeLine(Value{{"event", name.text()}});
}

void writeTaskEvent(event::Name name, const std::string &task)
{
    writeLine(Value{{"event", name.text()}, {"task", task}});
}

void writeFailure(const std::string &message, error_code::Code code = error_code::storage)
{
    writeLine(Value{{"event", event::failed.text()}, {"error", OperationError(code, message, false).toJson()}});
}

std::vector<std::filesystem::path> toolFolders()
{
    std::vector<std::filesystem::path> out;
    const char *path = std::getenv("PATH");
    std::stringstream in(path ? path : "");
    std::string folder;
    while (std::getline(in, folder, ':'))
        if (!folder.empty())
            out.emplace_back(folder);
    return out;
}

std::string entryMode(const char *file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    try {
        const Value v = pairwell::json::parse(text.str());
        if (v.is_object() && v.contains("mode") && v["mode"].is_string())
            return v["mode"].get<std::string>();
    } catch (const pairwell::Error &) {
    }
    return {};
}

// A line that names no request: the app hears of it as an event, since no
// caller can be told, and nobody is left waiting on a reply that never comes.
void requestFailed(const std::string &message)
{
    writeLine(Value{{"event", event::requestFailed.text()},
                    {"error", OperationError(error_code::invalidArgument, message).toJson()}});
}

// The request object of one line, or none after telling the app why not.
std::optional<Value> readRequest(std::string_view line)
{
    if (!pairwell::json::isValidUtf8(line)) {
        requestFailed("The workspace service received a request that isn’t valid UTF-8 text.");
        return std::nullopt;
    }
    std::optional<Value> request;
    try {
        request = pairwell::json::parse(line);
    } catch (const pairwell::json::DecodeError &e) {
        requestFailed(e.kind() == pairwell::json::DecodeError::Kind::TooDeep
                          ? "The workspace service received a request nested deeper than "
                                + std::to_string(pairwell::json::kMaxNestingDepth) + " levels."
                          : "The workspace service received a request that isn’t valid JSON.");
        return std::nullopt;
    }
    const auto id = request->is_object() ? request->find("id") : request->end();
    if (!request->is_object() || id == request->end() || !id->is_string()) {
        requestFailed("The workspace service received a request without a text “id”.");
        return std::nullopt;
    }
    return request;
}

// Writes the reply; one the encoder refuses still answers its request.
void writeReply(const Value &id, WorkspaceService::Outcome &outcome)
{
    std::string text;
    try {
        if (outcome.dataText && !outcome.error) {
            // The same bytes as the value form: keys in byte order, "data" first.
            std::string tail = ",\"id\":";
            pairwell::json::writeTo(tail, id, {.escapeSlashes = false});
            tail += '}';
            writeTextParts({"{\"data\":", *outcome.dataText, tail});
            return;
        } else {
            text = pairwell::json::write(outcome.error ? Value{{"id", id}, {"error", std::move(*outcome.error)}}
                                                       : Value{{"id", id}, {"data", std::move(*outcome.data)}},
                                         {.escapeSlashes = false});
        }
    } catch (const pairwell::json::EncodeError &e) {
        qCWarning(lcServiceRequests, "a reply could not be written: %s", e.description().c_str());
        const OperationError unsent(error_code::serviceError, "The workspace service couldn’t send its reply.", false);
        text = pairwell::json::write(Value{{"id", id}, {"error", unsent.toJson()}}, {.escapeSlashes = false});
    }
    writeText(std::move(text));
}

void reply(const Value &id, WorkspaceService::Outcome outcome);

void answer(WorkspaceService &service, std::string_view line)
{
    const auto request = readRequest(line);
    if (!request)
        return;
    static const Value kNoInput = Value::object();
    const Value &id = request->at("id");
    const auto name = request->find("name");
    const auto input = request->find("input");
    WorkspaceService::Outcome outcome;
    if (name == request->end() || !name->is_string())
        outcome.error =
            OperationError(error_code::invalidArgument, "The request must name its operation in a text “name”.")
                .toJson();
    else if (input != request->end() && !input->is_object())
        outcome.error =
            OperationError(error_code::invalidArgument, "The request input must be a JSON object.").toJson();
    else
        outcome = service.handle(name->get_ref<const std::string &>(), input != request->end() ? *input : kNoInput,
                                 WorkspaceService::ReplyForm::text);
    reply(id, std::move(outcome));
}

// The reply and the events of one request; an operation that waits on a
// process answers when it is done, and the requests after it do not wait.
void reply(const Value &id, WorkspaceService::Outcome outcome)
{
    if (outcome.later) {
        auto later = std::move(outcome.later);
        later([id](WorkspaceService::Outcome done) { reply(id, std::move(done)); });
        return;
    }
    // "changed" comes before the reply: a client that has read the reply has
    // heard of the change, so it knows a snapshot it asks next shows it and
    // that the refresh the event calls for can be left out.
    if (outcome.events.changed)
        writeEvent(event::changed);
    writeReply(id, outcome);
    for (const auto &task : outcome.events.taskRuns)
        writeTaskEvent(event::taskRun, task);
    if (outcome.events.backupChanged)
        writeEvent(event::backupChanged);
    if (outcome.events.conversationReset)
        writeEvent(event::conversationReset);
    if (outcome.fatal) {
        writeFailure("Quillmere can no longer read or save its workspace database.");
        std::exit(1);
    }
}

// Events of changes agents made through the local connection, from its thread.
void announceFromAgents(event::Name name, std::string_view task)
{
    if (name == event::taskRun) {
        writeTaskEvent(event::taskRun, std::string(task));
        return;
    }
    if (name == event::failed) {
        writeFailure("Quillmere can no longer read or save its workspace database.");
        std::_Exit(1);
    }
    if (name == event::agentChatActivity) {
        Value line = pairwell::json::parse(task);
        line["event"] = name.text();
        writeLine(line);
        return;
    }
    writeEvent(name);
}

// The profile's service lock, or none after saying why this service cannot start.
std::optional<ServiceLock> lockProfile(const std::filesystem::path &profile)
{
    try {
        auto lock = ServiceLock::take(profile);
        if (!lock) {
            // Before the database or the agent connection is touched: the
            // running service's port and connection file stay as they are.
            qCCritical(lcService, "another workspace service is already running on %s", profile.c_str());
            writeFailure("Another Quillmere workspace service is already using this profile.",
                         error_code::profileInUse);
        }
        return lock;
    } catch (const std::system_error &e) {
        qCCritical(lcService, "cannot lock the profile: %s", e.what());
        writeFailure("Quillmere couldn’t open its profile folder.");
        return std::nullopt;
    }
}

int serve(QCoreApplication &app, const std::filesystem::path &profile, std::string version)
{
    const auto lock = lockProfile(profile);
    if (!lock)
        return 1;
    EventOutbox outbox([](event::Name name, const std::string &task) {
        if (task.empty())
            writeEvent(name);
        else
            writeTaskEvent(name, task);
    });
    std::unique_ptr<WorkspaceService> service;
    try {
        service = std::make_unique<WorkspaceService>(WorkspaceService::Options{
            .profile = profile,
            .appVersion = std::move(version),
            .toolFolders = toolFolders(),
            .servesAgents = true,
            .announce = announceFromAgents,
            .executable = {},
            .adapters = quillmere::agents::makeAdapter,
            .runEvents = {.taskRun = [&outbox](const std::string &task) { outbox.taskRun(task); },
                          .changed = [&outbox] { outbox.changed(); },
                          .storeFailed =
                              [](const std::string &message) {
                                  writeFailure(message);
                                  std::exit(1);
                              }},
            .runTimings = {},
            .runClock = nullptr,
            .catalogFile = {},
            .resourceFolder = {},
            .codexGoals = std::make_shared<RunnerCodexGoals>([&service] { return service ? service->runs() : nullptr; })});
    } catch (const pairwell::Error &e) {
        qCCritical(lcService, "cannot open the workspace: %s", e.what());
        writeFailure(e.description());
        return 1;
    }
    writeEvent(event::ready);
    // The app asks for a snapshot as soon as it hears of the start, while
    // it still builds its window: the first one, which reads every task, is
    // read meanwhile, ahead of the day's backup.
    QTimer::singleShot(0, [&service] { service->prepareSnapshot(); });
    // While the app runs, its service makes the day's backup itself: at
    // start and then every hour (a laptop asleep at 3:00 catches up).
    const auto dailyBackup = [&service] {
        if (service->runDueDailyBackup().events.backupChanged)
            writeEvent(event::backupChanged);
    };
    QTimer dailyTimer;
    dailyTimer.setInterval(std::chrono::hours(1));
    QObject::connect(&dailyTimer, &QTimer::timeout, dailyBackup);
    dailyTimer.start();
    QTimer::singleShot(0, dailyBackup);
    ServiceInput input(
        STDIN_FILENO, [&](const std::string &line) { answer(*service, line); },
        [] { requestFailed("The workspace service received a request longer than 64 MiB."); },
        [&] {
            // Quitting stops the agents; their runs can be resumed later.
            service->shutdown();
            outbox.flush();
            app.quit();
        });
    const int status = app.exec();
    service.reset();
    return status;
}

// The app beside this install (bin/quillmere for lib/quillmere/helpers/
// quillmere-service); QUILLMERE_RELAY_APP names another one for tests.
std::filesystem::path relayApplication()
{
    if (const char *application = std::getenv("QUILLMERE_RELAY_APP"))
        return application;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return (self.parent_path() / "../../../bin/quillmere").lexically_normal();
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    if (argc == 3 && std::string_view(argv[1]) == "--mcp-stdio")
        return runMcpRelay({.profile = std::filesystem::absolute(argv[2]),
                            .application = relayApplication(),
                            .launchWait = std::chrono::seconds(15)});
    if (argc < 3) {
        std::cerr << "usage: quillmere-service <entry file> <profile> [<app> <version> visible|hidden]\n";
        return 2;
    }
    const std::string mode = entryMode(argv[1]);
    const std::filesystem::path profile = std::filesystem::absolute(argv[2]);
    if (mode == "backup-once")
        return runDailyBackup(profile);
    if (mode != "service" || argc != 6) {
        qCCritical(lcService, "%s is not a service entry file, or arguments are missing", argv[1]);
        return 2;
    }
    leaveControllingTerminal();
    // Whatever the jobs start comes back here, not to init, if their reapers
    // are killed: the service can then end it.
    becomeSubreaper();
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    return serve(app, profile, argv[4]);
}
