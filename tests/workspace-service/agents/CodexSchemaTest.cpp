// The Codex adapter against the schema Codex 0.169.0 generates for its
// app-server (tests/fixtures/agents/codex-app-server-schema-0.169.0): what it
// sends must be what Codex reads, down to each key's name and enumeration
// text, and the lines it is tested with must be lines Codex can send.
#include "tests/workspace-service/agents/AdapterTesting.h"
#include "tests/workspace-service/agents/Transcript.h"
#include "workspace-service/agents/CodexAdapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace quillmere::agents {
namespace {

using namespace test;

// The part of JSON Schema (draft 7) the generated files use: type, enum,
// required, properties, additionalProperties, items, $ref into the file's
// definitions, oneOf, anyOf, allOf. Descriptions, formats, minimums and
// defaults are not checked.
class Schema
{
public:
    explicit Schema(const std::string &file)
    {
        std::ifstream in(std::string(QUILLMERE_AGENT_FIXTURES) + "/codex-app-server-schema-0.169.0/" + file);
        m_root = Json::parse(in);
    }

    // Where `value` breaks the schema; empty when it fits. `strict` also
    // refuses keys the schema does not name where it leaves them open: Codex
    // ignores them, so a misspelt key we send would silently do nothing.
    std::vector<std::string> problems(const Json &value, bool strict) const
    {
        std::vector<std::string> out;
        check(m_root, value, "", strict, out);
        return out;
    }

private:
    const Json &resolve(const Json &schema) const
    {
        const std::string ref = schema["$ref"];
        const std::string prefix = "#/definitions/";
        EXPECT_TRUE(ref.starts_with(prefix)) << ref;
        return m_root["definitions"].at(ref.substr(prefix.size()));
    }

    static bool hasType(const Json &value, const std::string &type)
    {
        if (type == "object")
            return value.is_object();
        if (type == "array")
            return value.is_array();
        if (type == "string")
            return value.is_string();
        if (type == "integer")
            return value.is_number_integer();
        if (type == "number")
            return value.is_number();
        if (type == "boolean")
            return value.is_boolean();
        return type == "null" && value.is_null();
    }

    bool fits(const Json &schema, const Json &value, bool strict) const
    {
        std::vector<std::string> ignored;
        check(schema, value, "", strict, ignored);
        return ignored.empty();
    }

    void check(const Json &schema, const Json &value, const std::string &at, bool strict,
               std::vector<std::string> &out) const
    {
        if (schema.is_boolean()) {
            if (!schema.get<bool>())
                out.push_back(at + ": nothing is allowed here");
            return;
        }
        if (schema.contains("$ref"))
            return check(resolve(schema), value, at, strict, out);
        if (const auto type = schema.find("type"); type != schema.end()) {
            const std::vector<std::string> types =
                type->is_array() ? type->get<std::vector<std::string>>() : std::vector<std::string>{*type};
            if (std::none_of(types.begin(), types.end(), [&](const std::string &t) { return hasType(value, t); })) {
                out.push_back(at + ": " + value.dump() + " is not " + type->dump());
                return;
            }
        }
        if (const auto values = schema.find("enum"); values != schema.end())
            if (std::find(values->begin(), values->end(), value) == values->end())
                out.push_back(at + ": " + value.dump() + " is not one of " + values->dump());
        for (const auto &part : schema.value("allOf", Json::array()))
            check(part, value, at, strict, out);
        if (const auto any = schema.find("anyOf"); any != schema.end())
            if (std::none_of(any->begin(), any->end(), [&](const Json &s) { return fits(s, value, strict); }))
                out.push_back(at + ": " + value.dump().substr(0, 120) + " fits none of anyOf");
        if (const auto one = schema.find("oneOf"); one != schema.end())
            if (std::count_if(one->begin(), one->end(), [&](const Json &s) { return fits(s, value, strict); }) != 1)
                out.push_back(at + ": " + value.dump().substr(0, 120) + " fits not exactly one of oneOf");
        if (value.is_object())
            checkObject(schema, value, at, strict, out);
        if (value.is_array())
            if (const auto items = schema.find("items"); items != schema.end())
                for (std::size_t i = 0; i < value.size(); ++i)
                    check(*items, value[i], at + "/" + std::to_string(i), strict, out);
    }

