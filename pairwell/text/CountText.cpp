#include "pairwell/text/CountText.h"

namespace pairwell {

std::string countText(std::int64_t count, std::string_view singular, std::string_view plural)
{
    std::string text = std::to_string(count);
    text += ' ';
    text += count == 1 ? singular : plural;
    return text;
}

} // namespace pairwell
