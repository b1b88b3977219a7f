#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillmere::workspace {

class Database;

inline constexpr std::int64_t kSchemaVersion = 7;

// Brings the database to kSchemaVersion, one migration per transaction.
// A database made by a newer version is refused rather than guessed at.
void migrate(Database &db);

// The tables a backup carries, in an order that satisfies their foreign keys,
// with the kind of every column (blobs travel as base64 text).
enum class ColumnKind { text, integer, real, blob };

struct Column
{
    std::string_view name;
    ColumnKind kind;
};

struct TableShape
{
    std::string_view name;
    std::span<const Column> columns;
    // The schema version that brought the table; older backups lack it.
    std::int64_t since = 1;
};

std::span<const TableShape> backupTables();

} // namespace quillmere::workspace
