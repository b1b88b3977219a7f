#include "workspace-service/McpTools.h"

#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"
#include "service/records/WorkItem.h"
#include "workspace-service/Skills.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/WorkspaceService.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <charconv>

namespace quillmere::workspace {

using pairwell::json::Value;

namespace {

// A failure the agent reads as the tool's result.
struct ToolError
{
    std::string message;
};

// An enumeration's texts as the refusals and the tool schemas list them.
template <json::TextEnum E> std::vector<std::string> textsOf(std::initializer_list<E> except = {})
{
    std::vector<std::string> out;
    for (const auto &[value, text] : enumTexts(json::Tag<E>{}))
        if (std::find(except.begin(), except.end(), value) == except.end())
            out.emplace_back(text);
    return out;
}

struct Call
{
    WorkspaceService &service;
    const Value &args;
    const Announce &announce;
    const Grant &grant;

    // The one task a task grant may see; none for every other grant.
    const std::optional<std::string> &onlyTask() const
    {
        static const std::optional<std::string> none;
        return grant.kind == Grant::Kind::task ? grant.taskId : none;
    }

    void announceEvents(const WorkspaceService::Outcome &outcome) const
    {
        for (const auto &task : outcome.events.taskRuns)
            announce(event::taskRun, task);
        if (outcome.events.changed)
            announce(event::changed, {});
        if (outcome.fatal)
            announce(event::failed, {});
    }

    // A chat request's writes show in its chat as they happen.
    void chatActivity(std::string_view operation, const Value &title) const
    {
        if (grant.kind != Grant::Kind::chat)
            return;
        Value fields{{"name", operation}};
        if (title.is_string())
            fields["title"] = title;
        announce(event::agentChatActivity, pairwell::json::write(fields));
    }

    Value run(std::string_view operation, const Value &input) const
    {
        auto outcome = service.handle(operation, input);
        announceEvents(outcome);
        if (outcome.error)
            throw ToolError{(*outcome.error)["message"].get<std::string>()};
        return std::move(*outcome.data);
    }

    // Changes made over the connection carry their own key prefix, which
    // also names their origin in the task's history.
    static std::string requestKey() { return "mcp:" + pairwell::newUuidText(); }

    std::optional<std::string> text(const char *key) const
    {
        const auto it = args.find(key);
        if (it == args.end() || it->is_null())
            return std::nullopt;
        if (!it->is_string())
            throw ToolError{"“" + std::string(key) + "” must be text."};
        return it->get<std::string>();
    }

    std::string requiredText(const char *key) const
    {
        auto value = text(key);
        if (!value || value->empty())
            throw ToolError{"Send “" + std::string(key) + "”."};
        return std::move(*value);
    }

    bool flag(const char *key) const
    {
        const auto it = args.find(key);
        if (it == args.end() || it->is_null())
            return false;
        if (!it->is_boolean())
            throw ToolError{"“" + std::string(key) + "” must be true or false."};
        return it->get<bool>();
    }

