#include "workspace-service/Sqlite.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::workspace {

StoreError::StoreError(int code, std::string detail) : m_code(code), m_detail(std::move(detail)) {}

bool StoreError::fatal() const
{
    switch (m_code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
        return true;
    default:
        return false;
    }
}

std::string StoreError::description() const
{
    if ((m_code & 0xff) == SQLITE_FULL)
        return "Quillmere couldn’t save the change because the disk is full.";
    return "Quillmere couldn’t read or save its workspace database.";
}

void Statement::check(int rc) const
{
    if (rc != SQLITE_OK)
        throw StoreError(rc, sqlite3_errmsg(m_db));
}

void Statement::bindOne(int index, std::string_view value)
{
    check(sqlite3_bind_text64(m_statement.get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bindOne(int index, std::int64_t value)
{
    check(sqlite3_bind_int64(m_statement.get(), index, value));
}

void Statement::bindOne(int index, std::nullopt_t)
{
    check(sqlite3_bind_null(m_statement.get(), index));
}

void Statement::bindOne(int index, const std::optional<std::string> &value)
{
    value ? bindOne(index, std::string_view(*value)) : bindOne(index, std::nullopt);
}

void Statement::bindOne(int index, const std::optional<std::int64_t> &value)
{
    value ? bindOne(index, *value) : bindOne(index, std::nullopt);
}

void Statement::bindOne(int index, double value)
{
    check(sqlite3_bind_double(m_statement.get(), index, value));
}

void Statement::bindOne(int index, const std::optional<double> &value)
{
    value ? bindOne(index, *value) : bindOne(index, std::nullopt);
}

void Statement::bindOne(int index, const std::optional<bool> &value)
{
    value ? bindOne(index, std::int64_t(*value ? 1 : 0)) : bindOne(index, std::nullopt);
}

void Statement::bindOne(int index, Blob value)
{
    // An empty blob must still be a blob, not NULL.
    static const char empty = 0;
    check(sqlite3_bind_blob64(m_statement.get(), index, value.bytes.empty() ? &empty : value.bytes.data(),
                              value.bytes.size(), SQLITE_TRANSIENT));
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_statement.get());
    if (rc == SQLITE_ROW)
        return true;
    sqlite3_reset(m_statement.get());
    if (rc == SQLITE_DONE)
        return false;
    // sqlite3_reset has turned the generic error into the specific one.
    throw StoreError(sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db));
}

void Statement::run()
{
    while (step()) {
    }
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_statement.get(), column) == SQLITE_NULL;
}

std::string_view Statement::view(int column) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_statement.get(), column));
    const int n = sqlite3_column_bytes(m_statement.get(), column);
    return p ? std::string_view(p, std::size_t(n)) : std::string_view();
}

std::string Statement::text(int column) const
{
    return std::string(view(column));
}

std::optional<std::string> Statement::optText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_statement.get(), column);
}

std::optional<std::int64_t> Statement::optInteger(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return integer(column);
}

std::optional<double> Statement::optReal(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return sqlite3_column_double(m_statement.get(), column);
}

std::optional<bool> Statement::optBoolean(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return integer(column) != 0;
}

std::string Statement::blob(int column) const
{
    const auto *p = static_cast<const char *>(sqlite3_column_blob(m_statement.get(), column));
    const int n = sqlite3_column_bytes(m_statement.get(), column);
    return p ? std::string(p, std::size_t(n)) : std::string();
}

namespace {

DatabaseHandle openHandle(const std::filesystem::path &path, int flags)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    DatabaseHandle db{raw}; // SQLite returns a handle even when opening fails, and it must still be closed
    if (rc != SQLITE_OK)
        throw StoreError(rc, raw ? sqlite3_errmsg(raw) : "out of memory");
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

} // namespace

Database Database::open(const std::filesystem::path &path)
{
    // Create the file ourselves so it is never, even briefly, readable by
    // others. Only a file that does not exist yet is opened here: closing a
    // descriptor of a file drops every POSIX lock this process holds on it,
    // the locks of the connections already open on it among them, and
    // another process then takes itself for the last one and deletes the
    // write-ahead log they still read and write (they would see no later
    // change of anyone else's, and lose their own).
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    } else if (errno != EEXIST) {
        throw StoreError(SQLITE_CANTOPEN, "cannot create " + path.string());
    } else {
        ::chmod(path.c_str(), 0600);
    }
    Database db(openHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX));
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=FULL");
    db.exec("PRAGMA foreign_keys=ON");
    return db;
}

Database Database::openReadOnly(const std::filesystem::path &path)
{
    Database db(openHandle(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
    return db;
}

void Database::exec(const char *sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db.get(), sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string detail = error ? error : "";
        sqlite3_free(error);
        throw StoreError(sqlite3_extended_errcode(m_db.get()), detail);
    }
}

Statement &Database::query(const char *sql)
{
    auto &slot = m_statements[sql];
    if (!slot) {
        sqlite3_stmt *raw = nullptr;
        const int rc = sqlite3_prepare_v3(m_db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(raw);
            m_statements.erase(sql);
            throw StoreError(rc, sqlite3_errmsg(m_db.get()));
        }
        slot = std::make_unique<Statement>(m_db.get(), raw);
    }
    return *slot;
}

Transaction::Transaction(Database &db, Mode mode) : m_db(db)
{
    m_db.exec(mode == Mode::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction()
{
    if (m_open) {
        try {
            m_db.exec("ROLLBACK");
        } catch (const StoreError &) {
            // A failed statement may already have rolled the transaction back.
        }
    }
}

void Transaction::commit()
{
    m_db.exec("COMMIT");
    m_open = false;
}

FlushLater::FlushLater(Database &db) : m_db(db)
{
    m_db.exec("PRAGMA synchronous=NORMAL");
}

FlushLater::~FlushLater()
{
    try {
        m_db.exec("PRAGMA synchronous=FULL");
    } catch (const StoreError &) {
        // Only a connection that is already failing refuses a pragma.
    }
}

} // namespace quillmere::workspace
