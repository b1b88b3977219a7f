#include "pairwell/json/Uuid.h"
#include "service/records/RestoreResponse.h"
#include "service/records/SettingsRecords.h"
#include "workspace-service/Backups.h"
#include "workspace-service/LocalFiles.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Runs.h"
#include "workspace-service/Tasks.h"
#include "workspace-service/runner/RunFiles.h"
#include "workspace-service/runner/RunSupervisor.h"

#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace quillmere::workspace::ops {

namespace {

constexpr std::uintmax_t kMaxBackupBytes = std::uintmax_t(2) * 1024 * 1024 * 1024;
constexpr std::size_t kMaxPreviews = 32;

std::string title(Database &db, const std::string &id)
{
    auto &q = db.query("SELECT title FROM tasks WHERE id = ?1");
    q.bind(id);
    std::string t = q.step() ? q.text(0) : std::string();
    q.run();
    return t;
}

std::vector<std::string> idsWhere(Database &db, const char *sql)
{
    std::vector<std::string> ids;
    auto &q = db.query(sql);
    q.bind();
    while (q.step())
        ids.push_back(q.text(0));
    return ids;
}

Value removalSummary(Database &db, const std::vector<std::string> &ids)
{
    Value tasks = Value::array();
    for (const auto &id : ids)
        tasks.push_back(Value{{"title", title(db, id)}});
    return Value{{"count", std::int64_t(ids.size())}, {"tasks", std::move(tasks)}};
}

std::string remember(Ctx &ctx, PendingPreview preview)
{
    auto &previews = ctx.state.previews;
    while (previews.size() >= kMaxPreviews) {
        auto oldest = previews.begin();
        for (auto it = previews.begin(); it != previews.end(); ++it)
            if (it->second.madeAt < oldest->second.madeAt)
                oldest = it;
        previews.erase(oldest);
    }
    if (preview.action == "restore_backup")
        std::erase_if(previews, [](const auto &p) { return p.second.action == "restore_backup"; });
    std::string token = pairwell::newUuidText();
    preview.madeAt = std::chrono::steady_clock::now();
    previews.emplace(token, std::move(preview));
    return token;
}

std::shared_ptr<const Value> readBackup(const std::string &path)
{
    std::error_code ec;
    if (path.empty() || path.front() != '/')
        invalid("“path” must be the absolute path of a backup file.");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || !std::filesystem::is_regular_file(path, ec))
        notFound("The backup file “" + path + "” can’t be read.");
    if (size > kMaxBackupBytes)
        invalid("This backup file is too large to restore.");
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof())
        notFound("The backup file “" + path + "” can’t be read.");
    Value doc;
    try {
        doc = pairwell::json::parse(text.str());
    } catch (const pairwell::Error &) {
        invalid("This file isn’t a Quillmere backup that can be restored (it is not valid JSON).");
    }
    validateBackup(doc);
    return std::make_shared<const Value>(std::move(doc));
}

std::int64_t countRows(const Value &doc, const char *table, std::optional<bool> deleted)
{
    std::int64_t n = 0;
    for (const Value &row : doc["tables"][table]) {
        if (!deleted) {
            ++n;
            continue;
        }
        const auto d = row.find("deleted");
        const bool isDeleted = d != row.end() && pairwell::json::wholeNumber(*d).value_or(0) != 0;
        n += isDeleted == *deleted ? 1 : 0;
    }
    return n;
}

} // namespace

