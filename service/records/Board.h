#pragma once

#include "pairwell/json/Json.h"
#include "service/records/WorkItem.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmere {

// A project.
struct Board
{
    std::string id;
    std::string name;
    std::optional<std::string> icon; // a name from `BoardIcons::entries`, or anything the service kept
    std::int64_t position = 0;
    std::int64_t revision = 0;
    std::optional<std::string> createdAt;

    friend bool operator==(const Board &, const Board &) = default;
};

Board decode(const json::Value &v, const json::Path &p, json::Tag<Board>);
json::Value encode(const Board &board);

// The order of one board column, kept in the view options by its stored text.
enum class BoardSort { manual, high, low, newest };

inline constexpr std::array<BoardSort, 4> kAllBoardSorts{BoardSort::manual, BoardSort::high, BoardSort::low,
                                                         BoardSort::newest};

constexpr json::EnumTable<BoardSort, 4> enumTexts(json::Tag<BoardSort>)
{
    return {{
        {BoardSort::manual, "manual"},
        {BoardSort::high, "priority-desc"},
        {BoardSort::low, "priority-asc"},
        {BoardSort::newest, "newest"},
    }};
}

std::string_view displayTitle(BoardSort sort);
// A task's sort key under this sort, smallest first: the most urgent first
// under `high`, the least urgent first under `low`, `none` last under both.
int rank(BoardSort sort, Priority priority);

// The project icons the picker offers, in its order, each with the symbol that
// draws it.
struct BoardIcons
{
    struct Entry
    {
        std::string_view name;
        std::string_view symbol;
    };

    static const std::array<Entry, 67> entries;
    // Drawn for a board without an icon, or with a name not in `entries`.
    static constexpr std::string_view fallbackSymbol = "rectangle.split.3x1";

    // Exact, case-sensitive look-up of an icon name.
    static std::string_view symbol(std::optional<std::string_view> name);
};

} // namespace quillmere

// Equal boards hash alike: every field takes part.
template <> struct std::hash<quillmere::Board>
{
    std::size_t operator()(const quillmere::Board &board) const noexcept;
};
