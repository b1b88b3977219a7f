#pragma once

// Tolerant readers for the agents' JSON lines. An agent's output is outside
// input: a field of the wrong type reads as absent instead of throwing, and
// texts kept for the conversation are capped.

#include "pairwell/json/Json.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::agents {

using Json = nlohmann::json;

// Longest text of one conversation row the adapters hand on.
inline constexpr std::size_t kMaxRowText = 256 * 1024;
// Longest body of a request put to the user.
inline constexpr std::size_t kMaxRequestText = 64 * 1024;

// How deeply an agent's line may nest arrays and objects, as any other text
// from outside: deeper text is refused before a value is built, so no copy,
// comparison or dump of it can run out of stack.
inline constexpr std::size_t kMaxLineDepth = pairwell::json::kMaxNestingDepth;

// The line as a JSON object; none for anything else (not JSON, invalid UTF-8,
// an array, a number, nesting deeper than kMaxLineDepth). Valid JSON that the
// parser alone would refuse is read too: a lone surrogate escape (what Node
// writes for half an emoji) as U+FFFD, and a number no double holds as null,
// so only that field reads as absent.
std::optional<Json> parseObject(std::string_view line);
// Whether the text nests deeper than kMaxLineDepth anywhere outside strings.
bool nestsTooDeep(std::string_view text);

const Json *member(const Json &object, std::string_view key);
// The member when it is an object (an array), else an empty one: read in
// place, never copied.
const Json &objectAt(const Json &object, std::string_view key);
const Json &arrayAt(const Json &object, std::string_view key);
// The member, or null when it is absent.
const Json &valueAt(const Json &object, std::string_view key);
// The key a request of the agent is kept under: its id's text, or the JSON
// of an id of another type (the answer carries the id as it came).
std::string idText(const Json &id);
std::string textOf(const Json &object, std::string_view key);
std::optional<std::string> optionalText(const Json &object, std::string_view key);
std::optional<std::int64_t> integerOf(const Json &object, std::string_view key);
std::optional<double> numberOf(const Json &object, std::string_view key);
bool flagOf(const Json &object, std::string_view key);
// A time an agent gives in seconds since 1970 as ISO 8601 (UTC, with
// milliseconds); none before 1970 or past the year 9999, where the agent's
// number says nothing a person could read (and past which it overflows).
std::optional<std::string> isoFromEpochSeconds(double seconds);

// At most `max` bytes, cut on a character boundary, "…" marking a cut.
std::string capped(std::string text, std::size_t max = kMaxRowText);
// The same, keeping the end: command output shows its errors last. `cut`:
// the text lost its start already, so it is marked however short it is.
std::string cappedTail(std::string_view text, std::size_t max = kMaxRowText, bool cut = false);
// The value as readable JSON text for a row's body (strings as they are).
std::string readable(const Json &value);
// A tool's input as a person reads it in a request: a command first, as the
// command it is; then each field's name and its text, one-line fields before
// those that span lines, each text with its own line breaks; the text an
// edit takes out and puts in as the lines of a diff ("-", "+"); nested
// values indented under their names. Plain text of at most `max` bytes.
std::string requestText(const Json &input, std::size_t max = kMaxRequestText);
// The first line of a text, capped to a title's length.
std::string firstLine(std::string_view text, std::size_t max = 200);

// The sentence for a line that is not the agent's protocol.
std::string garbageMessage(const std::string &agentName, std::string_view line);

} // namespace quillmere::agents
