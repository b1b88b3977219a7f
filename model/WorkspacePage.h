#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace quillmere {

// The page the main window shows. Only a project page carries a payload.
struct WorkspacePage
{
    // Declaration order is also the hash's case position.
    enum class Kind { dashboard, all, recent, board, archive, trash, about, assistant, skills };

    Kind kind = Kind::dashboard;
    // The project's board id on a `board` page; empty on every other page.
    std::string boardId;

    static WorkspacePage dashboard() { return {}; }
    static WorkspacePage all() { return {.kind = Kind::all, .boardId = {}}; }
    static WorkspacePage recent() { return {.kind = Kind::recent, .boardId = {}}; }
    static WorkspacePage board(std::string id) { return {.kind = Kind::board, .boardId = std::move(id)}; }
    static WorkspacePage archive() { return {.kind = Kind::archive, .boardId = {}}; }
    static WorkspacePage trash() { return {.kind = Kind::trash, .boardId = {}}; }
    static WorkspacePage about() { return {.kind = Kind::about, .boardId = {}}; }
    static WorkspacePage assistant() { return {.kind = Kind::assistant, .boardId = {}}; }
    static WorkspacePage skills() { return {.kind = Kind::skills, .boardId = {}}; }

    bool isBoard() const { return kind == Kind::board; }
    // The key of the page's view options in "BoardOptions": "project.<id>"
    // for a project page, the page's own word otherwise.
    std::string storageKey() const;

    friend bool operator==(const WorkspacePage &, const WorkspacePage &) = default;
};

} // namespace quillmere

template <> struct std::hash<quillmere::WorkspacePage>
{
    std::size_t operator()(const quillmere::WorkspacePage &page) const noexcept
    {
        const std::size_t kind = static_cast<std::size_t>(page.kind);
        return page.isBoard() ? kind ^ (std::hash<std::string>{}(page.boardId) << 1) : kind;
    }
};
