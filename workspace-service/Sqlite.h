#pragma once

#include "pairwell/Error.h"
#include "pairwell/json/Json.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillmere::workspace {

template <auto Free> struct FreeWith
{
    void operator()(auto *p) const noexcept { Free(p); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, FreeWith<&sqlite3_close_v2>>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, FreeWith<&sqlite3_finalize>>;

// A failure of SQLite itself. `fatal()` marks the faults the service cannot
// recover from (a corrupt or vanished database, an I/O error).
class StoreError : public pairwell::Error
{
public:
    StoreError(int code, std::string detail);
    int code() const { return m_code; }
    bool fatal() const;
    bool constraint() const { return (m_code & 0xff) == SQLITE_CONSTRAINT; }
    const std::string &detail() const { return m_detail; }
    std::string description() const override;

private:
    int m_code;
    std::string m_detail;
};

struct Blob
{
    std::string_view bytes;
};

class Statement
{
public:
    Statement(sqlite3 *db, sqlite3_stmt *statement) : m_db(db), m_statement(statement) {}

    // Resets the statement and binds the arguments to ?1, ?2, …
    template <class... Args> Statement &bind(const Args &...args)
    {
        sqlite3_reset(m_statement.get());
        sqlite3_clear_bindings(m_statement.get());
        int index = 1;
        (bindOne(index++, args), ...);
        return *this;
    }

    // True while a row is available.
    bool step();
    // Steps to the end; for statements that return no rows.
    void run();

    bool isNull(int column) const;
    std::string text(int column) const;
    std::string_view view(int column) const;
    std::optional<std::string> optText(int column) const;
    std::int64_t integer(int column) const;
    std::optional<std::int64_t> optInteger(int column) const;
    std::optional<double> optReal(int column) const;
    std::optional<bool> optBoolean(int column) const;
    std::string blob(int column) const;

private:
    void bindOne(int index, std::string_view value);
    void bindOne(int index, const std::string &value) { bindOne(index, std::string_view(value)); }
    void bindOne(int index, const char *value) { bindOne(index, std::string_view(value)); }
    void bindOne(int index, std::int64_t value);
    void bindOne(int index, int value) { bindOne(index, std::int64_t(value)); }
    void bindOne(int index, bool value) { bindOne(index, std::int64_t(value ? 1 : 0)); }
    void bindOne(int index, std::nullopt_t);
    void bindOne(int index, const std::optional<std::string> &value);
    void bindOne(int index, const std::optional<std::int64_t> &value);
    void bindOne(int index, double value);
    void bindOne(int index, const std::optional<double> &value);
    void bindOne(int index, const std::optional<bool> &value);
    void bindOne(int index, Blob value);
    // An enumeration is stored as its text from its one table.
    template <pairwell::json::TextEnum E> void bindOne(int index, E value)
    {
        bindOne(index, pairwell::json::textOf(value));
    }
    template <pairwell::json::TextEnum E> void bindOne(int index, const std::optional<E> &value)
    {
        if (value)
            bindOne(index, pairwell::json::textOf(*value));
        else
            bindOne(index, std::nullopt);
    }
    void check(int rc) const;

    sqlite3 *m_db;
    StatementHandle m_statement;
};

class Database
{
public:
    // Opens (creating when missing) with mode 0600, WAL, synchronous=FULL and
    // foreign keys on.
    static Database open(const std::filesystem::path &path);
    // Read-only, for the backup run beside a running service.
    static Database openReadOnly(const std::filesystem::path &path);

    Database(Database &&) = default;
    Database &operator=(Database &&) = default;

    void exec(const char *sql);
    // A prepared statement kept for the life of the connection.
    Statement &query(const char *sql);
    std::int64_t changes() const { return sqlite3_changes64(m_db.get()); }
    sqlite3 *handle() const { return m_db.get(); }

private:
    explicit Database(DatabaseHandle db) : m_db(std::move(db)) {}

    DatabaseHandle m_db;
    std::unordered_map<const char *, std::unique_ptr<Statement>> m_statements;
};

// BEGIN … COMMIT; rolls back unless committed.
class Transaction
{
public:
    enum class Mode {
        // BEGIN IMMEDIATE: takes the write lock at once, so two writers never
        // meet halfway with a busy error.
        Write,
        // BEGIN: one consistent moment to read, without holding up writers.
        Read,
    };

    explicit Transaction(Database &db, Mode mode = Mode::Write);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Database &m_db;
    bool m_open = true;
};

// Inside its scope, commits of this connection reach the log without waiting
// for the disk; the next commit outside it (or a checkpoint) flushes them with
// its own. A power cut can lose such commits, never corrupt what was stored.
class FlushLater
{
public:
    explicit FlushLater(Database &db);
    ~FlushLater();
    FlushLater(const FlushLater &) = delete;
    FlushLater &operator=(const FlushLater &) = delete;

private:
    Database &m_db;
};

} // namespace quillmere::workspace
