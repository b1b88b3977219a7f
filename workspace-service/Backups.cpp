#include "workspace-service/Backups.h"

#include "pairwell/json/Base64.h"
#include "pairwell/json/Dates.h"
#include "pairwell/json/Write.h"
#include "workspace-service/LocalFiles.h"
#include "workspace-service/Schema.h"
#include "workspace-service/ServiceLog.h"
#include "workspace-service/Sqlite.h"
#include "workspace-service/runner/RunStore.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace quillmere::workspace {

namespace {

constexpr std::string_view kFormat = "quillmere-workspace";

// Settings that describe this computer rather than the workspace: a restore
// keeps them as they are.
const std::set<std::string, std::less<>> kLocalSettings{"dailyEnabled",   "dailyFolder",       "dailyLastBackupAt",
                                                        "dailyLastError", "connectionEnabled", "connectionPort"};

std::string selectSql(const TableShape &table)
{
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        sql += (i ? ", " : "") + std::string(table.columns[i].name);
    // Row order carries meaning (comments tie on time by rowid); settings has no rowid.
    return sql + " FROM " + std::string(table.name) + (table.name == "settings" ? " ORDER BY key" : " ORDER BY rowid");
}

std::string insertSql(const TableShape &table)
{
    std::string sql = "INSERT INTO " + std::string(table.name) + " (";
    std::string params;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        sql += (i ? ", " : "") + std::string(table.columns[i].name);
        params += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    return sql + ") VALUES (" + params + ")";
}

StatementHandle prepare(Database &db, const std::string &sql)
{
    sqlite3_stmt *raw = nullptr;
    const int rc = sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &raw, nullptr);
    StatementHandle statement{raw};
    if (rc != SQLITE_OK)
        throw StoreError(rc, sqlite3_errmsg(db.handle()));
    return statement;
}

void check(Database &db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw StoreError(sqlite3_extended_errcode(db.handle()), sqlite3_errmsg(db.handle()));
}

Value columnValue(sqlite3_stmt *s, int i, ColumnKind kind)
{
    if (sqlite3_column_type(s, i) == SQLITE_NULL)
        return nullptr;
    switch (kind) {
    case ColumnKind::integer:
        return sqlite3_column_int64(s, i);
    case ColumnKind::real:
        return sqlite3_column_double(s, i);
    case ColumnKind::blob: {
        const auto *p = static_cast<const std::uint8_t *>(sqlite3_column_blob(s, i));
        return pairwell::json::base64Encode(p, std::size_t(sqlite3_column_bytes(s, i)));
    }
    case ColumnKind::text:
        break;
    }
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
    return std::string(p, std::size_t(sqlite3_column_bytes(s, i)));
}

[[noreturn]] void damaged(const std::string &why)
{
    invalid("This file isn’t a Quillmere backup that can be restored (" + why + ").");
}

void fsyncFolder(const std::filesystem::path &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

Value exportWorkspace(Database &db, const std::string &now)
{
    Value tables = Value::object();
    for (const auto &table : backupTables()) {
        auto statement = prepare(db, selectSql(table));
        Value rows = Value::array();
        int rc;
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
            Value row = Value::object();
            for (std::size_t i = 0; i < table.columns.size(); ++i)
                row[std::string(table.columns[i].name)] = columnValue(statement.get(), int(i), table.columns[i].kind);
            rows.push_back(std::move(row));
        }
        check(db, rc);
        tables[std::string(table.name)] = std::move(rows);
    }
    return Value{
        {"format", kFormat}, {"schemaVersion", kSchemaVersion}, {"createdAt", now}, {"tables", std::move(tables)}};
}

std::filesystem::path writeBackupFile(const std::filesystem::path &folder, const std::string &stem,
                                      const Value &document)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw OperationError(error_code::invalidArgument, "The backup folder “" + folder.string() + "” doesn’t exist.");
    std::filesystem::path target = folder / (stem + ".json");
    for (int n = 2; std::filesystem::exists(target, ec); ++n)
        target = folder / (stem + " " + std::to_string(n) + ".json");
    return writeBackupFileAt(target, document);
}

