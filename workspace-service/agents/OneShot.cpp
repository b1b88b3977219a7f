#include "workspace-service/agents/OneShot.h"

#include "workspace-service/agents/ClaudeAdapter.h"
#include "workspace-service/agents/JsonLine.h"

#include <filesystem>

namespace quillmere::agents {

namespace {

using Scope = AgentRun::Usage::Scope;

AgentRun::Usage reported(std::optional<std::int64_t> input, std::optional<std::int64_t> output,
                         std::optional<double> cost = std::nullopt)
{
    return AgentRun::Usage{.scope = Scope::reported,
                           .inputTokens = input,
                           .outputTokens = output,
                           .contextLimit = std::nullopt,
                           .contextUsed = std::nullopt,
                           .costEstimateUSD = cost};
}

// The sentence for an answer that nests deeper than any answer may.
std::string tooDeepText(const std::string &name)
{
    return name + " wrote an answer nested deeper than " + std::to_string(kMaxLineDepth)
           + " levels, so it wasn’t read.";
}

// The variable Codex reads the chat grant's token from.
constexpr const char *kOneShotTokenVariable = "QM_MCP_TOKEN";

// Gemini's own tools (0.61's whole built-in list, and the names older
// releases used): each reads or changes files, runs commands, goes on the
// web, starts a sub-agent with tools of its own, or asks a question a
// one-shot cannot answer.
const std::vector<std::string> kGeminiBuiltInTools = {"run_shell_command",
                                                      "write_file",
                                                      "replace",
                                                      "read_file",
                                                      "read_many_files",
                                                      "glob",
                                                      "grep_search",
                                                      "search_file_content",
                                                      "list_directory",
                                                      "web_fetch",
                                                      "google_web_search",
                                                      "save_memory",
                                                      "write_todos",
                                                      "activate_skill",
                                                      "ask_user",
                                                      "tracker_create_task",
                                                      "tracker_update_task",
                                                      "tracker_get_task",
                                                      "tracker_list_tasks",
                                                      "tracker_add_dependency",
                                                      "tracker_visualize",
                                                      "get_internal_docs",
                                                      "enter_plan_mode",
                                                      "exit_plan_mode",
                                                      "update_topic",
                                                      "complete_task",
                                                      "invoke_agent",
                                                      "read_mcp_resource",
                                                      "list_mcp_resources"};

// {"mcpServers": {"quillmere": {url, headers, <extra>}}}: the token in the
// Authorization header of a file only this user reads.
Json workspaceServers(const McpGrant &grant, const char *extraKey, Json extraValue)
{
    Json server{{"url", grant.url}, {"headers", {{"Authorization", "Bearer " + grant.token}}}};
    server[extraKey] = std::move(extraValue);
    return Json{{"mcpServers", {{"quillmere", std::move(server)}}}};
}

// Gemini works in the job's private folder, whose own settings file leaves
// out every built-in tool and adds only `servers`. A system settings file
// would not do: Gemini skips one unless root alone can write it and every
// folder above it. The folder's settings count only in a trusted folder,
// and --skip-trust comes too late for them: the variable trusts it from the
// start. Gemini reads no other folder's settings then, so a project's own
// `.gemini` cannot add a server or a command either.
void geminiSettings(const OneShotSpec &setup, Json servers, ProcessLaunch &launch)
{
    Json file{{"mcpServers", std::move(servers)}, {"tools", {{"exclude", kGeminiBuiltInTools}}}};
    launch.workingDirectory = setup.privateFolder;
    launch.files.push_back(
        PrivateFile{.path = setup.privateFolder + "/.gemini/settings.json", .contents = file.dump()});
    launch.environment["GEMINI_CLI_TRUST_WORKSPACE"] = "true";
}

// Codex's features that give the model a tool: its shell, images, apps and
// plugins, a browser, the computer, image generation, sub-agents, goals and
// its sleep. `unified_exec` is not among them: 0.169.0 ignores a switch for
// it, and its exec sessions are offered only with `shell_tool`.
const std::vector<std::string> kCodexToolFeatures = {
    "shell_tool",       "view_image",  "apps",         "plugins",      "browser_use", "in_app_browser", "computer_use",
    "image_generation", "multi_agent", "tool_suggest", "skill_search", "goals",       "sleep_tool"};

// Every tool of Codex's own off, those that are not features included. Each
// feature is switched off as a setting rather than with `--disable`: a Codex
// that does not know one (a release without it) stops at `--disable`
// ("Unknown feature flag") but passes over a setting.
void codexOwnToolsOff(std::vector<std::string> &args)
{
    for (const auto &feature : kCodexToolFeatures)
        args.insert(args.end(), {"-c", "features." + feature + "=false"});
    args.insert(args.end(),
                {"-c", "web_search=\"disabled\"", "-c", "tools.experimental_request_user_input.enabled=false"});
}

// Codex's model catalogue for a job: one model of its own, hidden and never
// picked, and none of Codex's. Codex's bundled catalogue gives each of its
// models a mode whatever a switch says: a code mode that offers JavaScript
// with the patch tool inside it, sub-agents, a clock, a patch tool. A model
// the catalogue lacks gets Codex's fallback metadata instead, where the
// switches above leave no tool at all, whichever model the job names. Each
// field is one 0.169.0 requires.
constexpr const char *kCodexCatalog =
    R"({"models":[{"slug":"quillmere-none","display_name":"None","base_instructions":"Unused.",)"
    R"("supported_reasoning_levels":[],"shell_type":"shell_command","visibility":"hide","supported_in_api":false,)"
    R"("priority":0,"support_verbosity":false,"truncation_policy":{"mode":"tokens","limit":10000},)"
    R"("experimental_supported_tools":[]}]})";

// The model Codex 0.169.0 picks when neither the job nor the user's
// settings name one: the job's catalogue leaves it nothing to pick from.
// Another release of Codex is still asked for this one.
constexpr const char *kCodexDefaultModel = "gpt-6.1-sol";

// Codex's own folder for the job, inside its private one: its config.toml is
// what the job keeps of the user's, its catalogue the one above, and the
// user's login files are linked in. Codex writes its state there too, and it
// goes with the job.
void codexHome(const OneShotSpec &setup, ProcessLaunch &launch)
{
    const std::string home = setup.privateFolder + "/codex";
    launch.environment["CODEX_HOME"] = home;
    launch.files.push_back(PrivateFile{.path = home + "/config.toml", .contents = setup.codexUser.config});
    launch.files.push_back(PrivateFile{.path = home + "/model-catalog.json", .contents = kCodexCatalog});
    for (const auto &login : setup.codexUser.logins)
        launch.links.push_back(
            PrivateLink{.path = home + "/" + std::filesystem::path(login).filename().string(), .target = login});
    launch.arguments.insert(launch.arguments.end(),
                            {"-c", "model_catalog_json=" + Json(home + "/model-catalog.json").dump()});
}

std::string exitText(const std::string &name, const ProcessExit &exit)
{
    std::string text = name + (exit.crashed ? " was ended by signal " : " exited with status ")
                       + std::to_string(exit.code) + " without an answer.";
    if (!exit.stderrTail.empty())
        text += "\n\n" + exit.stderrTail;
    return text;
}

OneShotResult readClaude(std::string_view out, const ProcessExit &exit)
{
    OneShotResult result;
    const auto json = parseObject(out);
    if (!json) {
        result.error = nestsTooDeep(out) ? tooDeepText("Claude Code") : exitText("Claude Code", exit);
        return result;
    }
    result.threadId = optionalText(*json, "session_id");
    if (const Json *u = member(*json, "usage"))
        result.usage =
            reported(integerOf(*u, "input_tokens").value_or(0) + integerOf(*u, "cache_read_input_tokens").value_or(0)
                         + integerOf(*u, "cache_creation_input_tokens").value_or(0),
                     integerOf(*u, "output_tokens"), numberOf(*json, "total_cost_usd"));
    if (flagOf(*json, "is_error"))
        result.error = claudeFailureText(*json);
    else {
        result.ok = true;
        result.text = textOf(*json, "result");
    }
    return result;
}

OneShotResult readCodex(std::string_view out, const ProcessExit &exit)
{
    OneShotResult result;
    bool completed = false;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = std::min(out.find('\n', start), out.size());
        const std::string_view line = out.substr(start, end - start);
        const auto event = parseObject(line);
        start = end + 1;
        if (!event) {
            // Other lines that are not events are passed over; this one may
            // have been the answer.
            if (nestsTooDeep(line) && result.error.empty())
                result.error = tooDeepText("Codex");
            continue;
        }
        const std::string type = textOf(*event, "type");
        const Json &item = objectAt(*event, "item");
        if (type == "thread.started")
            result.threadId = optionalText(*event, "thread_id");
        else if (type == "item.completed" && textOf(item, "type") == "agent_message")
            result.text = textOf(item, "text");
        else if (type == "turn.completed") {
            completed = true;
            const Json &usage = objectAt(*event, "usage");
            result.usage = reported(integerOf(usage, "input_tokens"), integerOf(usage, "output_tokens"));
        } else if (type == "turn.failed")
            result.error = textOf(objectAt(*event, "error"), "message");
    }
    result.ok = completed && result.error.empty() && exit.code == 0 && !exit.crashed;
    if (!result.ok && result.error.empty())
        result.error = exitText("Codex", exit);
    return result;
}

OneShotResult readGemini(std::string_view out, std::string_view err, const ProcessExit &exit)
{
    OneShotResult result;
    // Gemini writes its JSON error object to stderr.
    auto json = parseObject(out);
    if (!json)
        json = parseObject(err);
    if (!json) {
        result.error = nestsTooDeep(out) || nestsTooDeep(err) ? tooDeepText("Gemini") : exitText("Gemini", exit);
        return result;
    }
    result.threadId = optionalText(*json, "session_id");
    std::int64_t input = 0, output = 0;
    bool counted = false;
    if (const Json *models = member(objectAt(*json, "stats"), "models"); models && models->is_object())
        for (const auto &[name, model] : models->items()) {
            const Json &tokens = objectAt(model, "tokens");
            input += integerOf(tokens, "prompt").value_or(integerOf(tokens, "input").value_or(0));
            output += integerOf(tokens, "candidates").value_or(0);
            counted = true;
        }
    if (counted)
        result.usage = reported(input, output);
    if (const Json *error = member(*json, "error"); error && error->is_object())
        result.error = textOf(*error, "message");
    else if (exit.code != 0 || exit.crashed)
        result.error = exitText("Gemini", exit);
    else {
        result.ok = true;
        result.text = textOf(*json, "response");
    }
    return result;
}

} // namespace

