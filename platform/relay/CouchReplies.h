#pragma once

// The relay server's replies, read as outside input: bounded in size, depth
// and count of values, every field type-checked. A reply that does not read
// is RelayError(badReply). The long ones (the feed's and the query's) are
// read in one pass without a JSON tree, keeping only the fields asked for.

#include "pairwell/companion/cloud/RelayRecord.h"
#include "pairwell/json/Json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::relay {

// The most a reply of the change feed may hold (a `_changes` page, or the
// documents of one page); attachments stream apart.
inline constexpr std::size_t kMaxFeedReplyBytes = 64 * 1024 * 1024;
// The most any other reply may hold: one document, a query page, the session.
// A query page past it is asked for again, shorter.
inline constexpr std::size_t kMaxReplyBytes = 2 * 1024 * 1024;
// How many JSON values (each object, array, string, number, true, false and
// null) one reply may hold: a feed page of 500 documents holds some 15,000,
// so the reply's length alone bounds nothing a hostile server sends tight.
inline constexpr std::size_t kMaxReplyValues = 100'000;
// The longest change token kept: a server's sequence past it is refused,
// and the feed starts over as from a sequence the server refused.
inline constexpr std::size_t kMaxChangeTokenBytes = 16 * 1024;
// The same for a document read whole, whose value tree is kept for its save.
inline constexpr std::size_t kMaxDocumentValues = 10'000;

struct CouchAttachment
{
    std::int64_t length = 0;
};

// One stored document: its sealed fields (`f`, Base64), plain top-level
// fields, attachments and, read whole, the body as the server sent it.
struct CouchDocument
{
    std::string id;
    std::string rev;
    std::string type; // `rt`
    bool deleted = false;
    std::map<std::string, pairwell::json::Bytes, std::less<>> sealed;
    std::map<std::string, pairwell::RelayValue, std::less<>> plain; // strings, and numbers as dates (ms since 1970)
    std::map<std::string, double, std::less<>> numbers;            // plain numbers as the server stored them
    std::map<std::string, CouchAttachment, std::less<>> attachments;
    pairwell::json::Value body; // only from decodeDocument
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
    std::string rev;                       // the current revision, documents asked for or not; empty when none
};

struct CouchSession
{
    std::optional<std::string> name;
    std::vector<std::string> roles;
};

// The field names a reader keeps of each document (sealed, plain or
// attachment); the others are read past.
using CouchKeys = std::vector<std::string>;

// Whole replies as value trees: no longer than kMaxReplyBytes, at most
// kMaxDocumentValues values.
pairwell::json::Value parseReply(std::string_view body);
CouchDocument decodeDocument(std::string_view body);
CouchDocument readDocument(const pairwell::json::Value &value);
CouchSession decodeSession(std::string_view body);
// The member names of a database's `_security`; an empty or missing part is none.
std::vector<std::string> decodeSecurityMembers(std::string_view body);

// Read in one pass: at most kMaxReplyValues values, and at most `maxItems`
// changes, rows or documents (a server never sends more than it was asked).
CouchChanges decodeChanges(std::string_view body, std::size_t maxItems);
std::vector<CouchRow> decodeAllDocs(std::string_view body, const CouchKeys &keys, std::size_t maxItems);
std::vector<CouchDocument> decodeFind(std::string_view body, const CouchKeys &keys, std::size_t maxItems);

// The relay code of a failed HTTP reply; `onDocument` tells a missing
// document (unknownItem) from a missing database (zoneNotFound) by the
// reply's reason.
int relayCodeOf(int httpStatus, std::string_view body, bool onDocument);

// Milliseconds since 1970, the plain date fields' form, from seconds since 2001.
double millisecondsOf(pairwell::CompanionDate date);

} // namespace quillmere::relay
