#include "pairwell/markdown/MarkdownResultBlock.h"

#include "pairwell/json/Json.h"
#include "pairwell/markdown/MarkdownText.h"

#include <cmath>
#include <unicode/uchar.h>

namespace pairwell {

using Block = MarkdownResultBlock;

namespace {

// The length of the line break starting at byte i, or 0.
std::size_t lineBreakAt(std::string_view text, std::size_t i)
{
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\r')
        return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (b >= 0x0A && b <= 0x0D)
        return 1;
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
        return 2;
    if (b == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
        && (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
        return 3;
    return 0;
}

std::size_t runLength(std::string_view text, char marker)
{
    std::size_t n = 0;
    while (n < text.size() && text[n] == marker)
        ++n;
    return n;
}

bool joinsPrevious(char32_t c)
{
    const auto kind = static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK));
    return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

bool isPrepend(char32_t c)
{
    return u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND;
}

// Whether the ASCII byte at i stands alone as a user-perceived character: a
// bar or backslash carrying a combining mark is another character.
bool standsAlone(std::string_view text, std::size_t i)
{
    if (i + 1 < text.size() && joinsPrevious(mdtext::codePointAt(text, i + 1).value))
        return false;
    return i == 0 || !isPrepend(mdtext::codePointBefore(text, i).value);
}

// The cells of a table row, or none for a line that is not one.
std::optional<std::vector<std::string>> tableRow(std::string_view line)
{
    if (line.find('|') == std::string_view::npos)
        return std::nullopt;
    const std::string_view trimmed = mdtext::trimWhitespace(line);
    std::vector<std::string> cells;
    std::size_t cellStart = 0;
    bool escaped = false;
    bool endedOnBar = false;
    const auto addCell = [&](std::size_t end) {
        cells.emplace_back(mdtext::trimWhitespace(trimmed.substr(cellStart, end - cellStart)));
    };
    for (std::size_t i = 0; i < trimmed.size();) {
        const mdtext::CodePoint c = mdtext::codePointAt(trimmed, i);
        const bool bar = c.value == U'|' && standsAlone(trimmed, i);
        const bool backslash = c.value == U'\\' && standsAlone(trimmed, i);
        endedOnBar = false;
        if (bar && !escaped) {
            addCell(i);
            cellStart = i + 1;
            endedOnBar = true;
        }
        escaped = backslash ? !escaped : false;
        i += c.size;
    }
    if (!endedOnBar)
        addCell(trimmed.size());
    if (trimmed.starts_with('|') && standsAlone(trimmed, 0))
        cells.erase(cells.begin());
    for (const std::string &cell : cells)
        if (mdtext::utf16Length(cell) > Block::Table::maxCellUnits)
            return std::nullopt;
    return cells;
}

std::optional<Block::ColumnAlignment> separatorCell(std::string_view cell)
{
    const bool leadingColon = cell.starts_with(':');
    if (leadingColon)
        cell.remove_prefix(1);
    const bool trailingColon = cell.ends_with(':');
    if (trailingColon)
        cell.remove_suffix(1);
    if (cell.size() < 3 || cell.find_first_not_of('-') != std::string_view::npos)
        return std::nullopt;
    if (leadingColon && trailingColon)
        return Block::ColumnAlignment::center;
    return trailingColon ? Block::ColumnAlignment::trailing : Block::ColumnAlignment::leading;
}

// A table whose header is lines[next - 1]; on success `next` moves past its last row.
std::optional<Block::Table> readTable(std::string_view header, const std::vector<std::string_view> &lines,
                                      std::size_t &next)
{
    if (next >= lines.size())
        return std::nullopt;
    auto headerCells = tableRow(header);
    if (!headerCells || headerCells->size() < 2 || headerCells->size() > Block::Table::maxColumns)
        return std::nullopt;
    bool anyTitle = false;
    for (const std::string &cell : *headerCells)
        anyTitle = anyTitle || !cell.empty();
    if (!anyTitle)
        return std::nullopt;
    const auto separator = tableRow(lines[next]);
    if (!separator || separator->size() != headerCells->size())
        return std::nullopt;
    Block::Table table{.header = std::move(*headerCells), .rows = {}, .alignment = {}};
    for (const std::string &cell : *separator) {
        const auto alignment = separatorCell(cell);
        if (!alignment)
            return std::nullopt;
        table.alignment.push_back(*alignment);
    }
    std::size_t at = next + 1;
    while (at < lines.size() && table.rows.size() < Block::Table::maxRows) {
        auto row = tableRow(lines[at]);
        if (!row || row->size() != table.header.size())
            break;
        table.rows.push_back(std::move(*row));
        ++at;
    }
    next = at;
    return table;
}

std::string joined(const std::vector<std::string_view> &lines)
{
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += lines[i];
    }
    return out;
}

} // namespace

namespace markdown {

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t breakLength = lineBreakAt(text, i);
        if (breakLength == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += breakLength;
        start = i;
    }
    lines.push_back(text.substr(start));
    return lines;
}

} // namespace markdown

