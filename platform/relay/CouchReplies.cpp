#include "platform/relay/CouchReplies.h"

#include "pairwell/companion/cloud/RelayError.h"
#include "pairwell/json/Base64.h"
#include "platform/relay/CouchReplyReader.h"

#include <charconv>

namespace quillmere::relay {

namespace json = pairwell::json;
using pairwell::RelayError;

namespace {

[[noreturn]] void bad()
{
    throw RelayError(RelayError::badReply);
}

const json::Value &member(const json::Value &object, const char *key)
{
    static const json::Value kNull;
    if (!object.is_object())
        bad();
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

std::string text(const json::Value &object, const char *key)
{
    const json::Value &v = member(object, key);
    if (!v.is_string())
        bad();
    return v.get<std::string>();
}

} // namespace

json::Value parseReply(std::string_view body)
{
    if (body.size() > kMaxReplyBytes)
        bad();
    // Counted before any value is built: a tree costs tens of bytes a value.
    try {
        CouchReplyReader reader(body, kMaxDocumentValues);
        reader.skip();
        reader.end();
    } catch (const json::TextRefused &) {
        bad();
    }
    auto value = json::tryParse(body);
    if (!value)
        bad();
    return std::move(*value);
}

double millisecondsOf(pairwell::CompanionDate date)
{
    return date.millisecondsSince1970();
}

CouchDocument readDocument(const json::Value &v)
{
    CouchDocument doc;
    doc.id = text(v, "_id");
    doc.rev = text(v, "_rev");
    const json::Value &type = member(v, "rt");
    doc.type = type.is_string() ? type.get<std::string>() : std::string();
    doc.deleted = member(v, "_deleted").is_boolean() && member(v, "_deleted").get<bool>();
    for (const auto &[key, value] : v.items()) {
        if (key.starts_with('_') || key == "rt" || key == "f")
            continue;
        if (value.is_string())
            doc.plain.emplace(key, value.get<std::string>());
        else if (value.is_number()) {
            doc.plain.emplace(key,
                              pairwell::CompanionDate{value.get<double>() / 1000.0 - json::kSecondsFrom1970To2001});
            doc.numbers.emplace(key, value.get<double>());
        }
    }
    const json::Value &sealed = member(v, "f");
    if (!sealed.is_null()) {
        if (!sealed.is_object())
            bad();
        for (const auto &[key, value] : sealed.items()) {
            if (!value.is_string())
                bad();
            auto bytes = json::base64Decode(value.get_ref<const std::string &>());
            if (!bytes)
                bad();
            doc.sealed.emplace(key, std::move(*bytes));
        }
    }
    const json::Value &attachments = member(v, "_attachments");
    if (!attachments.is_null()) {
        if (!attachments.is_object())
            bad();
        for (const auto &[key, value] : attachments.items()) {
            const auto length = json::wholeNumber(member(value, "length"));
            if (!length || *length < 0)
                bad();
            doc.attachments.emplace(key, CouchAttachment{*length});
        }
    }
    doc.body = v;
    return doc;
}

CouchDocument decodeDocument(std::string_view body)
{
    return readDocument(parseReply(body));
}

std::vector<std::string> decodeSecurityMembers(std::string_view body)
{
    const json::Value security = parseReply(body);
    std::vector<std::string> names;
    if (!security.is_object() || !security.contains("members"))
        return names;
    const json::Value &members = security["members"];
    if (!members.is_object() || !members.contains("names"))
        return names;
    const json::Value &list = members["names"];
    if (!list.is_array())
        bad();
    for (const json::Value &name : list)
        if (name.is_string())
            names.push_back(name.get<std::string>());
    return names;
}

CouchSession decodeSession(std::string_view body)
{
    const json::Value v = parseReply(body);
    const json::Value &context = member(v, "userCtx");
    CouchSession session;
    const json::Value &name = member(context, "name");
    if (name.is_string())
        session.name = name.get<std::string>();
    else if (!name.is_null())
        bad();
    const json::Value &roles = member(context, "roles");
    if (!roles.is_array())
        bad();
    for (const json::Value &role : roles) {
        if (!role.is_string())
            bad();
        session.roles.push_back(role.get<std::string>());
    }
    return session;
}

int relayCodeOf(int httpStatus, std::string_view body, bool onDocument)
{
    switch (httpStatus) {
    case 400:
        return RelayError::badReply;
    case 401:
        return RelayError::notAuthenticated;
    case 403:
        return RelayError::permissionFailure;
    case 404: {
        // "missing" and "deleted" name a document; the database's own absence
        // reads "no_db_file" or "Database does not exist.".
        const auto v = json::tryParse(body.substr(0, std::min<std::size_t>(body.size(), 4096)));
        const json::Value *reason = v && v->is_object() && v->contains("reason") ? &(*v)["reason"] : nullptr;
        const bool document = reason && reason->is_string()
                              && (reason->get_ref<const std::string &>() == "missing"
                                  || reason->get_ref<const std::string &>() == "deleted");
        return onDocument && document ? RelayError::unknownItem : RelayError::zoneNotFound;
    }
    case 409:
        return RelayError::recordChanged;
    case 412:
        return RelayError::recordChanged;
    case 413:
        return RelayError::tooLarge;
    case 429:
        return RelayError::rateLimited;
    case 502:
    case 503:
    case 504:
        return RelayError::serviceUnavailable;
    default:
        return RelayError::badReply;
    }
}

} // namespace quillmere::relay
