#include "service/records/WorkItem.h"

#include "service/records/RecordFields.h"

namespace quillmere {

std::string_view label(Priority priority)
{
    return priority == Priority::none ? "No priority" : json::textOf(priority);
}

int rank(Priority priority)
{
    return static_cast<int>(priority);
}

std::optional<Rgb> color(Priority priority, bool dark)
{
    switch (priority) {
    case Priority::urgent:
        return dark ? Rgb{255, 162, 170} : Rgb{181, 43, 62};
    case Priority::high:
        return dark ? Rgb{247, 173, 144} : Rgb{170, 67, 29};
    case Priority::medium:
        return dark ? Rgb{223, 199, 128} : Rgb{117, 96, 25};
    case Priority::low:
        return dark ? Rgb{155, 197, 164} : Rgb{63, 105, 83};
    case Priority::none:
        return std::nullopt;
    }
    return std::nullopt;
}

WorkItem decode(const json::Value &v, const json::Path &p, json::Tag<WorkItem>)
{
    return json::decodeFields<WorkItem>(v, p);
}

json::Value encode(const WorkItem &item)
{
    return json::encodeFields(item);
}

} // namespace quillmere
