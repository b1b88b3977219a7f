#include "service/records/TaskTools.h"

namespace quillmere {

using pairwell::json::Object;
using pairwell::json::Path;
using pairwell::json::Tag;
using pairwell::json::Value;

RecoveryPreview::Change decode(const Value &v, const Path &p, Tag<RecoveryPreview::Change>)
{
    const Object o(v, p);
    return {.path = o.required<std::string>("path"), .action = o.required<std::string>("action")};
}

RecoveryPreview decode(const Value &v, const Path &p, Tag<RecoveryPreview>)
{
    const Object o(v, p);
    return RecoveryPreview{.checkpointID = o.required<std::string>("checkpointID"),
                           .fingerprint = o.required<std::string>("fingerprint"),
                           .changes = o.required<std::vector<RecoveryPreview::Change>>("changes"),
                           .changesStagedFiles = o.required<bool>("changesStagedFiles"),
                           .pendingRequestID = o.optional<std::string>("pendingRequestID")};
}

ConnectionState decode(const Value &v, const Path &p, Tag<ConnectionState>)
{
    const Object o(v, p);
    return ConnectionState{.expiresAt = o.optional<std::string>("expiresAt"),
                           .value = o.optional<std::string>("value")};
}

VerifiedQuote decode(const Value &v, const Path &p, Tag<VerifiedQuote>)
{
    const Object o(v, p);
    return VerifiedQuote{.author = o.required<std::string>("author")};
}

TaskFindMatch decode(const Value &v, const Path &p, Tag<TaskFindMatch>)
{
    const Object o(v, p);
    return TaskFindMatch{.id = o.required<std::string>("id"),
                         .kind = o.required<std::string>("kind"),
                         .title = o.required<std::string>("title"),
                         .excerpt = o.required<std::string>("excerpt")};
}

TaskFindResults decode(const Value &v, const Path &p, Tag<TaskFindResults>)
{
    const Object o(v, p);
    return TaskFindResults{.matches = o.required<std::vector<TaskFindMatch>>("matches"),
                           .more = o.required<bool>("more")};
}

TaskSource decode(const Value &v, const Path &p, Tag<TaskSource>)
{
    const Object o(v, p);
    return TaskSource{.title = o.required<std::string>("title"),
                      .text = o.required<std::string>("text"),
                      .createdAt = o.optional<std::string>("createdAt")};
}

DraftedText decode(const Value &v, const Path &p, Tag<DraftedText>)
{
    const Object o(v, p);
    return DraftedText{.text = o.required<std::string>("text")};
}

Value encode(const ConnectionState &state)
{
    Value v = Value::object();
    if (state.expiresAt)
        v["expiresAt"] = *state.expiresAt;
    if (state.value)
        v["value"] = *state.value;
    return v;
}

Value encode(const VerifiedQuote &quote)
{
    return Value{{"author", quote.author}};
}

Value encode(const TaskFindResults &results)
{
    Value matches = Value::array();
    for (const auto &m : results.matches)
        matches.push_back(Value{{"id", m.id}, {"kind", m.kind}, {"title", m.title}, {"excerpt", m.excerpt}});
    return Value{{"matches", std::move(matches)}, {"more", results.more}};
}

Value encode(const TaskSource &source)
{
    Value v{{"title", source.title}, {"text", source.text}};
    if (source.createdAt)
        v["createdAt"] = *source.createdAt;
    return v;
}

} // namespace quillmere
