#pragma once

#include <string>
#include <string_view>

namespace pairwell {

// The text with A to Z lowered and every other byte as it was: for names and
// ids whose case is ASCII by definition (UUIDs, digests, HTTP words).
inline std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

} // namespace pairwell
