#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::task::details {

// The table an attachment preview shows of a CSV or TSV file: at most 24
// rows (the header row included) of at most 12 fields. Fields keep their
// spaces; rows may differ in length.
struct CsvTable
{
    static constexpr std::size_t kMaxRows = 24;
    static constexpr std::size_t kMaxFields = 12;

    std::vector<std::vector<std::string>> rows;
    bool clipped = false; // the file holds more than the table shows

    friend bool operator==(const CsvTable &, const CsvTable &) = default;
};

// Reads `text` (the shown prefix of the file; `clipped` when the file is
// longer) in one pass over its bytes. None when the text is not a table: a
// quote inside a field or after a closed one, a 13th field, an open quote at
// the end of a whole file, or a first row of fewer than two fields.
std::optional<CsvTable> csvTable(std::string_view text, char separator, bool clipped);

// The bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string utf8WithReplacement(std::string_view bytes);

} // namespace quillmere::task::details