ProcessLaunch oneShotLaunch(const OneShotSpec &setup)
{
    ProcessLaunch launch;
    launch.workingDirectory = setup.cwd;
    launch.stdinLines = {setup.prompt};
    launch.closeInput = true;
    auto &args = launch.arguments;
    // Values in the "=" form: a model the user typed may begin with "-".
    switch (setup.agent) {
    case Agent::claude:
        launch.program = setup.executable.empty() ? "claude" : setup.executable;
        if (setup.workspaceTools) {
            // No built-in tool at all, only the servers of this file, and
            // nothing outside the allowed list runs without a prompt, which a
            // one-shot cannot answer.
            const std::string config = setup.privateFolder + "/mcp-config.json";
            launch.files.push_back(PrivateFile{
                .path = config, .contents = workspaceServers(*setup.workspaceTools, "type", "http").dump()});
            args = {"-p",
                    "--output-format",
                    "json",
                    "--tools",
                    "",
                    "--strict-mcp-config",
                    "--mcp-config",
                    config,
                    "--allowedTools",
                    "mcp__quillmere",
                    "--permission-mode",
                    "dontAsk"};
            // With tool search on, an MCP server's tools come with a
            // placeholder tool of Claude Code's own beside them.
            launch.environment["ENABLE_TOOL_SEARCH"] = "false";
        } else
            args = {"-p", "--output-format", "json", "--permission-mode", "plan"};
        if (setup.model)
            args.push_back("--model=" + *setup.model);
        if (setup.effort)
            args.push_back("--effort=" + *setup.effort);
        // An empty list removes every built-in tool; strict with no
        // --mcp-config loads no MCP server from any settings file.
        if (setup.noTools)
            args.insert(args.end(), {"--tools", "", "--strict-mcp-config"});
        break;
    case Agent::codex:
        launch.program = setup.executable.empty() ? "codex" : setup.executable;
        args = {"exec", "--json", "--sandbox", "read-only", "--skip-git-repo-check"};
        // No tool of Codex's own, whatever its model: the sandbox limits
        // writes, not what a shell could read.
        codexOwnToolsOff(args);
        codexHome(setup, launch);
        if (setup.workspaceTools) {
            // The one server is the workspace's, the user's are not in the
            // job's config.toml. Its calls need no approval (`codex exec`
            // can ask for none and refuses them otherwise); the token stays
            // in the environment, in the variable named here.
            args.insert(args.end(), {"-c", "mcp_servers.quillmere.url=" + Json(setup.workspaceTools->url).dump(), "-c",
                                     "mcp_servers.quillmere.bearer_token_env_var=" + Json(kOneShotTokenVariable).dump(),
                                     "-c", "mcp_servers.quillmere.default_tools_approval_mode=\"approve\""});
            launch.environment[kOneShotTokenVariable] = setup.workspaceTools->token;
        }
        // The job's model, else the user's own, else Codex's first choice.
        if (setup.model)
            args.push_back("--model=" + *setup.model);
        else if (!setup.codexUser.namesModel)
            args.push_back(std::string("--model=") + kCodexDefaultModel);
        if (setup.effort) // a TOML string: JSON's escaping is valid there
            args.insert(args.end(), {"-c", "model_reasoning_effort=" + Json(*setup.effort).dump()});
        args.push_back("-"); // the prompt comes on stdin
        break;
    case Agent::gemini:
        launch.program = setup.executable.empty() ? "gemini" : setup.executable;
        // An empty -p still means "headless"; Gemini appends stdin to it.
        if (setup.workspaceTools) {
            // The one server, trusted.
            Json servers = workspaceServers(*setup.workspaceTools, "trust", true)["mcpServers"];
            servers["quillmere"]["httpUrl"] = setup.workspaceTools->url;
            servers["quillmere"].erase("url");
            geminiSettings(setup, std::move(servers), launch);
            args = {"-p",
                    "",
                    "--output-format",
                    "json",
                    "--approval-mode",
                    "default",
                    "--skip-trust",
                    "--allowed-mcp-server-names",
                    "quillmere"};
        } else
            args = {"-p", "", "--output-format", "json", "--approval-mode", "plan", "--skip-trust"};
        if (setup.model)
            args.push_back("--model=" + *setup.model);
        // No extension (and so none of their MCP servers or commands), no
        // built-in tool, and only the server named "quillmere" allowed, which
        // these settings replace with one that has no address and so never
        // starts. An empty allowed name would not do: 0.61 refuses to start
        // with it ("mcpName is required").
        if (setup.noTools) {
            geminiSettings(setup, Json{{"quillmere", Json::object()}}, launch);
            args.insert(args.end(), {"--extensions", "none", "--allowed-mcp-server-names", "quillmere"});
        }
        break;
    }
    return launch;
}

OneShotResult readOneShot(Agent agent, std::string_view out, std::string_view err, const ProcessExit &exit)
{
    switch (agent) {
    case Agent::claude:
        return readClaude(out, exit);
    case Agent::codex:
        return readCodex(out, exit);
    case Agent::gemini:
        return readGemini(out, err, exit);
    }
    return {};
}

} // namespace quillmere::agents
