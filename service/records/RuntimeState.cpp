#include "service/records/RuntimeState.h"

namespace quillmere {

RuntimeState decode(const json::Value &v, const json::Path &p, json::Tag<RuntimeState>)
{
    const json::Object o(v, p);
    return RuntimeState{.installed = o.required<bool>("installed")};
}

json::Value encode(const RuntimeState &state)
{
    return json::Value{{"installed", state.installed}};
}

} // namespace quillmere
