#pragma once

// The keys of the Agent Council's records, once. The workspace service's
// council replies and the council reply a paired phone reads carry the same
// run, review, shared context and seat under the same keys; each side's
// record names its own members (of its own types) by these lists, and adds
// the keys only it has.

#include "pairwell/json/Fields.h"

#include <tuple>

namespace pairwell::council_fields {

template <class Context> constexpr auto context()
{
    using json::field;
    return std::tuple{field("name", &Context::name), field("text", &Context::text)};
}

// The keys every seat has, as reviewed and as working in a run.
template <class Seat> constexpr auto seat()
{
    using json::field;
    return std::tuple{field("agent", &Seat::agent),
                      field("modelTitle", &Seat::modelTitle),
                      field("effectiveModel", &Seat::effectiveModel),
                      field("effort", &Seat::effort),
                      field("installed", &Seat::installed),
                      field("state", &Seat::state),
                      field("attempts", &Seat::attempts),
                      field("failure", &Seat::failure),
                      field("usage", &Seat::usage)};
}

template <class Review> constexpr auto review()
{
    using json::field;
    return std::tuple{field("question", &Review::question), field("context", &Review::context),
                      field("seats", &Review::seats), field("synthesis", &Review::synthesis),
                      field("fingerprint", &Review::fingerprint)};
}

template <class Run> constexpr auto run()
{
    using json::field;
    return std::tuple{field("id", &Run::id),
                      field("state", &Run::state),
                      field("question", &Run::question),
                      field("seats", &Run::seats),
                      field("synthesis", &Run::synthesis),
                      field("synthesisState", &Run::synthesisState),
                      field("synthesisAttempts", &Run::synthesisAttempts),
                      field("recommendation", &Run::recommendation),
                      field("recommendationOutdated", &Run::recommendationOutdated),
                      field("synthesisUsage", &Run::synthesisUsage),
                      field("failure", &Run::failure)};
}

} // namespace pairwell::council_fields
