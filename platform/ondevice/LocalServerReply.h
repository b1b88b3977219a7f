#pragma once

// What a local model server speaking the OpenAI-compatible chat-completions
// protocol is sent and what its answers are taken to mean. The server's
// output is outside input: bounded in size and depth, and an answer that
// does not follow the schema exactly is the model failing, never a partial
// result.

#include "platform/ondevice/OnDeviceModel.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::ondevice {

// The largest reply body read from the server, and the deepest nesting of
// the envelope and of the structured answer inside it.
inline constexpr std::size_t kMaxReplyBytes = 1024 * 1024;
inline constexpr std::size_t kMaxReplyDepth = 32;

// The schema as the server is asked to follow it strictly: every object
// closed to keys the schema does not name.
pairwell::json::Value strictSchema(const pairwell::json::Value &schema);

// Whether `value` follows `schema` (types, properties, required keys, closed
// objects, items, enumerations, string and array bounds).
bool followsSchema(const pairwell::json::Value &value, const pairwell::json::Value &schema);

// The body of one chat-completions request.
std::string chatRequestBody(const std::string &model, const std::string &instructions, const std::string &prompt,
                            const GenerationSchema &schema);

// The structured answer inside a chat-completions reply body; throws
// ModelFailedError for anything else.
pairwell::json::Value decodeChatReply(std::string_view body, const GenerationSchema &schema);

// The model a models listing names first; none for a listing that is not one
// or lists nothing.
std::optional<std::string> firstListedModel(std::string_view body);

} // namespace quillmere::ondevice
