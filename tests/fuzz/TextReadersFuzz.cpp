// Base64, UUID and date readers, as every record reads its bytes, ids and
// instants from text another program wrote.
#include "pairwell/companion/core/CompanionDate.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Dates.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/taskviews/Timestamp.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <cctype>

using namespace quillmere::fuzz;
namespace json = pairwell::json;

namespace {

void base64(std::string_view in)
{
    // Whatever decodes writes back to text that decodes to the same bytes; any
    // bytes survive a round trip.
    if (const auto bytes = json::base64Decode(in)) {
        if (json::base64Decode(json::base64Encode(*bytes)) != bytes)
            fault("base64", "decoded bytes do not survive their encoding");
    }
    const json::Bytes raw(in.begin(), in.end());
    if (json::base64Decode(json::base64Encode(raw)) != raw)
        fault("base64", "bytes do not survive their encoding");
}

void uuid(std::string_view in)
{
    const auto id = pairwell::Uuid::parse(in);
    if (!id)
        return;
    std::string upper(in);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (id->text() != upper || pairwell::Uuid::parse(id->text()) != id)
        fault("uuid", "a UUID does not read back from its own text");
}

void iso8601(std::string_view in)
{
    using namespace std::chrono;
    const auto t = json::parseIso8601(in);
    if (!t)
        return;
    // The service writes milliseconds: the instant comes back to the millisecond.
    const auto written = json::formatIso8601(*t);
    if (json::parseIso8601(written) != floor<milliseconds>(*t))
        fault("iso8601", "an instant does not read back from its own text: " + written);
}

// A number as the companion records carry dates: seconds since 2001.
void dateNumbers(std::string_view in)
{
    const auto v = parsed(in);
    if (!v || !v->is_number())
        return;
    if (const auto stamp = decodeChecked<pairwell::Timestamp>(*v, "timestamp"))
        (void)stamp->time();
    if (const auto date = decodeChecked<pairwell::CompanionDate>(*v, "companion date")) {
        (void)date->systemTime();
        (void)date->millisecondsSince1970();
    }
    (void)json::fromMillisecondsSince1970(v->get<double>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view in = text(data, size);
    base64(in);
    uuid(in);
    iso8601(in);
    dateNumbers(in);
    return 0;
}
