#include "service/records/TaskTools.h"

namespace quillmere {

using pairwell::json::Value;

Value encode(const ConnectionState &state)
{
    return pairwell::json::encodeFields(state);
}

Value encode(const VerifiedQuote &quote)
{
    return pairwell::json::encodeFields(quote);
}

Value encode(const TaskFindResults &results)
{
    return pairwell::json::encodeFields(results);
}

Value encode(const TaskSource &source)
{
    return pairwell::json::encodeFields(source);
}

} // namespace quillmere
