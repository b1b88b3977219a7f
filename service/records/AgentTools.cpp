#include "service/records/AgentTools.h"

namespace quillmere {

namespace {

template <class R> R decodeRecord(const json::Value &v, const json::Path &p)
{
    return json::decodeFields<R>(v, p);
}

} // namespace

namespace agent_actions {

Action decode(const json::Value &v, const json::Path &p, json::Tag<Action>)
{
    return decodeRecord<Action>(v, p);
}

json::Value encode(const Action &action)
{
    return json::encodeFields(action);
}

Catalog decode(const json::Value &v, const json::Path &p, json::Tag<Catalog>)
{
    return decodeRecord<Catalog>(v, p);
}

json::Value encode(const Catalog &catalog)
{
    return json::encodeFields(catalog);
}

} // namespace agent_actions

namespace council {

SeatOptions decode(const json::Value &v, const json::Path &p, json::Tag<SeatOptions>)
{
    return decodeRecord<SeatOptions>(v, p);
}

json::Value encode(const SeatOptions &seat)
{
    return json::encodeFields(seat);
}

Options decode(const json::Value &v, const json::Path &p, json::Tag<Options>)
{
    return decodeRecord<Options>(v, p);
}

json::Value encode(const Options &options)
{
    return json::encodeFields(options);
}

SharedContext decode(const json::Value &v, const json::Path &p, json::Tag<SharedContext>)
{
    return decodeRecord<SharedContext>(v, p);
}

json::Value encode(const SharedContext &context)
{
    return json::encodeFields(context);
}

Seat decode(const json::Value &v, const json::Path &p, json::Tag<Seat>)
{
    return decodeRecord<Seat>(v, p);
}

json::Value encode(const Seat &seat)
{
    return json::encodeFields(seat);
}

Review decode(const json::Value &v, const json::Path &p, json::Tag<Review>)
{
    return decodeRecord<Review>(v, p);
}

json::Value encode(const Review &review)
{
    return json::encodeFields(review);
}

Run decode(const json::Value &v, const json::Path &p, json::Tag<Run>)
{
    return decodeRecord<Run>(v, p);
}

json::Value encode(const Run &run)
{
    return json::encodeFields(run);
}

Status decode(const json::Value &v, const json::Path &p, json::Tag<Status>)
{
    return decodeRecord<Status>(v, p);
}

json::Value encode(const Status &status)
{
    return json::encodeFields(status);
}

} // namespace council

namespace codex_goal {

Goal decode(const json::Value &v, const json::Path &p, json::Tag<Goal>)
{
    return decodeRecord<Goal>(v, p);
}

json::Value encode(const Goal &goal)
{
    return json::encodeFields(goal);
}

Response decode(const json::Value &v, const json::Path &p, json::Tag<Response>)
{
    return decodeRecord<Response>(v, p);
}

json::Value encode(const Response &response)
{
    return json::encodeFields(response);
}

} // namespace codex_goal

} // namespace quillmere