    void checkObject(const Json &schema, const Json &value, const std::string &at, bool strict,
                     std::vector<std::string> &out) const
    {
        for (const auto &key : schema.value("required", Json::array()))
            if (!value.contains(key))
                out.push_back(at + "/" + key.get<std::string>() + ": required, missing");
        const Json properties = schema.value("properties", Json::object());
        // Only a schema that describes an object judges its keys: one branch
        // of an anyOf may name none of them.
        if (!schema.contains("properties") && !schema.contains("additionalProperties"))
            return;
        const Json additional = schema.value("additionalProperties", Json(!strict));
        for (const auto &[key, item] : value.items()) {
            if (const auto known = properties.find(key); known != properties.end())
                check(*known, item, at + "/" + key, strict, out);
            else if (additional.is_object())
                check(additional, item, at + "/" + key, strict, out);
            else if (!additional.get<bool>())
                out.push_back(at + "/" + key + ": not a key of this object");
        }
    }

    Json m_root;
};

// Which schema describes what goes with a method: the params of a request
// or notification, or the result of a response.
const std::map<std::string, std::string> kSentParams{
    {"initialize", "v1/InitializeParams.json"},     {"thread/start", "v2/ThreadStartParams.json"},
    {"thread/resume", "v2/ThreadResumeParams.json"}, {"model/list", "v2/ModelListParams.json"},
    {"turn/start", "v2/TurnStartParams.json"},       {"turn/steer", "v2/TurnSteerParams.json"},
    {"turn/interrupt", "v2/TurnInterruptParams.json"},
};
// The schema 0.169.0 generates has no file for these: their params are empty.
const std::set<std::string> kWithoutSchema{"initialized", "account/read"};
const std::map<std::string, std::string> kAnswerResults{
    {"item/commandExecution/requestApproval", "CommandExecutionRequestApprovalResponse.json"},
    {"item/fileChange/requestApproval", "FileChangeRequestApprovalResponse.json"},
    {"item/tool/requestUserInput", "ToolRequestUserInputResponse.json"},
};

void expectFits(const std::string &file, const Json &value, bool strict)
{
    SCOPED_TRACE(file + ": " + value.dump().substr(0, 300));
    EXPECT_EQ(Schema(file).problems(value, strict), std::vector<std::string>{});
}

TEST(CodexSchema, RefusesWhatCodexWouldNotRead)
{
    const Json interrupt{{"threadId", "t"}, {"turnId", "u"}};
    EXPECT_TRUE(Schema("v2/TurnInterruptParams.json").problems(interrupt, true).empty());
    const struct
    {
        const char *why;
        const char *file;
        Json value;
    } cases[] = {
        {"a missing key", "v2/TurnInterruptParams.json", {{"threadId", "t"}}},
        {"a misspelt key", "v2/TurnInterruptParams.json", {{"threadId", "t"}, {"turnId", "u"}, {"turnID", "u"}}},
        {"a wrong type", "v2/TurnInterruptParams.json", {{"threadId", 1}, {"turnId", "u"}}},
        {"an unknown enumeration text", "v2/ThreadStartParams.json", {{"sandbox", "workspaceWrite"}}},
        {"a decision outside oneOf", "CommandExecutionRequestApprovalResponse.json", {{"decision", "approve"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(Schema(c.file).problems(c.value, true).empty());
    }
}

// What Codex 0.169.0 wrote in the recorded exchanges fits its own schema, so
// the checker reads the files as Codex means them.
TEST(CodexSchema, TheRecordedRepliesOfCodexFitTheirSchema)
{
    const std::map<std::string, std::string> responses{
        {"initialize", "v1/InitializeResponse.json"},  {"account/read", "v2/GetAccountResponse.json"},
        {"thread/start", "v2/ThreadStartResponse.json"}, {"model/list", "v2/ModelListResponse.json"},
        {"turn/start", "v2/TurnStartResponse.json"},
    };
    const std::map<std::string, std::string> notifications{
        {"turn/started", "v2/TurnStartedNotification.json"}, {"item/started", "v2/ItemStartedNotification.json"},
        {"item/completed", "v2/ItemCompletedNotification.json"}, {"error", "v2/ErrorNotification.json"},
    };
    int checked = 0;
    for (const char *name : {"codex-not-logged-in.transcript", "codex-offline-turn.transcript"}) {
        const Transcript t = loadTranscript(name);
        std::map<std::int64_t, std::string> asked;
        for (const auto &line : t.sent) {
            const Json sent = Json::parse(line);
            if (sent.contains("id"))
                asked[sent["id"]] = sent["method"];
        }
        for (const auto &line : t.received) {
            const Json got = Json::parse(line);
            if (got.contains("result")) {
                expectFits(responses.at(asked.at(got["id"])), got["result"], false);
                ++checked;
            } else if (const auto file = notifications.find(got.value("method", "")); file != notifications.end()) {
                expectFits(file->second, got["params"], false);
                ++checked;
            }
        }
    }
    EXPECT_GE(checked, 10);
}

// Every line the adapter writes through a session (handshake, a resume,
// turns, a steer, an interrupt, answers of each kind) names only what Codex
// knows, with the types and texts it takes.
TEST(CodexSchema, EveryLineTheAdapterWritesFitsTheSchema)
{
    std::vector<std::string> writes;
    const auto keep = [&](const AdapterOutput &out) { writes.insert(writes.end(), out.writes.begin(), out.writes.end()); };
    for (const AgentPermission permission : {AgentPermission::automatic, AgentPermission::manual, AgentPermission::fullAccess}) {
        for (const bool resume : {false, true}) {
            CodexAdapter adapter;
            RunSetup setup = runSetup(Agent::codex);
            setup.permission = permission;
            setup.model = "gpt-5.5";
            setup.effort = "high";
            setup.mcp = McpGrant{.url = "http://127.0.0.1:4100/mcp", .token = "t"};
            if (resume)
                setup.resumeThreadId = "thr_old";
            const ProcessLaunch launch = adapter.start(setup);
            writes.insert(writes.end(), launch.stdinLines.begin(), launch.stdinLines.end());
            keep(feed(adapter, {{{"id", 0}, {"result", Json::object()}},
                                {{"id", 1}, {"result", {{"account", {{"type", "apiKey"}}}, {"requiresOpenaiAuth", true}}}},
                                {{"id", 2}, {"result", {{"thread", {{"id", "thr_1"}}}}}},
                                {{"method", "turn/started"}, {"params", {{"turn", {{"id", "turn_1"}}}}}}}));
            keep(adapter.steer("c1", "turn_1", "Focus"));
            keep(adapter.send("c2", "And the docs"));
            keep(feed(adapter, {{{"method", "item/commandExecution/requestApproval"}, {"id", 60}, {"params", {{"command", "ls"}}}},
                                {{"method", "item/commandExecution/requestApproval"}, {"id", 61}, {"params", {{"command", "ls"}}}},
                                {{"method", "item/fileChange/requestApproval"}, {"id", 62}, {"params", {{"itemId", "f"}}}},
                                {{"method", "item/fileChange/requestApproval"}, {"id", 63}, {"params", {{"itemId", "f"}}}},
                                {{"method", "item/tool/requestUserInput"}, {"id", 64}, {"params", {{"questions", Json::array()}}}},
                                {{"method", "item/tool/requestUserInput"}, {"id", 65}, {"params", {{"questions", Json::array()}}}}}));
            keep(adapter.answer("60", {.allow = true, .answers = {}}));
            keep(adapter.answer("61", {.allow = false, .answers = {}}));
            keep(adapter.answer("62", {.allow = true, .answers = {}}));
            keep(adapter.answer("63", {.allow = false, .answers = {}}));
            keep(adapter.answer("64", {.allow = true, .answers = {{"db", {"SQLite"}}}}));
            keep(adapter.answer("65", {.allow = false, .answers = {}}));
            keep(feed(adapter, {{{"method", "turn/completed"}, {"params", {{"turn", {{"id", "turn_1"}, {"status", "completed"}}}}}},
                                {{"method", "turn/started"}, {"params", {{"turn", {{"id", "turn_2"}}}}}}}));
            keep(adapter.interrupt());
        }
    }
    std::set<std::string> methods;
    for (const auto &line : writes) {
        const Json message = Json::parse(line);
        if (message.contains("result")) {
            const std::int64_t id = message["id"];
            const char *kind = id < 62 ? "item/commandExecution/requestApproval"
                               : id < 64 ? "item/fileChange/requestApproval"
                                         : "item/tool/requestUserInput";
            expectFits(kAnswerResults.at(kind), message["result"], true);
            methods.insert(kind);
            continue;
        }
        const std::string method = message["method"];
        methods.insert(method);
        if (kWithoutSchema.count(method)) {
            EXPECT_EQ(message.value("params", Json::object()), Json::object()) << method;
            continue;
        }
        ASSERT_TRUE(kSentParams.count(method)) << "no schema for " << method;
        expectFits(kSentParams.at(method), message["params"], true);
    }
    // Each request and answer above was written at least once.
    EXPECT_EQ(methods.size(), kSentParams.size() + kWithoutSchema.size() + kAnswerResults.size());
}

// The lines the adapter tests build for what cannot be recorded without a
// signed-in account, as Codex sends them, and what the adapter makes of them.
TEST(CodexSchema, TheTurnLinesTheAdapterReadsAreCodexsOwn)
{
    const Json turnIds{{"threadId", "thr_1"}, {"turnId", "turn_1"}};
    const auto with = [&](Json params) {
        params.update(turnIds);
        return params;
    };
    const Json command{{"type", "commandExecution"}, {"id", "call_1"}, {"command", "npm test"}, {"commandActions", Json::array()},
                       {"cwd", "/work/project"}, {"status", "inProgress"}};
    Json finished = command;
    finished.update({{"status", "failed"}, {"aggregatedOutput", "1 failing\n"}, {"exitCode", 1}});
    const Json reply{{"type", "agentMessage"}, {"id", "m1"}, {"text", "One test fails."}};
    const Json window{{"usedPercent", 40}, {"windowDurationMins", 300}, {"resetsAt", 1797256800}};
    const struct
    {
        const char *file;
        Json line;
    } lines[] = {
        {"v2/ItemStartedNotification.json",
         {{"method", "item/started"}, {"params", with({{"item", command}, {"startedAtMs", 1}})}}},
        {"CommandExecutionRequestApprovalParams.json",
         {{"method", "item/commandExecution/requestApproval"},
          {"id", 61},
          {"params", with({{"itemId", "call_1"}, {"startedAtMs", 1}, {"command", "npm test"}, {"cwd", "/work/project"},
                           {"reason", "needs network"}})}}},
        {"v2/ServerRequestResolvedNotification.json",
         {{"method", "serverRequest/resolved"}, {"params", {{"threadId", "thr_1"}, {"requestId", 61}}}}},
        {"v2/CommandExecutionOutputDeltaNotification.json",
         {{"method", "item/commandExecution/outputDelta"}, {"params", with({{"itemId", "call_1"}, {"delta", "1 failing\n"}})}}},
        {"v2/ItemCompletedNotification.json",
         {{"method", "item/completed"}, {"params", with({{"item", finished}, {"completedAtMs", 2}})}}},
        {"FileChangeRequestApprovalParams.json",
         {{"method", "item/fileChange/requestApproval"},
          {"id", 62},
          {"params", with({{"itemId", "fc_1"}, {"startedAtMs", 3}, {"reason", "fix the test"}})}}},
        {"ToolRequestUserInputParams.json",
         {{"method", "item/tool/requestUserInput"},
          {"id", 63},
          {"params", with({{"itemId", "input_1"},
                           {"isBlocking", true},
                           {"questions",
                            {{{"id", "db"}, {"header", "DB"}, {"question", "Which database?"},
                              {"options", {{{"label", "SQLite"}, {"description", "file"}}}}}}}})}}},
        {"v2/AgentMessageDeltaNotification.json",
         {{"method", "item/agentMessage/delta"}, {"params", with({{"itemId", "m1"}, {"delta", "One test "}})}}},
        {"v2/ItemCompletedNotification.json",
         {{"method", "item/completed"}, {"params", with({{"item", reply}, {"completedAtMs", 4}})}}},
        {"v2/ThreadTokenUsageUpdatedNotification.json",
         {{"method", "thread/tokenUsage/updated"},
          {"params",
           with({{"tokenUsage",
                  {{"total", {{"totalTokens", 25000}, {"inputTokens", 24800}, {"cachedInputTokens", 24400}, {"outputTokens", 200},
                              {"reasoningOutputTokens", 64}}},
                   {"last", {{"totalTokens", 9000}, {"inputTokens", 8900}, {"cachedInputTokens", 8000}, {"outputTokens", 100},
                             {"reasoningOutputTokens", 32}}},
                   {"modelContextWindow", 272000}}}})}}},
        {"v2/AccountRateLimitsUpdatedNotification.json",
         {{"method", "account/rateLimits/updated"}, {"params", {{"rateLimits", {{"primary", window}, {"secondary", nullptr}}}}}}},
        {"v2/TurnCompletedNotification.json",
         {{"method", "turn/completed"},
          {"params",
           {{"threadId", "thr_1"},
            {"turn", {{"id", "turn_1"}, {"items", Json::array()}, {"status", "failed"},
                      {"error", {{"message", "Quota exceeded"}, {"additionalDetails", "Try again tomorrow."}}}}}}}}},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.line.value("method", ""));
        expectFits(l.file, l.line["params"], false);
    }
    expectFits("v2/TurnSteerResponse.json", {{"turnId", "turn_1"}}, false);

    CodexAdapter adapter;
    adapter.start(runSetup(Agent::codex));
    feed(adapter, {{{"id", 0}, {"result", Json::object()}},
                   {{"id", 1}, {"result", {{"account", {{"type", "apiKey"}}}, {"requiresOpenaiAuth", true}}}},
                   {{"id", 2}, {"result", {{"thread", {{"id", "thr_1"}}}}}},
                   {{"method", "turn/started"}, {"params", {{"threadId", "thr_1"}, {"turn", {{"id", "turn_1"}, {"items", Json::array()}, {"status", "inProgress"}}}}}}});
    AdapterOutput out;
    for (const auto &l : lines)
        out.append(feed(adapter, {l.line}));
    EXPECT_EQ(signalsOf<OutputSignal>(out).back(),
              (OutputSignal{"call_1", "npm test", "1 failing\n", 1, ToolStatus::failed, std::nullopt}));
    const auto approvals = signalsOf<ApprovalSignal>(out);
    ASSERT_EQ(approvals.size(), 2u);
    EXPECT_EQ(approvals[0].details, "npm test\n\nin /work/project\n\nneeds network");
    EXPECT_EQ(approvals[1].details.rfind("fix the test", 0), 0u);
    EXPECT_EQ(signalsOf<RequestClearedSignal>(out), (std::vector<RequestClearedSignal>{{"61"}}));
    EXPECT_EQ(signalsOf<QuestionSignal>(out).at(0).questions.at(0).options.at(0).title, "SQLite");
    EXPECT_EQ(signalsOf<MessageSignal>(out).back().text, "One test fails.");
    EXPECT_EQ(signalsOf<UsageSignal>(out).at(0).usage,
              (AgentRun::Usage{AgentRun::Usage::Scope::reported, 24800, 200, 272000, 9000, std::nullopt}));
    EXPECT_EQ(signalsOf<LimitsSignal>(out).at(0).windows.at(0).label, "5-hour limit");
    const auto failed = signalsOf<StateSignal>(out).back();
    EXPECT_EQ(failed.phase, RunPhase::failed);
    EXPECT_EQ(failed.text, "Quota exceeded\n\nTry again tomorrow.");
}

} // namespace
} // namespace quillmere::agents
