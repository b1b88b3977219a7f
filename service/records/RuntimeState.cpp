#include "service/records/RuntimeState.h"

namespace quillmere {

json::Value encode(const RuntimeState &state)
{
    return json::encodeFields(state);
}

} // namespace quillmere
