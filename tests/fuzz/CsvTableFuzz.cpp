// A CSV or TSV attachment as the preview reads it: the first byte picks the
// separator and whether the file was longer than the text shown, the rest is
// the text. Whatever the bytes, a table keeps its limits and its cells are
// well-formed UTF-8, and reading is the same however often it is repeated.
#include "pairwell/json/Utf8.h"
#include "tests/fuzz/FuzzSupport.h"
#include "ui/task/details/logic/CsvTable.h"

using namespace quillmere::fuzz;
using quillmere::task::details::CsvTable;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const char separator = (data[0] & 1) ? '\t' : ',';
    const bool clipped = (data[0] & 2) != 0;
    const std::string_view body = text(data + 1, size - 1);
    const auto table = quillmere::task::details::csvTable(body, separator, clipped);
    if (table != quillmere::task::details::csvTable(body, separator, clipped))
        fault("csv_table", "the same text read twice differs");
    if (!table)
        return 0;
    if (table->rows.empty() || table->rows.size() > CsvTable::kMaxRows || table->rows.front().size() < 2)
        fault("csv_table", "a table is out of its limits");
    if (clipped && !table->clipped)
        fault("csv_table", "a clipped text made an unclipped table");
    for (const auto &row : table->rows) {
        if (row.empty() || row.size() > CsvTable::kMaxFields)
            fault("csv_table", "a row is out of its limits");
        for (const auto &cell : row)
            if (!pairwell::json::isValidUtf8(cell))
                fault("csv_table", "a cell is malformed UTF-8");
    }
    return 0;
}
