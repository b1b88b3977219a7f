#include "service/records/Board.h"

#include "service/records/RecordFields.h"

namespace quillmere {

Board decode(const json::Value &v, const json::Path &p, json::Tag<Board>)
{
    return json::decodeFields<Board>(v, p);
}

json::Value encode(const Board &board)
{
    return json::encodeFields(board);
}

std::string_view displayTitle(BoardSort sort)
{
    switch (sort) {
    case BoardSort::manual:
        return "Manual order";
    case BoardSort::high:
        return "Highest priority first";
    case BoardSort::low:
        return "Lowest priority first";
    case BoardSort::newest:
        return "Newest first";
    }
    return {};
}

int rank(BoardSort sort, Priority priority)
{
    if (sort == BoardSort::low && priority != Priority::none)
        return 3 - rank(priority);
    return rank(priority);
}

const std::array<BoardIcons::Entry, 67> BoardIcons::entries{{
    {"activity", "waveform.path.ecg"},
    {"bird", "bird"},
    {"book-open", "book"},
    {"bot", "cpu"},
    {"briefcase", "briefcase"},
    {"brush", "paintbrush"},
    {"building", "building.2"},
    {"calendar", "calendar"},
    {"camera", "camera"},
    {"car", "car"},
    {"chart-column", "chart.bar"},
    {"chart-line", "chart.xyaxis.line"},
    {"cloud", "cloud"},
    {"code", "chevron.left.forwardslash.chevron.right"},
    {"coffee", "cup.and.saucer"},
    {"compass", "safari"},
    {"cpu", "cpu"},
    {"database", "cylinder"},
    {"dollar-sign", "dollarsign.circle"},
    {"dumbbell", "dumbbell"},
    {"feather", "pencil.line"},
    {"flag", "flag"},
    {"flask", "flask"},
    {"gamepad", "gamecontroller"},
    {"gift", "gift"},
    {"globe", "globe"},
    {"graduation-cap", "graduationcap"},
    {"hammer", "hammer"},
    {"heart", "heart"},
    {"house", "house"},
    {"image", "photo"},
    {"inbox", "tray"},
    {"leaf", "leaf"},
    {"lightbulb", "lightbulb"},
    {"lock", "lock"},
    {"mail", "envelope"},
    {"map", "map"},
    {"megaphone", "megaphone"},
    {"mic", "mic"},
    {"moon", "moon"},
    {"music", "music.note"},
    {"newspaper", "newspaper"},
    {"notebook-pen", "square.and.pencil"},
    {"package", "shippingbox"},
    {"palette", "paintpalette"},
    {"pen-tool", "pencil.tip"},
    {"plane", "airplane"},
    {"plug", "powerplug"},
    {"rocket", "paperplane"},
    {"server", "server.rack"},
    {"shield", "shield"},
    {"shopping-cart", "cart"},
    {"smartphone", "iphone"},
    {"sparkles", "sparkles"},
    {"star", "star"},
    {"sun", "sun.max"},
    {"target", "target"},
    {"terminal", "terminal"},
    {"trophy", "trophy"},
    {"user", "person"},
    {"users", "person.2"},
    {"utensils", "fork.knife"},
    {"video", "video"},
    {"wallet", "wallet.bifold"},
    {"workflow", "point.3.connected.trianglepath.dotted"},
    {"wrench", "wrench"},
    {"zap", "bolt"},
}};

std::string_view BoardIcons::symbol(std::optional<std::string_view> name)
{
    if (!name)
        return fallbackSymbol;
    for (const Entry &entry : entries)
        if (entry.name == *name)
            return entry.symbol;
    return fallbackSymbol;
}

} // namespace quillmere

namespace {

void combine(std::size_t &seed, std::size_t h)
{
    seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

std::size_t std::hash<quillmere::Board>::operator()(const quillmere::Board &board) const noexcept
{
    std::size_t seed = 0;
    combine(seed, std::hash<std::string>{}(board.id));
    combine(seed, std::hash<std::string>{}(board.name));
    combine(seed, std::hash<std::optional<std::string>>{}(board.icon));
    combine(seed, std::hash<std::int64_t>{}(board.position));
    combine(seed, std::hash<std::int64_t>{}(board.revision));
    combine(seed, std::hash<std::optional<std::string>>{}(board.createdAt));
    return seed;
}
