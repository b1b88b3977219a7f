#pragma once

// A workspace database of the current schema holding one task, "t" on
// project "b": enough for what a store part writes against a task.

#include "workspace-service/Schema.h"
#include "workspace-service/Sqlite.h"

#include <filesystem>

namespace quillmere::workspace::test {

inline Database oneTaskDatabase(const std::filesystem::path &dir)
{
    Database db = Database::open(dir / "w.sqlite");
    migrate(db);
    db.exec(
        "INSERT INTO boards (id, name, position, revision, created_at, key_prefix) VALUES ('b', 'B', 0, 1, 't', 'B')");
    db.exec("INSERT INTO tasks (id, board_id, title, notes, status, priority, definition_of_done, position, all_order, "
            "deleted, revision, created_at, updated_at) VALUES ('t', 'b', 'T', '', 'To do', 'None', '', 0, 0, 0, 1, "
            "'t', 't')");
    return db;
}

} // namespace quillmere::workspace::test
