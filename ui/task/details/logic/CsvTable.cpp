#include "ui/task/details/logic/CsvTable.h"
#include "pairwell/json/Utf8.h"

namespace quillmere::task::details {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Parser
{
    char separator;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool inQuotes = false;
    bool closedQuote = false;

    // False when the row now holds too many fields.
    bool endField()
    {
        row.push_back(utf8WithReplacement(field));
        field.clear();
        return row.size() <= CsvTable::kMaxFields;
    }
    bool endRow()
    {
        if (!endField())
            return false;
        rows.push_back(std::move(row));
        row.clear();
        inQuotes = closedQuote = false;
        return true;
    }
};

std::optional<CsvTable> finish(std::vector<std::vector<std::string>> rows, bool clipped)
{
    if (rows.empty() || rows.front().size() < 2)
        return std::nullopt;
    return CsvTable{.rows = std::move(rows), .clipped = clipped};
}

} // namespace

std::string utf8WithReplacement(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = pairwell::json::utf8SequenceLength(bytes, at);
        if (length == 0) {
            out += kReplacement;
            ++at;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::optional<CsvTable> csvTable(std::string_view text, char separator, bool clipped)
{
    if (text.empty())
        return std::nullopt;
    Parser p{.separator = separator, .rows = {}, .row = {}, .field = {}, .inQuotes = false, .closedQuote = false};
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (p.inQuotes) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                p.field += '"';
                i += 2;
                continue;
            }
            if (c == '"') {
                p.inQuotes = false;
                p.closedQuote = true;
            } else {
                p.field += c;
            }
            ++i;
            continue;
        }
        if (c == separator) {
            // Twelve fields and another separator: a 13th field follows.
            if (!p.endField() || p.row.size() >= CsvTable::kMaxFields)
                return std::nullopt;
            p.closedQuote = false;
            ++i;
        } else if (c == '\n' || c == '\r') {
            const std::size_t next = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
            if (!p.endRow())
                return std::nullopt;
            if (p.rows.size() == CsvTable::kMaxRows)
                return finish(std::move(p.rows), clipped || next < text.size());
            i = next;
        } else if (c == '"') {
            if (!p.field.empty() || p.closedQuote)
                return std::nullopt;
            p.inQuotes = true;
            ++i;
        } else {
            if (p.closedQuote)
                return std::nullopt;
            p.field += c;
            ++i;
        }
    }
    if (clipped)
        return finish(std::move(p.rows), true); // the cut-off last row is dropped
    if (p.inQuotes)
        return std::nullopt;
    if (!p.row.empty() || !p.field.empty() || p.closedQuote) {
        if (!p.endRow())
            return std::nullopt;
    }
    return finish(std::move(p.rows), false);
}

} // namespace quillmere::task::details
