#include "workspace-service/agents/FastLine.h"

#include <simdjson.h>

namespace quillmere::agents::fast {

bool isUtf8(std::string_view line)
{
    return simdjson::validate_utf8(line.data(), line.size());
}

} // namespace quillmere::agents::fast