Value previewDestructiveAction(Ctx &ctx, const Input &in)
{
    const std::string action = in.text("action");
    PendingPreview preview{.action = action, .taskIds = {}, .backup = nullptr, .path = {}, .madeAt = {}};
    Value summary;
    if (action == "restore_backup") {
        preview.path = in.text("path");
        preview.backup = readBackup(preview.path);
        summary = Value{{"boards", countRows(*preview.backup, "boards", std::nullopt)},
                        {"tasks", countRows(*preview.backup, "tasks", false)},
                        {"trash", countRows(*preview.backup, "tasks", true)},
                        {"path", preview.path}};
    } else if (action == "empty_trash") {
        preview.taskIds = idsWhere(ctx.db, "SELECT id FROM tasks WHERE deleted = 1 ORDER BY deleted_at DESC, id");
        summary = removalSummary(ctx.db, preview.taskIds);
    } else if (action == "purge_tasks" || action == "purge_archived_tasks") {
        const bool archived = action == "purge_archived_tasks";
        for (const auto &id : in.textList("taskIds")) {
            const TaskRow task = requireTask(ctx.db, id);
            if (archived ? (task.deleted || !task.archivedAt) : !task.deleted)
                invalid("The task “" + task.title + "” isn’t " + (archived ? "archived." : "in Trash."));
            if (std::find(preview.taskIds.begin(), preview.taskIds.end(), id) == preview.taskIds.end())
                preview.taskIds.push_back(id);
        }
        if (preview.taskIds.empty())
            invalid("Choose at least one task to delete.");
        summary = removalSummary(ctx.db, preview.taskIds);
    } else {
        invalid("“" + action + "” is not an action that can be previewed.");
    }
    const std::string token = remember(ctx, std::move(preview));
    return Value{{"token", token}, {"action", action}, {"summary", std::move(summary)}};
}

Value confirmDestructiveAction(Ctx &ctx, const Input &in)
{
    const std::string token = in.text("token");
    const auto it = ctx.state.previews.find(token);
    if (it == ctx.state.previews.end())
        notFound("This preview is no longer valid. Open it again to review what will change.");
    const PendingPreview &preview = it->second;
    ctx.afterCommit.push_back([&state = ctx.state, token] { state.previews.erase(token); });

    if (preview.action == "restore_backup") {
        // The current workspace is saved before anything is replaced.
        const auto folder = ctx.state.profile / "Safety Backups";
        makePrivateFolder(folder);
        const auto safety =
            writeBackupFile(folder, "Quillmere Safety Backup " + fileStamp(ctx.now), exportWorkspace(ctx.db, ctx.now));
        try {
            importWorkspace(ctx, *preview.backup);
            auto &orphans = ctx.db.query("PRAGMA foreign_key_check");
            orphans.bind();
            if (orphans.step()) {
                orphans.run();
                invalid("This backup holds data that doesn’t fit together, so nothing was restored.");
            }
        } catch (const StoreError &e) {
            if (!e.constraint())
                throw;
            invalid("This backup holds data that doesn’t fit together, so nothing was restored.");
        }
        // The runs of the replaced workspace are gone, and with them their agents.
        ctx.afterCommit.push_back([&state = ctx.state, &db = ctx.db] {
            if (state.runs)
                state.runs->abandonAll();
            // So do the log folders of runs the restored file does not hold.
            std::set<std::string> known;
            auto &q = db.query("SELECT id FROM agent_runs");
            q.bind();
            while (q.step())
                known.insert(q.text(0));
            removeRunFoldersExcept(state.profile, known);
        });
        return encode(RestoreResponse{.safetyBackup = safety.string()});
    }

    // Only tasks still where the preview found them go: a task restored
    // since the preview stays.
    const bool archived = preview.action == "purge_archived_tasks";
    for (const auto &id : preview.taskIds) {
        const auto task = loadTask(ctx.db, id);
        if (!task || (archived ? (task->deleted || !task->archivedAt) : !task->deleted))
            continue;
        forgetRunsOf(ctx, {id});
        ctx.db.query("DELETE FROM tasks WHERE id = ?1").bind(id).run();
    }
    bumpWorkspaceRevision(ctx);
    return Value::object();
}

Value cancelRestore(Ctx &ctx, const Input &)
{
    std::erase_if(ctx.state.previews, [](const auto &p) { return p.second.action == "restore_backup"; });
    return Value::object();
}

