#include "pairwell/json/Uuid.h"
#include "service/records/Board.h"
#include "service/records/ProjectFolder.h"
#include "workspace-service/Boards.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Tasks.h"

#include <algorithm>
#include <cctype>

namespace quillmere::workspace::ops {

namespace {

bool knownIcon(std::string_view name)
{
    return std::any_of(BoardIcons::entries.begin(), BoardIcons::entries.end(),
                       [&](const BoardIcons::Entry &e) { return e.name == name; });
}

BoardRow requireBoard(Database &db, std::string_view id)
{
    auto board = sql::loadById<BoardRow>(db, id);
    if (!board)
        notFound("This project no longer exists.");
    return std::move(*board);
}

Value boardJson(const BoardRow &b)
{
    return encode(static_cast<const Board &>(b));
}

void expectBoardRevision(const BoardRow &board, std::int64_t expected)
{
    if (board.revision != expected)
        conflict("This project changed since you opened it. Review it and try again.", boardJson(board));
}

std::string checkedName(std::string_view raw)
{
    std::string name = trimmed(raw);
    if (name.empty())
        invalid("Give the project a name.");
    requireLength("name", name, 120, "A project name");
    return name;
}

// Three letters for the project's task keys, taken from its name so keys read
// like the project ("Website" gives WEB-012).
std::string keyPrefix(std::string_view name)
{
    std::string prefix;
    for (const char c : name) {
        if (std::isalpha(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80)
            prefix += char(std::toupper(static_cast<unsigned char>(c)));
        if (prefix.size() == 3)
            return prefix;
    }
    return "TSK";
}

Value folderJson(Database &db, const BoardRow &b)
{
    const std::string global = setting(db, "workingFolder", "");
    return encode(ProjectFolder{.workingFolder = b.workingFolder,
                                .effectiveFolder = b.workingFolder.empty() ? global : b.workingFolder,
                                .revision = b.revision});
}

} // namespace

std::string insertBoard(Ctx &ctx, std::string_view rawName)
{
    const std::string name = checkedName(rawName);
    auto &q = ctx.db.query("SELECT COALESCE(MAX(position), -1) + 1 FROM boards");
    q.bind();
    q.step();
    const std::int64_t position = q.integer(0);
    q.run();
    const BoardRow board{Board{.id = pairwell::newUuidText(),
                               .name = name,
                               .icon = std::nullopt,
                               .position = position,
                               .revision = 1,
                               .createdAt = ctx.now},
                         keyPrefix(name), ""};
    sql::insert(ctx.db, board);
    bumpWorkspaceRevision(ctx);
    return board.id;
}

Value createBoard(Ctx &ctx, const Input &in)
{
    const std::string id = insertBoard(ctx, in.text("name"));
    return Value{{"board", boardJson(requireBoard(ctx.db, id))}};
}

Value renameBoard(Ctx &ctx, const Input &in)
{
    BoardRow board = requireBoard(ctx.db, in.text("id"));
    expectBoardRevision(board, in.integer("expectedRevision"));
    const std::string name = checkedName(in.text("name"));
    if (name != board.name) {
        ctx.db.query("UPDATE boards SET name = ?2, revision = revision + 1 WHERE id = ?1").bind(board.id, name).run();
        ctx.events.changed = true;
    }
    return Value::object();
}

Value setBoardIcon(Ctx &ctx, const Input &in)
{
    BoardRow board = requireBoard(ctx.db, in.text("id"));
    expectBoardRevision(board, in.integer("expectedRevision"));
    if (!in.has("icon"))
        invalid("“icon” must be an icon name, or null to remove the icon.");
    const auto icon = in.optText("icon");
    if (icon && !knownIcon(*icon))
        invalid("“" + *icon + "” is not one of the project icons.");
    if (icon != board.icon) {
        ctx.db.query("UPDATE boards SET icon = ?2, revision = revision + 1 WHERE id = ?1").bind(board.id, icon).run();
        ctx.events.changed = true;
    }
    return Value::object();
}

Value deleteBoard(Ctx &ctx, const Input &in)
{
    BoardRow board = requireBoard(ctx.db, in.text("id"));
    expectBoardRevision(board, in.integer("expectedRevision"));
    // Archived tasks and tasks in Trash count too: deleting the project must
    // never take a task with it that the user could still restore.
    auto &count = ctx.db.query("SELECT COUNT(*) FROM tasks WHERE board_id = ?1");
    count.bind(board.id);
    count.step();
    const std::int64_t tasks = count.integer(0);
    count.run();
    if (tasks > 0)
        throw OperationError(error_code::invalidArgument,
                             "“" + board.name
                                 + "” still has tasks. Move or delete its tasks first, including archived tasks and "
                                   "tasks in Trash.");
    ctx.db.query("DELETE FROM boards WHERE id = ?1").bind(board.id).run();
    bumpWorkspaceRevision(ctx);
    return Value::object();
}

Value getProjectFolder(Ctx &ctx, const Input &in)
{
    return folderJson(ctx.db, requireBoard(ctx.db, in.text("id")));
}

Value setProjectFolder(Ctx &ctx, const Input &in)
{
    BoardRow board = requireBoard(ctx.db, in.text("id"));
    expectBoardRevision(board, in.integer("expectedRevision"));
    const std::string folder = in.text("workingFolder");
    if (!folder.empty() && (folder.front() != '/' || folder.find('\0') != std::string::npos || folder.size() > 4096))
        invalid("“workingFolder” must be an absolute folder path, or empty for the global folder.");
    if (folder != board.workingFolder) {
        ctx.db.query("UPDATE boards SET working_folder = ?2, revision = revision + 1 WHERE id = ?1")
            .bind(board.id, folder)
            .run();
        ctx.events.changed = true;
    }
    return folderJson(ctx.db, requireBoard(ctx.db, board.id));
}

} // namespace quillmere::workspace::ops
