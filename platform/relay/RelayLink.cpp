#include "platform/relay/RelayLink.h"

#include "pairwell/json/Base64.h"
#include "pairwell/json/Json.h"
#include "pairwell/json/Write.h"
#include "pairwell/text/HexDigit.h"

#include <QUrl>

#include <algorithm>

namespace quillmere::relay {

namespace json = pairwell::json;

namespace {

[[noreturn]] void invalid()
{
    throw RelayLinkError();
}

std::string requiredText(const json::Value &v, const char *key, std::size_t maxSize)
{
    const auto it = v.find(key);
    if (it == v.end() || !it->is_string() || it->get_ref<const std::string &>().empty()
        || it->get_ref<const std::string &>().size() > maxSize)
        invalid();
    return it->get<std::string>();
}

} // namespace

std::string RelayLinkError::description() const
{
    return "This relay link isn’t valid.";
}

bool isAcceptableServer(std::string_view url)
{
    if (url.size() > 2048)
        return false;
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f')
            return false;
    // Read as the network layer reads it, so that what is checked is the host
    // the credentials go to: "http://localhost:80@relay.example/" names
    // relay.example. User info never belongs in the address; the user and
    // password travel apart.
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty())
        return false;
    if (parsed.scheme() == QLatin1String("https"))
        return true;
    const QString host = parsed.host();
    return parsed.scheme() == QLatin1String("http")
           && (host == QLatin1String("127.0.0.1") || host == QLatin1String("::1")
               || host == QLatin1String("localhost"));
}

bool isAcceptableDatabaseName(std::string_view name)
{
    // CouchDB's own rule: a lower-case letter, then lower-case letters,
    // digits and _ $ ( ) + - /; we leave out "/", which would need escaping.
    if (name.empty() || name.size() > 238 || name.front() < 'a' || name.front() > 'z')
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '(' || c == ')'
              || c == '+' || c == '-'))
            return false;
    return true;
}

std::string encodeRelayLink(const RelayLink &link)
{
    json::Value v = {
        {"v", RelayLink::kVersion},
        {"backend", std::string(RelayLink::kBackend)},
        {"server", link.server},
        {"database", link.database},
        {"user", link.user},
        {"password", link.password},
        {"account", link.account.text()},
        {"key", json::base64Encode(link.key.bytes())},
        {"generation", link.generation},
    };
    if (link.certificatePin)
        v["pin"] = storedPinText(*link.certificatePin);
    return json::write(v, {.escapeSlashes = false});
}

RelayLink parseRelayLink(std::string_view text)
{
    if (text.size() > RelayLink::kMaxBytes)
        invalid();
    const auto v = json::tryParse(text, {.maxDepth = 2});
    if (!v || !v->is_object())
        invalid();
    const auto version = v->find("v");
    if (version == v->end() || json::wholeNumber(*version) != RelayLink::kVersion)
        invalid();
    if (requiredText(*v, "backend", 32) != RelayLink::kBackend)
        invalid();
    RelayLink link;
    link.server = requiredText(*v, "server", 2048);
    link.database = requiredText(*v, "database", 238);
    link.user = requiredText(*v, "user", 256);
    link.password = requiredText(*v, "password", 256);
    const auto account = pairwell::Uuid::parse(requiredText(*v, "account", 36));
    auto key = json::base64Decode(requiredText(*v, "key", 64));
    const auto generation = v->find("generation");
    // Absent or not a whole number reads as 0, which is refused below.
    const std::int64_t generationValue = generation == v->end() ? 0 : json::wholeNumber(*generation).value_or(0);
    if (!account || !key || key->size() != pairwell::crypto::kAes256KeySize || generationValue < 1
        || generationValue > 0xFFFFFFFF || !isAcceptableServer(link.server) || !isAcceptableDatabaseName(link.database))
        invalid();
    link.account = *account;
    link.key = pairwell::crypto::SecretBytes(std::move(*key));
    link.generation = static_cast<std::uint32_t>(generationValue);
    if (const auto pin = v->find("pin"); pin != v->end()) {
        link.certificatePin = pin->is_string() ? storedPin(pin->get_ref<const std::string &>()) : std::nullopt;
        if (!link.certificatePin)
            invalid();
    }
    return link;
}

std::string storedPinText(const pairwell::crypto::Sha256Digest &pin)
{
    return pairwell::lowerHex(pin);
}

std::optional<pairwell::crypto::Sha256Digest> storedPin(std::string_view text)
{
    const auto bytes = pairwell::fromHex(text, true);
    pairwell::crypto::Sha256Digest pin{};
    if (!bytes || bytes->size() != pin.size())
        return std::nullopt;
    std::copy(bytes->begin(), bytes->end(), pin.begin());
    return pin;
}

} // namespace quillmere::relay
