#pragma once

// The relay server's replies, read as outside input: bounded in size and
// depth, every field type-checked. A reply that does not read is
// RelayError(badReply).

#include "pairwell/companion/cloud/RelayRecord.h"
#include "pairwell/json/Json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::relay {

// The most a JSON reply of the server may hold; attachments stream apart.
inline constexpr std::size_t kMaxReplyBytes = 64 * 1024 * 1024;

struct CouchAttachment
{
    std::int64_t length = 0;
};

// One stored document: its sealed fields (`f`, Base64), plain top-level
// fields, attachments and the whole body as the server sent it.
struct CouchDocument
{
    std::string id;
    std::string rev;
    std::string type; // `rt`
    bool deleted = false;
    std::map<std::string, pairwell::json::Bytes, std::less<>> sealed;
    std::map<std::string, pairwell::RelayValue, std::less<>> plain; // strings, and numbers as dates (ms since 1970)
    std::map<std::string, CouchAttachment, std::less<>> attachments;
    pairwell::json::Value body;
};

struct CouchChange
{
    std::string id;
    bool deleted = false;
};

struct CouchChanges
{
    std::vector<CouchChange> results;
    std::string lastSequence; // opaque: a string as it came, a number as its decimal text
};

struct CouchRow
{
    std::string key;
    std::optional<CouchDocument> document; // none: deleted, or gone
};

struct CouchSession
{
    std::optional<std::string> name;
    std::vector<std::string> roles;
};

pairwell::json::Value parseReply(std::string_view body);
CouchDocument decodeDocument(std::string_view body);
CouchDocument readDocument(const pairwell::json::Value &value);
CouchChanges decodeChanges(std::string_view body);
std::vector<CouchRow> decodeAllDocs(std::string_view body);
std::vector<CouchDocument> decodeFind(std::string_view body);
CouchSession decodeSession(std::string_view body);

// The relay code of a failed HTTP reply; `onDocument` tells a missing
// document (unknownItem) from a missing database (zoneNotFound) by the
// reply's reason.
int relayCodeOf(int httpStatus, std::string_view body, bool onDocument);

// Milliseconds since 1970, the plain date fields' form, from seconds since 2001.
double millisecondsOf(pairwell::CompanionDate date);

} // namespace quillmere::relay