    template <json::TextEnum E> std::optional<E> choice(const char *key) const
    {
        const auto value = text(key);
        if (!value)
            return std::nullopt;
        if (const auto known = json::valueOf<E>(*value))
            return known;
        std::string list;
        for (const auto &t : textsOf<E>())
            list += (list.empty() ? "“" : ", “") + t + "”";
        throw ToolError{"“" + std::string(key) + "” must be one of " + list + "."};
    }
};

std::string folded(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

const Value &findProject(const Value &snapshot, const std::string &idOrName)
{
    for (const auto &b : snapshot["boards"])
        if (b["id"] == idOrName)
            return b;
    const std::string wanted = folded(idOrName);
    for (const auto &b : snapshot["boards"])
        if (folded(b["name"].get<std::string>()) == wanted)
            return b;
    throw ToolError{"There is no project “" + idOrName + "”. Use list_projects to see them."};
}

// "QM-12" and "qm-012" both name the task whose key is "QM-012".
bool sameKey(std::string_view key, std::string_view wanted)
{
    const auto kd = key.find('-'), wd = wanted.find('-');
    if (kd == std::string_view::npos || wd == std::string_view::npos
        || folded(key.substr(0, kd)) != folded(wanted.substr(0, wd)))
        return false;
    long long a = -1, b = -2;
    const auto ka = key.substr(kd + 1), wb = wanted.substr(wd + 1);
    const auto ra = std::from_chars(ka.data(), ka.data() + ka.size(), a);
    const auto rb = std::from_chars(wb.data(), wb.data() + wb.size(), b);
    return ra.ec == std::errc() && ra.ptr == ka.data() + ka.size() && rb.ec == std::errc()
           && rb.ptr == wb.data() + wb.size() && a == b;
}

const Value &findTask(const Value &snapshot, const std::string &idOrKey, const std::optional<std::string> &only)
{
    const auto visible = [&](const Value &t) { return !only || t["id"] == *only; };
    for (const auto &t : snapshot["tasks"])
        if (t["id"] == idOrKey && visible(t))
            return t;
    for (const auto &t : snapshot["tasks"])
        if (t.contains("taskKey") && sameKey(t["taskKey"].get<std::string>(), idOrKey) && visible(t))
            return t;
    // The same answer whether the task is missing or hidden from this grant.
    throw ToolError{"There is no task “" + idOrKey + "”. Use list_tasks to find it."};
}

bool hasTask(const Value &snapshot, const std::string &boardId, const std::string &taskId)
{
    for (const auto &t : snapshot["tasks"])
        if (t["id"] == taskId && t["boardId"] == boardId)
            return true;
    return false;
}

std::string projectName(const Value &snapshot, const Value &task)
{
    for (const auto &b : snapshot["boards"])
        if (b["id"] == task["boardId"])
            return b["name"].get<std::string>();
    return {};
}

bool isArchived(const Value &task)
{
    return task.contains("archivedAt");
}

Value summary(const Value &snapshot, const Value &task)
{
    Value v{{"id", task["id"]},
            {"title", task["title"]},
            {"status", task["status"]},
            {"priority", task["priority"]},
            {"project", projectName(snapshot, task)},
            {"updatedAt", task["updatedAt"]}};
    if (task.contains("taskKey"))
        v["key"] = task["taskKey"];
    if (task["deleted"].get<bool>())
        v["inTrash"] = true;
    if (isArchived(task))
        v["archived"] = true;
    return v;
}

Value listProjects(const Call &c)
{
    const Value snapshot = c.run("snapshot", Value::object());
    Value projects = Value::array();
    for (const auto &b : snapshot["boards"]) {
        if (c.onlyTask() && !hasTask(snapshot, b["id"], *c.onlyTask()))
            continue;
        std::int64_t open = 0;
        for (const auto &t : snapshot["tasks"])
            if (t["boardId"] == b["id"] && !t["deleted"].get<bool>() && !isArchived(t))
                ++open;
        projects.push_back(Value{{"id", b["id"]}, {"name", b["name"]}, {"taskCount", open}});
    }
    return Value{{"projects", std::move(projects)}};
}

QString foldedText(const Value &task, const char *key)
{
    const auto it = task.find(key);
    if (it == task.end() || !it->is_string())
        return {};
    const auto &text = it->get_ref<const std::string &>();
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toCaseFolded();
}

// Every word occurs in the task's title, key or description, ignoring case,
// as the app's own search matches.
bool mentions(const Value &task, const QStringList &words)
{
    if (words.isEmpty())
        return true;
    const QString fields[] = {foldedText(task, "title"), foldedText(task, "taskKey"), foldedText(task, "notes")};
    return std::all_of(words.begin(), words.end(), [&](const QString &word) {
        return std::any_of(std::begin(fields), std::end(fields), [&](const QString &f) { return f.contains(word); });
    });
}

Value listTasks(const Call &c)
{
    const auto project = c.text("project");
    const auto status = c.choice<WorkStatus>("status");
    const auto priority = c.choice<Priority>("priority");
    const std::string text = c.text("text").value_or("");
    const QStringList words = QString::fromUtf8(text.data(), qsizetype(text.size()))
                                  .toCaseFolded()
                                  .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const bool archived = c.flag("includeArchived");
    const bool trashed = c.flag("includeTrashed");
    const Value snapshot = c.run("snapshot", Value::object());
    const Value *board = project ? &findProject(snapshot, *project) : nullptr;
    Value tasks = Value::array();
    for (const auto &t : snapshot["tasks"]) {
        if ((board && t["boardId"] != (*board)["id"]) || (status && t["status"] != json::textOf(*status))
            || (priority && t["priority"] != json::textOf(*priority))
            || (!trashed && t["deleted"].get<bool>()) || (!archived && isArchived(t))
            || (c.onlyTask() && t["id"] != *c.onlyTask()) || !mentions(t, words))
            continue;
        tasks.push_back(summary(snapshot, t));
    }
    return Value{{"tasks", std::move(tasks)}};
}

Value getTask(const Call &c)
{
    const Value snapshot = c.run("snapshot", Value::object());
    Value task = findTask(snapshot, c.requiredText("task"), c.onlyTask());
    task["project"] = projectName(snapshot, task);
    task["comments"] = c.run("list_task_comments", Value{{"taskId", task["id"]}})["comments"];
    return task;
}

Value createTask(const Call &c)
{
    if (c.onlyTask())
        throw ToolError{"This connection works on one task only and can’t create tasks."};
    const std::string projectRef = c.requiredText("project");
    const std::string title = c.requiredText("title");
    const auto description = c.text("description");
    const auto priority = c.choice<Priority>("priority");
    const auto issueType = c.choice<pairwell::IssueType>("issueType");
    const Value snapshot = c.run("snapshot", Value::object());
    Value input{{"boardId", findProject(snapshot, projectRef)["id"]},
                {"title", title},
                {"notes", description.value_or("")},
                {"status", json::encode(WorkStatus::todo)},
                {"priority", json::encode(priority.value_or(Priority::none))},
                {"issueType", json::encode(issueType.value_or(pairwell::IssueType::issue))},
                {"requestKey", Call::requestKey()}};
    Value created = c.run("create_task", input);
    c.chatActivity("create_task", title);
    return created;
}

Value updateTask(const Call &c)
{
    const std::string ref = c.requiredText("task");
    const auto title = c.text("title");
    const auto description = c.text("description");
    const auto priority = c.choice<Priority>("priority");
    const auto status = c.choice<WorkStatus>("status");
    // Starting agents is the app's business, with the user watching.
    if (status == WorkStatus::sent)
        throw ToolError{"Tasks can’t be sent to an agent from here. Ask the user to send it in Quillmere."};
    if (!title && !description && !priority && !status)
        throw ToolError{"Send at least one of “title”, “description”, “priority” or “status”."};
    const Value snapshot = c.run("snapshot", Value::object());
    Value task = findTask(snapshot, ref, c.onlyTask());
    if (title || description || priority) {
        Value input{{"id", task["id"]}, {"expectedRevision", task["revision"]}, {"requestKey", Call::requestKey()}};
        if (title)
            input["title"] = *title;
        if (description)
            input["notes"] = *description;
        if (priority)
            input["priority"] = json::encode(*priority);
        task = c.run("update_task", input)["task"];
        c.chatActivity("update_task", task["title"]);
    }
    if (status && task["status"] != json::textOf(*status)) {
        try {
            c.run("move_task", Value{{"id", task["id"]},
                                     {"expectedRevision", task["revision"]},
                                     {"status", json::encode(*status)},
                                     {"requestKey", Call::requestKey()}});
            c.chatActivity("move_task", task["title"]);
        } catch (const ToolError &e) {
            // The edit and the move are two writes; an agent must not believe
            // that nothing changed when only the move was refused.
            if (title || description || priority)
                throw ToolError{"The other changes were saved, but the status wasn’t changed: " + e.message};
            throw;
        }
        task = c.run("get_task", Value{{"id", task["id"]}})["task"];
    }
    return Value{{"task", std::move(task)}};
}

Value addComment(const Call &c)
{
    const std::string ref = c.requiredText("task");
    const std::string text = c.requiredText("text");
    const Value snapshot = c.run("snapshot", Value::object());
    const Value &task = findTask(snapshot, ref, c.onlyTask());
    c.run("add_user_comment", Value{{"taskId", task["id"]},
                                    {"text", text},
                                    {"images", Value::array()},
                                    {"notifyAgent", false},
                                    {"requestKey", Call::requestKey()}});
    c.chatActivity("add_task_comment", task["title"]);
    return Value{{"added", true}, {"taskId", task["id"]}};
}

// The agent states the address of the page it serves, for the task's
// preview. Only its run's grant sees this tool.
Value reportPreviewUrl(const Call &c)
{
    const std::string url = c.requiredText("url");
    auto outcome = c.service.setRunPreviewUrl(*c.grant.runId, url);
    c.announceEvents(outcome);
    if (outcome.error)
        throw ToolError{(*outcome.error)["message"].get<std::string>()};
    return Value{{"previewUrl", url}};
}

Value listProductivitySkills(const Call &c)
{
    return c.run("list_productivity_skills", Value::object());
}

Value getProductivitySkill(const Call &c)
{
    const std::string id = c.requiredText("id");
    const auto skill = shippedSkill(c.service.resourceFolder(), id);
    const auto text = skill && skill->id != kAppSkillId ? skillText(*skill) : std::nullopt;
    if (!text)
        throw ToolError{"There is no productivity skill with this id. Use list_productivity_skills to see them."};
    return Value{{"id", skill->id}, {"title", skill->title}, {"text", *text}};
}

struct Tool
{
    std::string_view name;
    std::string_view description;
    const char *schema;
    Value (*run)(const Call &);
};

const Tool kRunTool{"report_preview_url",
                    "Tell Quillmere the address of the page you serve (http or https on localhost, 127.0.0.1 or "
                    "[::1]), so the user sees it in the task's preview.",
                    R"({"type":"object","properties":{
        "url":{"type":"string","description":"Such as http://localhost:3000/"}},"required":["url"]})",
                    reportPreviewUrl};

