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

#include "pairwell/json/Write.h"
#include "workspace-service/Backups.h"
#include "workspace-service/EventOutbox.h"
#include "workspace-service/McpRelay.h"
#include "workspace-service/ServiceInput.h"
#include "workspace-service/WorkspaceService.h"
#include "workspace-service/agents/AgentAdapter.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <unistd.h>

using namespace quillmere::workspace;
using pairwell::json::Value;

namespace {

std::mutex g_stdout;

void writeLine(const Value &value)
{
    std::string line = pairwell::json::write(value, {.escapeSlashes = false});
    line.push_back('\n');
    const std::lock_guard lock(g_stdout);
    // A reader that went away is noticed by the end of our input, not here.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void writeEvent(const char *name)
{
    writeLine(Value{{"event", name}});
}

void writeFailure(const std::string &message)
{
    writeLine(Value{{"event", "failed"}, {"error", {{"code", "STORAGE"}, {"message", message}, {"rejected", false}}}});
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

void reply(const Value &id, WorkspaceService::Outcome outcome);

void answer(WorkspaceService &service, const std::string &line)
{
    Value request;
    try {
        request = pairwell::json::parse(line);
    } catch (const pairwell::Error &) {
        std::cerr << "quillmere-service: dropped a line that is not JSON\n";
        return;
    }
    if (!request.is_object() || !request.contains("id") || !request["id"].is_string()) {
        std::cerr << "quillmere-service: dropped a request without a text \"id\"\n";
        return;
    }
    const Value &id = request["id"];
    const std::string name =
        request.contains("name") && request["name"].is_string() ? request["name"].get<std::string>() : std::string();
    const Value input = request.contains("input") ? request["input"] : Value::object();
    reply(id, service.handle(name, input));
}

void reply(const Value &id, WorkspaceService::Outcome outcome)
{
    if (outcome.later) {
        outcome.later([id](WorkspaceService::Outcome done) { reply(id, std::move(done)); });
        return;
    }
    if (outcome.error)
        writeLine(Value{{"id", id}, {"error", std::move(*outcome.error)}});
    else
        writeLine(Value{{"id", id}, {"data", std::move(*outcome.data)}});
    for (const auto &task : outcome.events.taskRuns)
        writeLine(Value{{"event", "task-run"}, {"task", task}});
    if (outcome.events.changed)
        writeEvent("changed");
    if (outcome.events.backupChanged)
        writeEvent("backup-changed");
    if (outcome.events.conversationReset)
        writeEvent("conversation-reset");
    if (outcome.fatal) {
        writeFailure("Quillmere can no longer read or save its workspace database.");
        std::exit(1);
    }
}

// Events of changes agents made through the local connection, from its thread.
void announceFromAgents(std::string_view event)
{
    if (event == "failed") {
        writeFailure("Quillmere can no longer read or save its workspace database.");
        std::_Exit(1);
    }
    writeEvent(std::string(event).c_str());
}

int serve(QCoreApplication &app, const std::filesystem::path &profile, std::string version)
{
    EventOutbox outbox([](const std::string &event, const std::string &task) {
        if (task.empty())
            writeEvent(event.c_str());
        else
            writeLine(Value{{"event", event}, {"task", task}});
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
                          .changed = [&outbox] { outbox.changed(); }},
            .runTimings = {},
            .runClock = nullptr});
    } catch (const pairwell::Error &e) {
        std::cerr << "quillmere-service: cannot open the workspace: " << e.what() << '\n';
        writeFailure(e.description());
        return 1;
    }
    writeEvent("ready");
    ServiceInput input(
        STDIN_FILENO, [&](const std::string &line) { answer(*service, line); },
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

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    if (argc == 3 && std::string_view(argv[1]) == "--mcp-stdio")
        return runMcpRelay(std::filesystem::absolute(argv[2]));
    if (argc < 3) {
        std::cerr << "usage: quillmere-service <entry file> <profile> [<app> <version> visible|hidden]\n";
        return 2;
    }
    const std::string mode = entryMode(argv[1]);
    const std::filesystem::path profile = std::filesystem::absolute(argv[2]);
    if (mode == "backup-once")
        return runDailyBackup(profile);
    if (mode != "service" || argc != 6) {
        std::cerr << "quillmere-service: " << argv[1] << " is not a service entry file, or arguments are missing\n";
        return 2;
    }
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    return serve(app, profile, argv[4]);
}
