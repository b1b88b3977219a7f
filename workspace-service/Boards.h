#pragma once

#include "service/records/Board.h"
#include "workspace-service/Columns.h"

#include <string>

namespace quillmere::workspace {

// One stored project: the record the app reads, and what only the service keeps.
struct BoardRow : Board
{
    std::string keyPrefix;     // its tasks' keys start with it ("WEB-012")
    std::string workingFolder; // empty: the global working folder

    friend bool operator==(const BoardRow &, const BoardRow &) = default;
};

constexpr auto columnsOf(sql::Tag<BoardRow>)
{
    using sql::column;
    using T = BoardRow;
    return sql::Table{"boards", std::tuple{
                                    column("id", &T::id),
                                    column("name", &T::name),
                                    column("icon", &T::icon),
                                    column("position", &T::position),
                                    column("revision", &T::revision),
                                    column("created_at", &T::createdAt),
                                    column("key_prefix", &T::keyPrefix),
                                    column("working_folder", &T::workingFolder),
                                }};
}

} // namespace quillmere::workspace