std::filesystem::path writeBackupFileAt(const std::filesystem::path &target, const Value &document)
{
    const std::filesystem::path folder = target.parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw OperationError(error_code::invalidArgument, "The backup folder “" + folder.string() + "” doesn’t exist.");
    if (std::filesystem::is_directory(target, ec))
        throw OperationError(error_code::invalidArgument,
                             "A folder already has the name “" + target.filename().string() + "”.");
    const std::string text = pairwell::json::write(document, {.escapeSlashes = false});
    std::string temp = (folder / ".quillmere-backup-XXXXXX").string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw OperationError(error_code::backupFailed,
                             "Quillmere couldn’t write a backup into “" + folder.string() + "”.", false);
    ::fchmod(fd, 0600);
    std::size_t written = 0;
    bool ok = true;
    while (ok && written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        written += ok ? std::size_t(n) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw OperationError(error_code::backupFailed,
                             "Quillmere couldn’t finish the backup in “" + folder.string() + "”.", false);
    }
    fsyncFolder(folder);
    return target;
}

void validateBackup(const Value &doc)
{
    if (!doc.is_object() || !doc.contains("format") || doc["format"] != kFormat)
        damaged("it is not a workspace backup");
    const auto versionValue = doc.find("schemaVersion");
    const auto version = versionValue != doc.end() ? pairwell::json::wholeNumber(*versionValue) : std::nullopt;
    if (!version)
        damaged("its version is missing");
    if (*version > kSchemaVersion)
        invalid("This backup was made by a newer version of Quillmere. Update Quillmere to restore it.");
    if (*version < 1)
        damaged("its version is unknown");
    if (!doc.contains("tables") || !doc["tables"].is_object())
        damaged("its tables are missing");
    const Value &tables = doc["tables"];
    for (const auto &table : backupTables()) {
        const auto it = tables.find(std::string(table.name));
        if (it == tables.end() && table.since > version)
            continue; // the version that made the file had no such table
        if (it == tables.end())
            damaged("the table “" + std::string(table.name) + "” is missing");
        if (!it->is_array())
            damaged("the table “" + std::string(table.name) + "” is not a list");
        for (const Value &row : *it) {
            if (!row.is_object())
                damaged("a row of “" + std::string(table.name) + "” is not an object");
            for (const auto &column : table.columns) {
                const auto c = row.find(std::string(column.name));
                if (c == row.end() || c->is_null())
                    continue;
                const bool ok = column.kind == ColumnKind::integer ? pairwell::json::wholeNumber(*c).has_value()
                                : column.kind == ColumnKind::real  ? c->is_number() && std::isfinite(c->get<double>())
                                                                   : c->is_string();
                if (!ok || (column.kind == ColumnKind::blob && !pairwell::json::base64Decode(c->get<std::string>())))
                    damaged("“" + std::string(table.name) + "." + std::string(column.name) + "” holds a wrong value");
            }
        }
    }
}

void importWorkspace(Ctx &ctx, const Value &doc)
{
    Database &db = ctx.db;
    const auto maxOf = [&](const char *sql) {
        auto &q = db.query(sql);
        q.bind();
        q.step();
        const std::int64_t v = q.integer(0);
        q.run();
        return v;
    };
    const std::int64_t oldTaskRevision = maxOf("SELECT COALESCE(MAX(revision), 0) FROM tasks");
    const std::int64_t oldBoardRevision = maxOf("SELECT COALESCE(MAX(revision), 0) FROM boards");
    const std::int64_t oldRevision = workspaceRevision(db);
    const std::int64_t oldPreferences = settingInteger(db, "preferencesRevision", 1);

    // Checked at commit: rows arrive table by table.
    db.exec("PRAGMA defer_foreign_keys = ON");
    const auto tables = backupTables();
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
        if (it->name == "settings")
            db.exec("DELETE FROM settings WHERE key NOT IN ('dailyEnabled', 'dailyFolder', 'dailyLastBackupAt', "
                    "'dailyLastError', 'connectionEnabled', 'connectionPort')");
        else
            db.exec(("DELETE FROM " + std::string(it->name)).c_str());
    }
    for (const auto &table : tables) {
        const auto rows = doc["tables"].find(std::string(table.name));
        if (rows == doc["tables"].end())
            continue; // a table newer than the file
        auto statement = prepare(db, insertSql(table));
        for (const Value &row : *rows) {
            if (table.name == "settings") {
                const auto key = row.find("key");
                if (key == row.end() || !key->is_string() || kLocalSettings.count(key->get<std::string>()))
                    continue;
            }
            sqlite3_reset(statement.get());
            sqlite3_clear_bindings(statement.get());
            for (std::size_t i = 0; i < table.columns.size(); ++i) {
                const auto c = row.find(std::string(table.columns[i].name));
                const int index = int(i) + 1;
                if (c == row.end() || c->is_null())
                    check(db, sqlite3_bind_null(statement.get(), index));
                else if (table.columns[i].kind == ColumnKind::integer)
                    check(db, sqlite3_bind_int64(statement.get(), index, *pairwell::json::wholeNumber(*c)));
                else if (table.columns[i].kind == ColumnKind::real)
                    check(db, sqlite3_bind_double(statement.get(), index, c->get<double>()));
                else if (table.columns[i].kind == ColumnKind::blob) {
                    const auto bytes = *pairwell::json::base64Decode(c->get<std::string>());
                    static const char empty = 0;
                    check(db, sqlite3_bind_blob64(statement.get(), index,
                                                  bytes.empty() ? &empty : (const void *)bytes.data(), bytes.size(),
                                                  SQLITE_TRANSIENT));
                } else {
                    const auto &s = c->get_ref<const std::string &>();
                    check(db, sqlite3_bind_text64(statement.get(), index, s.data(), s.size(), SQLITE_TRANSIENT,
                                                  SQLITE_UTF8));
                }
            }
            check(db, sqlite3_step(statement.get()));
        }
    }
    // No process of the file's runs exists here.
    interruptActiveRuns(db, ctx.now);
    // Revisions move past every value a client may still hold, so an edit
    // based on the replaced workspace is refused rather than applied.
    db.query("UPDATE tasks SET revision = revision + ?1").bind(oldTaskRevision + 1).run();
    db.query("UPDATE boards SET revision = revision + ?1").bind(oldBoardRevision + 1).run();
    setSettingInteger(db, "revision", std::max(oldRevision, workspaceRevision(db)) + 1);
    setSettingInteger(db, "preferencesRevision",
                      std::max(oldPreferences, settingInteger(db, "preferencesRevision", 1)) + 1);
    ctx.events.changed = true;
    ctx.events.conversationReset = true;
}

