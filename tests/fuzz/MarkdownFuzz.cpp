// The Markdown an agent answers with: cut into text, code, table and chart
// blocks, each text line read for its inline styles and links, and the bytes
// read as a chart fence's JSON.
#include "pairwell/json/Utf8.h"
#include "pairwell/markdown/InlineMarkdown.h"
#include "pairwell/markdown/MarkdownResultBlock.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cmath>
#include <set>

using namespace quillmere::fuzz;
using Block = pairwell::MarkdownResultBlock;

namespace {

// The preview indexes a table by its header's width and a chart by its
// points: what the parser promises must hold for any text.
void checkTable(const Block::Table &table)
{
    const std::size_t columns = table.header.size();
    if (columns < 2 || columns > Block::Table::maxColumns || table.alignment.size() != columns)
        fault("markdown", "a table's header or alignment is out of shape");
    if (table.rows.size() > Block::Table::maxRows)
        fault("markdown", "a table has more rows than its limit");
    for (const auto &row : table.rows)
        if (row.size() != columns)
            fault("markdown", "a table row is not as wide as its header");
}

void checkChart(const Block::Chart &chart)
{
    if (!Block::Chart::validLabel(chart.title, 100) || !Block::Chart::validLabel(chart.unit, 32))
        fault("markdown", "a chart's title or unit is not a valid label");
    if (chart.values.empty() || chart.values.size() > Block::Chart::maxPoints)
        fault("markdown", "a chart's point count is out of its limits");
    std::set<std::string> labels;
    for (const auto &point : chart.values) {
        if (!Block::Chart::validLabel(point.label, 80) || !labels.insert(point.label).second)
            fault("markdown", "a chart label is invalid or repeated");
        if (!std::isfinite(point.value) || std::fabs(point.value) > 1e12)
            fault("markdown", "a chart value is out of range");
    }
}

// Valid text always reads, and what it shows is valid text again.
void checkInline(std::string_view line)
{
    const auto spans = pairwell::parseInlineMarkdown(line);
    if (!spans) {
        if (pairwell::json::isValidUtf8(line))
            fault("markdown", "valid UTF-8 was refused by the inline reader");
        return;
    }
    for (const auto &span : *spans)
        if (!pairwell::json::isValidUtf8(span.text) || (span.link && !pairwell::json::isValidUtf8(*span.link)))
            fault("markdown", "the inline reader made malformed UTF-8");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view markdown = text(data, size);
    for (const Block &block : Block::parse(markdown)) {
        if (const auto *line = std::get_if<Block::Text>(&block.content)) {
            checkInline(line->line);
        } else if (const auto *table = std::get_if<Block::Table>(&block.content)) {
            checkTable(*table);
            for (const auto &cell : table->header)
                checkInline(cell);
            for (const auto &row : table->rows)
                for (const auto &cell : row)
                    checkInline(cell);
        } else if (const auto *chart = std::get_if<Block::Chart>(&block.content)) {
            checkChart(*chart);
        }
    }
    if (const auto chart = Block::Chart::fromSource(markdown))
        checkChart(*chart);
    return 0;
}
