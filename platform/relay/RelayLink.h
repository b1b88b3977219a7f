#pragma once

// What a device needs to reach the relay: the server, the database, its own
// user and password, the relay account, the relay key and its generation, and
// an optional pin of a self-signed server certificate. The computer shows it
// to a phone once, as a QR code and as text; it carries secrets.

#include "pairwell/Error.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::relay {

class RelayLinkError : public pairwell::Error
{
public:
    std::string description() const override;
};

struct RelayLink
{
    static constexpr std::int64_t kVersion = 1;
    static constexpr std::string_view kBackend = "couchdb";
    // A link is small; anything longer is not one.
    static constexpr std::size_t kMaxBytes = 4096;

    std::string server; // https://…, or http:// on a loopback address only
    std::string database = "quillmere-relay";
    std::string user;
    std::string password;
    pairwell::Uuid account;
    pairwell::crypto::SecretBytes key; // 32 bytes
    std::uint32_t generation = 1;
    std::optional<pairwell::crypto::Sha256Digest> certificatePin; // SHA-256 of the server's leaf certificate (DER)

    friend bool operator==(const RelayLink &a, const RelayLink &b)
    {
        return a.server == b.server && a.database == b.database && a.user == b.user && a.password == b.password
               && a.account == b.account && a.key.bytes() == b.key.bytes() && a.generation == b.generation
               && a.certificatePin == b.certificatePin;
    }
};

// Versioned compact JSON: {"v":1,"backend":"couchdb","server":…,"database":…,
// "user":…,"password":…,"account":UUID,"key":Base64,"generation":n[,"pin":hex]}.
std::string encodeRelayLink(const RelayLink &link);
// Throws RelayLinkError for anything else, and for a key that is not 32
// bytes, a server that is not HTTPS (plain HTTP only on loopback), a name
// CouchDB would refuse as a database, or a link of another version or backend.
RelayLink parseRelayLink(std::string_view text);

// Whether a server address is usable: HTTPS, or HTTP with the host exactly
// 127.0.0.1, ::1 or localhost; never with user info.
bool isAcceptableServer(std::string_view url);
bool isAcceptableDatabaseName(std::string_view name);

// A certificate pin as the link and the relay account keep it: 64 lower-case
// hexadecimal digits, so that one pin has one text. Anything else is no pin.
std::string storedPinText(const pairwell::crypto::Sha256Digest &pin);
std::optional<pairwell::crypto::Sha256Digest> storedPin(std::string_view text);

} // namespace quillmere::relay