std::filesystem::path defaultDailyFolder(const std::filesystem::path &profile)
{
    return profile / "Daily Backups";
}

std::string fileStamp(const std::string &iso)
{
    // "2026-12-14T06:40:12.345Z" → "2026-12-14 06-40-12"
    std::string s = iso.substr(0, 19);
    for (char &c : s)
        c = c == 'T' ? ' ' : c == ':' ? '-' : c;
    return s;
}

namespace {

// The local calendar day of a moment, as year, month and day.
std::optional<std::tuple<int, int, int>> localDay(const std::string &iso)
{
    const auto moment = pairwell::json::parseIso8601(iso);
    if (!moment)
        return std::nullopt;
    const std::time_t t = std::chrono::system_clock::to_time_t(*moment);
    std::tm local{};
    if (!::localtime_r(&t, &local))
        return std::nullopt;
    return std::tuple{local.tm_year, local.tm_mon, local.tm_mday};
}

} // namespace

bool todaysBackupExists(Database &db, const std::string &now)
{
    const auto last = setting(db, "dailyLastBackupAt");
    if (!last)
        return false;
    const auto lastDay = localDay(*last);
    return lastDay && lastDay == localDay(now);
}

int runDailyBackup(const std::filesystem::path &profile)
{
    const auto path = profile / "quillmere.sqlite";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return 0;
    try {
        Database db = Database::open(path);
        migrate(db);
        const std::string now = pairwell::json::formatIso8601(std::chrono::system_clock::now());
        if (setting(db, "dailyEnabled", "0") != "1") {
            qCInfo(lcServiceBackup, "daily backups are off; nothing to do");
            return 0;
        }
        if (todaysBackupExists(db, now)) {
            qCInfo(lcServiceBackup, "today’s daily backup exists; nothing to do");
            return 0;
        }
        const std::string configured = setting(db, "dailyFolder", "");
        const std::filesystem::path folder =
            configured.empty() ? defaultDailyFolder(profile) : std::filesystem::path(configured);
        if (configured.empty())
            makePrivateFolder(folder);
        Value document;
        {
            // One read transaction: the backup is a consistent moment.
            Transaction read(db, Transaction::Mode::Read);
            document = exportWorkspace(db, now);
            read.commit();
        }
        try {
            writeBackupFile(folder, "Quillmere Daily Backup " + fileStamp(now), document);
        } catch (const pairwell::Error &e) {
            Transaction tx(db);
            setSetting(db, "dailyLastError", e.description());
            tx.commit();
            qCWarning(lcServiceBackup, "daily backup failed: %s", e.what());
            return 1;
        }
        Transaction tx(db);
        setSetting(db, "dailyLastBackupAt", now);
        setSetting(db, "dailyLastError", "");
        tx.commit();
        return 0;
    } catch (const std::exception &e) {
        qCWarning(lcServiceBackup, "daily backup failed: %s", e.what());
        return 1;
    }
}

} // namespace quillmere::workspace