Value createBackup(Ctx &ctx, const Input &in)
{
    const std::string destination = in.text("destination");
    if (in.optText("format").value_or("json") != "json")
        invalid("“format” must be “json”.");
    if (destination.empty() || destination.front() != '/')
        invalid("“destination” must be the absolute path of a folder or of the file to write.");
    // A folder gets a dated name of the service's; the app's save panel
    // names the file itself (its overwrite question already asked).
    std::error_code ec;
    const std::filesystem::path chosen = std::filesystem::path(destination).lexically_normal();
    const auto path =
        std::filesystem::is_directory(chosen, ec)
            ? writeBackupFile(chosen, "Quillmere Backup " + fileStamp(ctx.now), exportWorkspace(ctx.db, ctx.now))
            : writeBackupFileAt(chosen, exportWorkspace(ctx.db, ctx.now));
    ctx.events.backupChanged = true;
    return Value{{"path", path.string()}};
}

Value previewLegacyImport(Ctx &ctx, const Input &)
{
    const auto legacy = ctx.state.profile.parent_path() / "Quillmere Prototype" / "quillmere.sqlite";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(legacy, ec))
        notFound("No earlier Quillmere workspace was found on this computer.");
    // Its tables are not documented here: refusing beats importing a guess.
    throw OperationError(error_code::notSupported, "Quillmere found an earlier workspace at “" + legacy.string()
                                                       + "”, but this version can’t read its format.");
}

namespace {

Value dailyStatusJson(Ctx &ctx)
{
    const std::string configured = setting(ctx.db, "dailyFolder", "");
    return encode(DailyBackupStatus{
        .enabled = setting(ctx.db, "dailyEnabled", "0") == "1",
        .folder = configured.empty() ? defaultDailyFolder(ctx.state.profile).string() : configured,
        .usesDefaultFolder = configured.empty(),
        .lastBackupAt = setting(ctx.db, "dailyLastBackupAt"),
        .lastError = setting(ctx.db, "dailyLastError", "")});
}

std::string checkedDailyFolder(const Input &in)
{
    const std::string folder = in.text("folder");
    std::error_code ec;
    if (folder.empty() || folder.front() != '/' || !std::filesystem::is_directory(folder, ec) ||
        ::access(folder.c_str(), W_OK | X_OK) != 0)
        invalid("Choose a folder that exists and that Quillmere can write to for daily backups.");
    return folder;
}

} // namespace

Value dailyStatus(Ctx &ctx, const Input &)
{
    return dailyStatusJson(ctx);
}

Value dailyConfigure(Ctx &ctx, const Input &in)
{
    if (!in.has("enabled") && !in.has("folder"))
        invalid("“native_daily_configure” needs “enabled” or “folder”.");
    const std::optional<bool> enabled = in.optBoolean("enabled");
    std::optional<std::string> folder;
    if (in.has("folder"))
        folder = in.isNull("folder") ? std::string() : checkedDailyFolder(in);
    if (enabled)
        setSetting(ctx.db, "dailyEnabled", *enabled ? "1" : "0");
    if (folder)
        setSetting(ctx.db, "dailyFolder", *folder);
    ctx.events.backupChanged = true;
    return dailyStatusJson(ctx);
}

Value dailyRun(Ctx &ctx, const Input &)
{
    const std::string configured = setting(ctx.db, "dailyFolder", "");
    const std::filesystem::path folder =
        configured.empty() ? defaultDailyFolder(ctx.state.profile) : std::filesystem::path(configured);
    try {
        if (configured.empty())
            makePrivateFolder(folder);
        writeBackupFile(folder, "Quillmere Daily Backup " + fileStamp(ctx.now), exportWorkspace(ctx.db, ctx.now));
        setSetting(ctx.db, "dailyLastBackupAt", ctx.now);
        setSetting(ctx.db, "dailyLastError", "");
    } catch (const OperationError &e) {
        setSetting(ctx.db, "dailyLastError", e.description());
    } catch (const std::system_error &) {
        setSetting(ctx.db, "dailyLastError", "Quillmere couldn’t create the backup folder.");
    }
    ctx.events.backupChanged = true;
    return dailyStatusJson(ctx);
}

Value dailyRunIfDue(Ctx &ctx, const Input &in)
{
    if (setting(ctx.db, "dailyEnabled", "0") != "1" || todaysBackupExists(ctx.db, ctx.now))
        return dailyStatusJson(ctx);
    return dailyRun(ctx, in);
}

} // namespace quillmere::workspace::ops
