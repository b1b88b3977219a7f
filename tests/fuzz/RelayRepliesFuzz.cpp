// The relay server's replies as the relay reads them: the first byte picks
// the reader (a document, a change feed page, the documents of one feed page,
// a query page, the session or, with bit 0x40, a database's `_security`), an
// HTTP status and how many items were asked
// for (one when its high bit is set, else 500); the rest is the body. Only a
// RelayError may come out, a document that reads keeps what it read, and the
// one-pass readers give no more items than were asked for and no field that
// was not.

#include "pairwell/companion/cloud/RelayError.h"
#include "platform/relay/CouchReplies.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>

using namespace quillmere::relay;

namespace {

const CouchKeys kKeys{"receipt", "workspaceID", "payload", "encryptedBody", "createdAt"};

bool asked(const std::string &key)
{
    return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
}

void checkKept(const CouchDocument &doc)
{
    const auto within = [](const auto &fields) {
        return std::all_of(fields.begin(), fields.end(), [](const auto &field) { return asked(field.first); });
    };
    if (!within(doc.sealed) || !within(doc.plain) || !within(doc.numbers) || !within(doc.attachments))
        quillmere::fuzz::fault("relay_replies", "a field was kept that was not asked for");
}

void checkCount(std::size_t count, std::size_t most)
{
    if (count > most)
        quillmere::fuzz::fault("relay_replies", "more items than were asked for");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view body = quillmere::fuzz::text(data + 1, size - 1);
    const int status = 200 + (data[0] >> 3) * 13 % 400;
    const std::size_t most = (data[0] & 0x80) ? 1 : 500;
    (void)relayCodeOf(status, body, data[0] & 1);
    try {
        switch (data[0] % 5) {
        case 0: {
            const CouchDocument doc = decodeDocument(body);
            if (doc.id.empty() && !doc.body.contains("_id"))
                quillmere::fuzz::fault("relay_replies", "a document without its id");
            break;
        }
        case 1:
            checkCount(decodeChanges(body, most).results.size(), most);
            break;
        case 2: {
            const std::vector<CouchRow> rows = decodeAllDocs(body, kKeys, most);
            checkCount(rows.size(), most);
            for (const CouchRow &row : rows)
                if (row.document)
                    checkKept(*row.document);
            break;
        }
        case 3: {
            const std::vector<CouchDocument> docs = decodeFind(body, kKeys, most);
            checkCount(docs.size(), most);
            for (const CouchDocument &doc : docs)
                checkKept(doc);
            break;
        }
        case 4:
            if (data[0] & 0x40)
                (void)decodeSecurityMembers(body);
            else
                (void)decodeSession(body);
            break;
        }
    } catch (const pairwell::RelayError &e) {
        if (e.code() != pairwell::RelayError::badReply)
            quillmere::fuzz::fault("relay_replies", "a reply failed with another code than 15");
    }
    return 0;
}