bool seesRunTools(const Grant &grant)
{
    return grant.kind == Grant::Kind::run && grant.runId && grant.taskId;
}

const std::array<Tool, 8> kTools{{
    {"list_projects", "List the Quillmere projects with their ids, names and open task counts.",
     R"({"type":"object","properties":{}})", listProjects},
    {"list_tasks",
     "List tasks, optionally of one project, status or priority, or mentioning some text; Trash and the archive "
     "only when asked.",
     R"({"type":"object","properties":{
        "project":{"type":"string","description":"Project id or name"},
        "status":{"type":"string","enum":"statuses"},
        "priority":{"type":"string","enum":"priorities"},
        "text":{"type":"string","description":"Words that must all occur in the title, key or description"},
        "includeArchived":{"type":"boolean"},"includeTrashed":{"type":"boolean"}}})",
     listTasks},
    {"get_task", "Read one task in full, with its comments, by id or key (such as \"WEB-012\").",
     R"({"type":"object","properties":{"task":{"type":"string","description":"Task id or key"}},"required":["task"]})",
     getTask},
    {"create_task", "Create a task in the \"To do\" column of a project.",
     R"({"type":"object","properties":{
        "project":{"type":"string","description":"Project id or name"},
        "title":{"type":"string"},"description":{"type":"string"},
        "priority":{"type":"string","enum":"priorities"},
        "issueType":{"type":"string","enum":"issueTypes"}},"required":["project","title"]})",
     createTask},
    {"update_task", "Change a task's title, description, priority or status (not \"Sent to agent\").",
     R"({"type":"object","properties":{
        "task":{"type":"string","description":"Task id or key"},
        "title":{"type":"string"},"description":{"type":"string"},
        "priority":{"type":"string","enum":"priorities"},
        "status":{"type":"string","enum":"settableStatuses"}},"required":["task"]})",
     updateTask},
    {"add_comment", "Add a comment to a task.",
     R"({"type":"object","properties":{
        "task":{"type":"string","description":"Task id or key"},"text":{"type":"string"}},"required":["task","text"]})",
     addComment},
    {"list_productivity_skills",
     "List the Zembrosia productivity skills that come with Quillmere, with their ids, titles and descriptions.",
     R"({"type":"object","properties":{}})", listProductivitySkills},
    {"get_productivity_skill", "Read one Zembrosia productivity skill in full (its SKILL.md), by id.",
     R"({"type":"object","properties":{"id":{"type":"string","description":"The skill's id"}},"required":["id"]})",
     getProductivitySkill},
}};

} // namespace

