#include "ui/task/details/logic/CsvTable.h"

namespace quillmere::details {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t sequenceLength(std::string_view s, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > s.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = byte(at + i);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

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
        const std::size_t length = sequenceLength(bytes, at);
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

} // namespace quillmere::details
