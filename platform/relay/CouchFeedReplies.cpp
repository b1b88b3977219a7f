// The relay server's long replies, the change feed's and the query's, read in
// one pass without a value tree: of each document only the fields asked for
// are kept, so that what a reply costs beyond its own bytes is what the
// caller wanted from it.

#include "pairwell/companion/cloud/RelayError.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Dates.h"
#include "platform/relay/CouchReplies.h"
#include "platform/relay/CouchReplyReader.h"

#include <algorithm>

namespace quillmere::relay {

namespace json = pairwell::json;

namespace {

[[noreturn]] void refuse()
{
    json::TextCursor::refuse();
}

bool isWanted(const CouchKeys &keys, std::string_view key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void readSealed(CouchReplyReader &r, const CouchKeys &keys, CouchDocument &doc)
{
    if (r.peek() == 'n') {
        r.skip();
        return;
    }
    r.object([&](std::string_view key) {
        if (!isWanted(keys, key)) {
            if (r.peek() != '"')
                refuse();
            r.skip();
            return;
        }
        std::string name(key);
        auto bytes = json::base64Decode(r.view());
        if (!bytes)
            refuse();
        doc.sealed.insert_or_assign(std::move(name), std::move(*bytes));
    });
}

std::int64_t attachmentLength(CouchReplyReader &r)
{
    std::optional<std::int64_t> length;
    r.object([&](std::string_view key) {
        if (key != "length") {
            r.skip();
            return;
        }
        if (r.peek() < '0' || r.peek() > '9')
            refuse();
        const double n = r.number();
        // Whole and below 2^53, as the codec's own whole numbers.
        if (n != static_cast<double>(static_cast<std::int64_t>(n)) || n > 9007199254740992.0)
            refuse();
        length = static_cast<std::int64_t>(n);
    });
    if (!length)
        refuse();
    return *length;
}

void readAttachments(CouchReplyReader &r, const CouchKeys &keys, CouchDocument &doc)
{
    if (r.peek() == 'n') {
        r.skip();
        return;
    }
    r.object([&](std::string_view key) {
        std::string name(key);
        const std::int64_t length = attachmentLength(r);
        if (isWanted(keys, name))
            doc.attachments.insert_or_assign(std::move(name), CouchAttachment{length});
    });
}

void readPlain(CouchReplyReader &r, std::string name, CouchDocument &doc)
{
    const char c = r.peek();
    if (c == '"') {
        doc.plain.insert_or_assign(std::move(name), r.text());
    } else if (c == '-' || (c >= '0' && c <= '9')) {
        const double n = r.number();
        doc.plain.insert_or_assign(name, pairwell::CompanionDate{n / 1000.0 - json::kSecondsFrom1970To2001});
        doc.numbers.insert_or_assign(std::move(name), n);
    } else {
        r.skip();
    }
}

CouchDocument readDocument(CouchReplyReader &r, const CouchKeys &keys)
{
    CouchDocument doc;
    bool id = false, rev = false;
    r.object([&](std::string_view key) {
        if (key == "_id") {
            doc.id = r.text();
            id = true;
        } else if (key == "_rev") {
            doc.rev = r.text();
            rev = true;
        } else if (key == "rt") {
            if (r.peek() == '"')
                doc.type = r.text();
            else
                r.skip();
        } else if (key == "_deleted") {
            const char c = r.peek();
            if (c == 't' || c == 'f')
                doc.deleted = r.boolean();
            else
                r.skip();
        } else if (key == "f") {
            readSealed(r, keys, doc);
        } else if (key == "_attachments") {
            readAttachments(r, keys, doc);
        } else if (!key.starts_with('_') && isWanted(keys, key)) {
            readPlain(r, std::string(key), doc);
        } else {
            r.skip();
        }
    });
    if (!id || !rev)
        refuse();
    return doc;
}

// Reads the reply's one object, giving each member's key to `member`.
template <class Member> void readReply(std::string_view body, std::size_t maxBytes, Member member)
{
    if (body.size() > maxBytes)
        throw pairwell::RelayError(pairwell::RelayError::badReply);
    try {
        CouchReplyReader r(body, kMaxReplyValues);
        r.object([&](std::string_view key) { member(r, key); });
        r.end();
    } catch (const json::TextRefused &) {
        throw pairwell::RelayError(pairwell::RelayError::badReply);
    }
}

// Reads a list of at most `maxItems`, each with `item`.
template <class Item> void readList(CouchReplyReader &r, std::size_t maxItems, Item item)
{
    std::size_t count = 0;
    r.array([&] {
        if (++count > maxItems)
            refuse();
        item();
    });
}

} // namespace

CouchChanges decodeChanges(std::string_view body, std::size_t maxItems)
{
    CouchChanges changes;
    bool results = false, last = false;
    readReply(body, kMaxFeedReplyBytes, [&](CouchReplyReader &r, std::string_view key) {
        if (key == "results") {
            readList(r, maxItems, [&] {
                CouchChange change;
                bool id = false;
                r.object([&](std::string_view field) {
                    if (field == "id") {
                        change.id = r.text();
                        id = true;
                    } else if (field == "deleted" && (r.peek() == 't' || r.peek() == 'f')) {
                        change.deleted = r.boolean();
                    } else {
                        r.skip();
                    }
                });
                if (!id)
                    refuse();
                changes.results.push_back(std::move(change));
            });
            results = true;
        } else if (key == "last_seq") {
            // Opaque: a string as it came, a number as its decimal text.
            changes.lastSequence = r.peek() == '"' ? r.text() : r.integerText();
            last = true;
        } else {
            r.skip();
        }
    });
    if (!results || !last)
        throw pairwell::RelayError(pairwell::RelayError::badReply);
    return changes;
}

std::vector<CouchRow> decodeAllDocs(std::string_view body, const CouchKeys &keys, std::size_t maxItems)
{
    std::vector<CouchRow> rows;
    bool listed = false;
    readReply(body, kMaxFeedReplyBytes, [&](CouchReplyReader &r, std::string_view key) {
        if (key != "rows") {
            r.skip();
            return;
        }
        listed = true;
        readList(r, maxItems, [&] {
            CouchRow row;
            bool named = false, deleted = false;
            r.object([&](std::string_view field) {
                if (field == "key") {
                    row.key = r.text();
                    named = true;
                } else if (field == "doc" && r.peek() == '{') {
                    row.document = readDocument(r, keys);
                } else if (field == "value" && r.peek() == '{') {
                    r.object([&](std::string_view inner) {
                        if (inner == "deleted" && (r.peek() == 't' || r.peek() == 'f'))
                            deleted = r.boolean();
                        else if (inner == "rev" && r.peek() == '"')
                            row.rev = r.text();
                        else
                            r.skip();
                    });
                } else {
                    r.skip();
                }
            });
            if (!named)
                refuse();
            if (deleted) {
                row.document.reset();
                row.rev.clear();
            }
            rows.push_back(std::move(row));
        });
    });
    if (!listed)
        throw pairwell::RelayError(pairwell::RelayError::badReply);
    return rows;
}

std::vector<CouchDocument> decodeFind(std::string_view body, const CouchKeys &keys, std::size_t maxItems)
{
    std::vector<CouchDocument> docs;
    bool listed = false;
    readReply(body, kMaxReplyBytes, [&](CouchReplyReader &r, std::string_view key) {
        if (key != "docs") {
            r.skip();
            return;
        }
        listed = true;
        readList(r, maxItems, [&] { docs.push_back(readDocument(r, keys)); });
    });
    if (!listed)
        throw pairwell::RelayError(pairwell::RelayError::badReply);
    return docs;
}

} // namespace quillmere::relay