namespace {

Value choicesNamed(std::string_view name)
{
    if (name == "statuses")
        return textsOf<WorkStatus>();
    if (name == "settableStatuses")
        return textsOf<WorkStatus>({WorkStatus::sent});
    if (name == "priorities")
        return textsOf<Priority>();
    return textsOf<pairwell::IssueType>(); // "issueTypes"
}

// A schema names its choices by a word ("enum":"statuses"): the texts come
// from the enumerations' own tables, as the operations read them.
Value schema(const char *text)
{
    Value schema = pairwell::json::parse(text);
    for (auto &[key, property] : schema["properties"].items()) {
        const auto choices = property.find("enum");
        if (choices == property.end())
            continue;
        *choices = choicesNamed(choices->get<std::string>());
    }
    return schema;
}

} // namespace

Value mcpToolList(const Grant &grant)
{
    const auto entry = [](const Tool &t) {
        return Value{{"name", t.name}, {"description", t.description}, {"inputSchema", schema(t.schema)}};
    };
    static const Value list = [&] {
        Value tools = Value::array();
        for (const auto &t : kTools)
            tools.push_back(entry(t));
        return Value{{"tools", std::move(tools)}};
    }();
    if (!seesRunTools(grant))
        return list;
    Value withRun = list;
    withRun["tools"].push_back(entry(kRunTool));
    return withRun;
}

Value callMcpTool(WorkspaceService &service, std::string_view name, const Value &arguments, const Announce &announce,
                  const Grant &grant)
{
    const Tool *tool = nullptr;
    for (const auto &t : kTools)
        if (t.name == name)
            tool = &t;
    if (name == kRunTool.name && seesRunTools(grant))
        tool = &kRunTool;
    if (!tool)
        throw UnknownToolError();
    const Value noArguments = Value::object();
    const Call call{.service = service,
                    .args = arguments.is_object() ? arguments : noArguments,
                    .announce = announce,
                    .grant = grant};
    try {
        if (!arguments.is_object() && !arguments.is_null())
            throw ToolError{"The tool’s arguments must be a JSON object."};
        const Value result = tool->run(call);
        return Value{
            {"content", Value::array({Value{{"type", "text"},
                                            {"text", pairwell::json::write(result, {.escapeSlashes = false})}}})}};
    } catch (const ToolError &e) {
        return Value{{"content", Value::array({Value{{"type", "text"}, {"text", e.message}}})}, {"isError", true}};
    }
}

} // namespace quillmere::workspace
