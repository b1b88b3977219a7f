#pragma once

#include "pairwell/json/Json.h"
#include "service/Service.h"
#include "service/records/OperationNames.h"
#include "service/records/Responses.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::ops {

namespace json = pairwell::json;

// What is added to the input and what follows the reply.
enum class Road {
    call,        // the typed call: nothing added, no refresh
    write,       // "requestKey" added when absent, snapshot refreshed after success
    mutate,      // a write whose reply is not read ("create_task" goes to saveNewTask)
    saveNewTask, // "create_task" or "capture_task", refresh scheduled
    preview,     // a call that opens the destructive-action preview sheet
    enqueue,     // a raw request line whose reply is not decoded
};

// One operation as the app sends it: its method, its input and, in the type,
// the reply it decodes and the road it takes.
template <class ReplyType, Road R> struct Request
{
    using Reply = ReplyType;
    static constexpr Road road = R;

    operation::Name name; // one of the shared names: static, never dangles
    json::Value input = json::Value::object();
};

template <class Reply> using Call = Request<Reply, Road::call>;
template <class Reply> using Write = Request<Reply, Road::write>;
using Mutate = Request<EmptyResponse, Road::mutate>;
using Enqueue = Request<EmptyResponse, Road::enqueue>;

// An operation whose reply record comes with a later part of the app: its
// method, input and road are fixed here; the caller names the reply type with
// `typed` until the record exists and the builder returns a Request itself.
template <Road R = Road::call> struct Untyped
{
    static constexpr Road road = R;

    operation::Name name;
    json::Value input = json::Value::object();
};

template <class Reply, Road R> Request<Reply, R> typed(Untyped<R> request)
{
    return {.name = request.name, .input = std::move(request.input)};
}

// The request under a key its caller keeps across retries (the phone's
// request's, a paired device's command's), in place of any the builder made:
// the one way such a key goes into an input.
template <class R> R keyed(R request, const std::string &requestKey)
{
    request.input["requestKey"] = requestKey;
    return request;
}

// An input on the model's write roads, keyed or not: one its builder or its
// caller keyed keeps that key (a phone's, the composer's), any other object
// gets a new appRequestKey(). Anything but an object is left for the service
// to refuse as the bug it is.
void keyUnlessKeyed(json::Value &input);

// Sends `request` as it is, under the service's own patience, and decodes
// the reply as `Reply`: for a caller without the model's roads (the phone
// host), which names the reply of an untyped request. Name the request
// before the co_await: g++ 12 destroys an aggregate temporary in one twice.
template <class Reply, class R> QCoro::Task<Reply> callService(Service &service, const R &request)
{
    return service.call<Reply>(std::string(request.name.text()), request.input);
}

// How long an operation may wait for its reply: the store's reads and writes
// Service::kReplyTimeout; the operations that wait on git, a worktree, a
// terminal, an agent's version probe, a backup or an install
// Service::kToolTimeout, those of git on a remote
// Service::kGitRemoteTimeout; those that wait on an agent's own answer
// Service::kAgentTimeout.
Service::Timeout timeoutFor(std::string_view name);

// The idempotency keys the app makes: "mac:" + a new UUID for its writes,
// "mac:composer:" + a new UUID for the conversation composer's.
std::string appRequestKey();
std::string composerRequestKey();

// A new id that pairs a preview with its confirmation (git, the council, a
// recovery): lower-case UUID text, the form git's confirmations require.
std::string newRequestId();

// The input of a change to one record at the revision the caller saw.
json::Value idAndRevision(const std::string &id, std::int64_t expectedRevision);

// Text, or null where the operation reads null as "none" or "clear".
json::Value orNull(const std::optional<std::string> &text);

// A value the caller has goes into the input; one it lacks stays out (never null).
template <class T> void putOptional(json::Value &input, const char *key, const std::optional<T> &value)
{
    if (value)
        input[key] = *value;
}

} // namespace quillmere::ops
