// The relay server's replies as the relay reads them: the first byte picks
// the reader (a document, a change feed page, the documents of one feed page,
// a query page, the session) and an HTTP status, the rest is the body. Only a
// RelayError may come out, and a document that reads keeps what it read.

#include "pairwell/companion/cloud/RelayError.h"
#include "platform/relay/CouchReplies.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace quillmere::relay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view body = quillmere::fuzz::text(data + 1, size - 1);
    const int status = 200 + (data[0] >> 3) * 13 % 400;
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
            (void)decodeChanges(body);
            break;
        case 2:
            for (const CouchRow &row : decodeAllDocs(body))
                if (row.document && row.document->rev.empty() && !row.document->body.contains("_rev"))
                    quillmere::fuzz::fault("relay_replies", "a row's document without its revision");
            break;
        case 3:
            (void)decodeFind(body);
            break;
        case 4:
            (void)decodeSession(body);
            break;
        }
    } catch (const pairwell::RelayError &e) {
        if (e.code() != pairwell::RelayError::badReply)
            quillmere::fuzz::fault("relay_replies", "a reply failed with another code than 15");
    }
    return 0;
}
