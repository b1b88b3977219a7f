// The local agent connection as the app's settings see it: its switch, key
// and test, and the files and snippets that connect agent clients to it.
#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"
#include "service/records/Agent.h"
#include "service/records/AgentSetupRecords.h"
#include "workspace-service/AgentConnection.h"
#include "workspace-service/LocalFiles.h"
#include "workspace-service/McpClient.h"
#include "workspace-service/OperationHandlers.h"

#include <array>
#include <system_error>

namespace quillmere::workspace {

namespace {

constexpr std::string_view kServerName = "quillmere";
// A prepared project connection is written soon after its folder was chosen.
constexpr auto kProjectSetupLifetime = std::chrono::minutes(10);

AgentConnection &connectionOf(Ctx &ctx)
{
    if (!ctx.state.connection)
        throw OperationError(error_code::notSupported, "The agent connection isn’t available here.");
    return *ctx.state.connection;
}

Value status(Ctx &ctx)
{
    const AgentConnection *c = ctx.state.connection;
    const auto port = c ? c->port() : std::nullopt;
    return encode(Connection{.enabled = setting(ctx.db, "connectionEnabled", "0") == "1",
                             .running = port.has_value(),
                             .endpoint = port ? std::optional(mcpEndpoint(*port)) : std::nullopt,
                             .error = c ? c->error() : std::string(),
                             .configFile = connectionFilePath(ctx.state.profile).string()});
}

std::vector<std::string> stdioArguments(const Ctx &ctx)
{
    return {"--mcp-stdio", ctx.state.profile.string()};
}

Value stdioServer(const Ctx &ctx)
{
    return Value{{"command", ctx.state.executable.string()}, {"args", stdioArguments(ctx)}};
}

// For files people read and edit themselves.
std::string readable(const Value &value)
{
    return value.dump(2) + "\n";
}

std::filesystem::path absolutePath(const Input &in, std::string_view key)
{
    const std::string text = in.text(key);
    if (text.empty() || text.front() != '/' || text.size() > 4096 || text.find('\0') != std::string::npos)
        invalid("“" + std::string(key) + "” must be an absolute path.");
    return std::filesystem::path(text).lexically_normal();
}

[[noreturn]] void cannotWrite(const std::filesystem::path &path, const std::system_error &e)
{
    throw OperationError(error_code::serviceError,
                         "Quillmere couldn’t save “" + path.string() + "”: " + e.code().message() + ".", false);
}

// One failed step of the connection test, named as the user sees it.
[[noreturn]] void testFailed(const char *step, const std::string &reason)
{
    throw OperationError(error_code::serviceError, std::string("The connection test failed to ") + step + ": " + reason,
                         false);
}

void testStep(std::uint16_t port, const std::string &key, const Value &message, const char *step, Value *result)
{
    HttpReply reply;
    try {
        reply = postToLocalServer(port, key, pairwell::json::write(message), std::chrono::seconds(10));
    } catch (const LocalHttpError &e) {
        testFailed(step, e.description());
    }
    if (reply.status == 401)
        testFailed(step, "the connection refused the key in its own connection file.");
    if (reply.status != 200 && reply.status != 202)
        testFailed(step, "the connection answered with HTTP " + std::to_string(reply.status) + ".");
    if (!result)
        return;
    try {
        const Value v = pairwell::json::parse(reply.body);
        if (v.contains("result")) {
            *result = v["result"];
            return;
        }
    } catch (const std::exception &) {
    }
    testFailed(step, "the connection’s answer wasn’t an MCP result.");
}

} // namespace

namespace ops {

Value connectionStatus(Ctx &ctx, const Input &)
{
    return status(ctx);
}

Value setConnection(Ctx &ctx, const Input &in)
{
    AgentConnection &connection = connectionOf(ctx);
    const bool enabled = in.boolean("enabled");
    {
        Transaction tx(ctx.db);
        setSetting(ctx.db, "connectionEnabled", enabled ? "1" : "0");
        tx.commit();
    }
    if (enabled)
        connection.start(ctx.db);
    else
        connection.stop();
    // The snapshot's agentConnectionReady follows the switch.
    ctx.events.changed = true;
    return status(ctx);
}

Value resetConnectionKey(Ctx &ctx, const Input &)
{
    connectionOf(ctx).resetKey();
    return status(ctx);
}

Value testConnection(Ctx &ctx, const Input &)
{
    AgentConnection &connection = connectionOf(ctx);
    const auto port = connection.port();
    if (!port)
        throw OperationError(error_code::serviceError, "The local connection isn’t running.", false);
    // The road a client started with a command takes: the relay knows the
    // port and the key only from the connection file.
    const auto file = readConnectionFile(ctx.state.profile);
    if (!file)
        testFailed("read the connection file", "it’s missing or unreadable.");
    if (file->port != port)
        testFailed("read the connection file", "it names another port than the one the connection listens on.");
    if (file->key != connection.key())
        testFailed("read the connection file", "it holds an earlier key.");
    Value result;
    testStep(*port, file->key,
             Value{{"jsonrpc", "2.0"},
                   {"id", 1},
                   {"method", "initialize"},
                   {"params",
                    {{"protocolVersion", "2025-06-18"},
                     {"capabilities", Value::object()},
                     {"clientInfo", {{"name", "quillmere-test"}, {"version", ctx.state.appVersion}}}}}},
             "start a session", &result);
    testStep(*port, file->key, Value{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, "start a session",
             nullptr);
    testStep(*port, file->key,
             Value{{"jsonrpc", "2.0"},
                   {"id", 2},
                   {"method", "tools/call"},
                   {"params", {{"name", "list_projects"}, {"arguments", Value::object()}}}},
             "list your projects", &result);
    if (result.value("isError", false))
        testFailed("list your projects", "the tool answered with an error.");
    return Value::object();
}

Value agentSetupFields(Ctx &ctx, const Input &)
{
    const auto args = stdioArguments(ctx);
    Value fields = Value::array();
    fields.push_back(encode(SetupField{.id = "name", .label = "Name", .value = std::string(kServerName)}));
    fields.push_back(
        encode(SetupField{.id = "command", .label = "Command to launch", .value = ctx.state.executable.string()}));
    // One field per argument: the profile path may hold spaces, which a
    // single line of arguments would split.
    for (std::size_t i = 0; i < args.size(); ++i)
        fields.push_back(encode(SetupField{.id = "argument-" + std::to_string(i + 1),
                                           .label = "Argument " + std::to_string(i + 1),
                                           .value = args[i]}));
    return fields;
}

Value clientConfiguration(Ctx &ctx, const Input &in)
{
    const std::string transport = in.text("transport");
    Value server;
    if (transport == "stdio") {
        server = stdioServer(ctx);
    } else if (transport == "http") {
        AgentConnection &connection = connectionOf(ctx);
        const auto port = connection.port();
        if (!port)
            invalid("Turn on the agent connection to copy its HTTP configuration.");
        // The user copies the key on purpose: that is what this configuration is for.
        server = Value{{"type", "http"},
                       {"url", mcpEndpoint(*port)},
                       {"headers", {{"Authorization", "Bearer " + connection.key()}}}};
    } else {
        invalid("“transport” must be “stdio” or “http”.");
    }
    return Value{{"value", readable(Value{{"mcpServers", {{kServerName, std::move(server)}}}})}};
}

Value copyTerminalSetup(Ctx &ctx, const Input &in)
{
    const std::string client = in.text("client");
    std::string command;
    // Each registers the server for the project the terminal is in (Codex
    // keeps one list per user); "--" ends each CLI's own options, so
    // "--mcp-stdio" reaches the server's command line.
    if (client == "claude-code")
        command = "claude mcp add --scope project quillmere --";
    else if (client == "codex")
        command = "codex mcp add quillmere --";
    else if (client == "gemini")
        command = "gemini mcp add --scope project quillmere --";
    else if (client == "claude")
        invalid("Claude chat has no terminal command. Save the Claude extension instead.");
    else
        invalid("“client” must be one of “claude-code”, “codex”, “gemini”.");
    // Appended in steps: GCC 12 warns falsely about `" " + …` here at -O2.
    command += ' ';
    command += shellQuoted(ctx.state.executable.string());
    for (const auto &arg : stdioArguments(ctx)) {
        command += ' ';
        command += shellQuoted(arg);
    }
    return Value{{"value", std::move(command)}};
}

Value prepareProject(Ctx &ctx, const Input &in)
{
    const auto folder = absolutePath(in, "path");
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        invalid("Choose an existing folder.");
    const auto file = folder / ".mcp.json";
    std::optional<std::string> original;
    try {
        original = readWholeFile(file);
    } catch (const std::system_error &e) {
        throw OperationError(error_code::serviceError,
                             "Quillmere couldn’t read “" + file.string() + "”: " + e.code().message() + ".", false);
    }
    Value doc = Value::object();
    if (original) {
        try {
            doc = pairwell::json::parse(*original);
        } catch (const std::exception &) {
            doc = nullptr;
        }
        if (!doc.is_object() || (doc.contains("mcpServers") && !doc["mcpServers"].is_object()))
            invalid("The “.mcp.json” file in this folder isn’t a valid MCP configuration. Fix or remove it, then "
                    "try again.");
    }
    Value &servers = doc["mcpServers"];
    if (servers.is_null())
        servers = Value::object();
    const bool replacing = servers.contains(kServerName);
    servers[std::string(kServerName)] = stdioServer(ctx);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(ctx.state.projectSetups,
                  [now](const auto &entry) { return now - entry.second.preparedAt > kProjectSetupLifetime; });
    std::string id = pairwell::newUuidText();
    ctx.state.projectSetups[id] = PendingProjectSetup{
        .file = file, .original = std::move(original), .content = readable(doc), .preparedAt = now};
    return encode(ProjectSetup{.id = std::move(id), .replacing = replacing});
}

Value writeProject(Ctx &ctx, const Input &in)
{
    const auto it = ctx.state.projectSetups.find(in.text("id"));
    if (it == ctx.state.projectSetups.end()
        || std::chrono::steady_clock::now() - it->second.preparedAt > kProjectSetupLifetime)
        notFound("This project connection is no longer prepared. Choose the folder again.");
    const PendingProjectSetup setup = std::move(it->second);
    ctx.state.projectSetups.erase(it);
    try {
        if (readWholeFile(setup.file) != setup.original)
            conflict("“.mcp.json” in this folder changed after you chose it. Save the project connection again.");
        writeFileAtomically(setup.file, setup.content);
    } catch (const std::system_error &e) {
        cannotWrite(setup.file, e);
    }
    return Value::object();
}

Value saveExtension(Ctx &ctx, const Input &in)
{
    auto path = absolutePath(in, "path");
    if (path.extension() != ".mcpb")
        path += ".mcpb";
    std::error_code ec;
    if (!path.has_filename() || !std::filesystem::is_directory(path.parent_path(), ec))
        invalid("Choose a file name in an existing folder.");
    if (std::filesystem::is_directory(path, ec))
        invalid("A folder already has that name. Choose another file name.");
    Value tools = Value::array();
    const Value list = mcpToolList();
    for (const auto &tool : list["tools"])
        tools.push_back(Value{{"name", tool["name"]}, {"description", tool["description"]}});
    const Value manifest{
        {"manifest_version", "0.2"},
        {"name", kServerName},
        {"display_name", "Quillmere"},
        {"version", ctx.state.appVersion},
        {"description", "Read and edit your Quillmere projects and tasks on this computer."},
        {"author", {{"name", "Quillmere"}}},
        {"server",
         {{"type", "binary"}, {"entry_point", ctx.state.executable.string()}, {"mcp_config", stdioServer(ctx)}}},
        {"tools", std::move(tools)}};
    try {
        writeFileAtomically(path, storedZip({{"manifest.json", readable(manifest)}}), 0644);
    } catch (const std::system_error &e) {
        cannotWrite(path, e);
    }
    return Value{{"path", path.string()}};
}

} // namespace ops

} // namespace quillmere::workspace