std::optional<PlanCodeFence> PlanCodeFence::open(std::string_view line)
{
    const std::string_view trimmed = mdtext::trimWhitespace(line);
    if (trimmed.empty() || (trimmed.front() != '`' && trimmed.front() != '~'))
        return std::nullopt;
    const std::size_t run = runLength(trimmed, trimmed.front());
    if (run < 3)
        return std::nullopt;
    return PlanCodeFence{.marker = trimmed.front(),
                         .length = run,
                         .info = mdtext::lowercased(mdtext::trimWhitespace(trimmed.substr(run)))};
}

bool PlanCodeFence::closes(std::string_view line) const
{
    const std::string_view trimmed = mdtext::trimWhitespace(line);
    const std::size_t run = runLength(trimmed, marker);
    return run >= length && run == trimmed.size();
}

bool Block::Chart::validLabel(std::string_view text, std::size_t limit)
{
    return !mdtext::trimWhitespaceAndNewlines(text).empty() && mdtext::utf16Length(text) <= limit
           && !mdtext::containsControl(text);
}

std::optional<Block::Chart> Block::Chart::fromSource(std::string_view source)
{
    if (source.size() > maxSourceBytes)
        return std::nullopt;
    Chart chart;
    try {
        const json::Value root = json::parse(source);
        const json::Object o(root, json::Path());
        chart.title = o.required<std::string>("title");
        chart.unit = o.required<std::string>("unit");
        const json::Path valuesPath(o.path(), "values");
        const json::Value *values = o.find("values");
        if (!values || !values->is_array())
            return std::nullopt;
        for (std::size_t i = 0; i < values->size(); ++i) {
            const json::Path pointPath(valuesPath, i);
            const json::Object point((*values)[i], pointPath);
            chart.values.push_back(
                Point{.label = point.required<std::string>("label"), .value = point.required<double>("value")});
        }
    } catch (const json::DecodeError &) {
        return std::nullopt;
    }
    if (!validLabel(chart.title, 100) || !validLabel(chart.unit, 32))
        return std::nullopt;
    if (chart.values.empty() || chart.values.size() > maxPoints)
        return std::nullopt;
    std::vector<std::string> seen;
    for (const Point &point : chart.values) {
        if (!validLabel(point.label, 80) || !std::isfinite(point.value) || std::fabs(point.value) > 1e12)
            return std::nullopt;
        std::string canonical = mdtext::nfc(point.label);
        for (const std::string &other : seen)
            if (other == canonical)
                return std::nullopt;
        seen.push_back(std::move(canonical));
    }
    return chart;
}

std::vector<Block> Block::parse(std::string_view markdown)
{
    const std::vector<std::string_view> lines = markdown::splitLines(markdown);
    std::vector<Block> blocks;
    std::optional<PlanCodeFence> fence;
    std::vector<std::string_view> code;
    for (std::size_t index = 0; index < lines.size();) {
        const std::string_view line = lines[index++];
        if (fence) {
            if (!fence->closes(line)) {
                code.push_back(line);
                continue;
            }
            std::string text = joined(code);
            std::optional<Chart> chart = fence->info == "chart" ? Chart::fromSource(text) : std::nullopt;
            // Made in place in a new block: a block moved in whole made g++
            // 12 at -O2 warn that the table it does not hold might be read
            // uninitialised.
            if (chart)
                blocks.emplace_back().content.emplace<Chart>(std::move(*chart));
            else
                blocks.emplace_back().content.emplace<Code>(Code{std::move(text)});
            fence.reset();
            code.clear();
            continue;
        }
        if ((fence = PlanCodeFence::open(line)))
            continue;
        if (auto table = readTable(line, lines, index)) {
            blocks.push_back(Block{std::move(*table)});
            continue;
        }
        if (!mdtext::isBlank(line))
            blocks.push_back(Block{Text{std::string(line)}});
    }
    if (fence)
        blocks.push_back(Block{Code{joined(code)}});
    return blocks;
}

} // namespace pairwell
