#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

namespace quillmere::fuzz {

void fault(std::string_view target, std::string_view what)
{
    std::fprintf(stderr, "fuzz fault in %.*s: %.*s\n", int(target.size()), target.data(), int(what.size()),
                 what.data());
    std::abort();
}

std::optional<json::Value> parsed(std::string_view text)
{
    try {
        return json::parse(text);
    } catch (const json::DecodeError &) {
        return std::nullopt;
    }
}

} // namespace quillmere::fuzz
