#include "service/records/SettingsRecords.h"

namespace quillmere {

namespace {

template <class T> json::Value encodeList(const std::vector<T> &items)
{
    json::Value out = json::Value::array();
    for (const T &item : items)
        out.push_back(encode(item));
    return out;
}

} // namespace

AgentUsageWindow decode(const json::Value &v, const json::Path &p, json::Tag<AgentUsageWindow>)
{
    const json::Object o(v, p);
    return AgentUsageWindow{.label = o.required<std::string>("label"),
                            .remaining = o.required<double>("remaining"),
                            .resetsAt = o.optional<std::string>("resetsAt")};
}

AgentUsageReport decode(const json::Value &v, const json::Path &p, json::Tag<AgentUsageReport>)
{
    const json::Object o(v, p);
    return AgentUsageReport{.providers = o.required<std::map<std::string, std::vector<AgentUsageWindow>>>("providers")};
}

ModelOverride decode(const json::Value &v, const json::Path &p, json::Tag<ModelOverride>)
{
    const json::Object o(v, p);
    return ModelOverride{.agent = o.required<pairwell::PhoneAgent>("agent"),
                         .id = o.required<std::string>("id"),
                         .title = o.required<std::string>("title"),
                         .hidden = o.required<bool>("hidden")};
}

ModelCatalog decode(const json::Value &v, const json::Path &p, json::Tag<ModelCatalog>)
{
    const json::Object o(v, p);
    return ModelCatalog{.models = o.required<std::vector<pairwell::AgentModelChoice>>("models"),
                        .defaults = o.required<std::vector<pairwell::AgentModelChoice>>("defaults"),
                        .overrides = o.required<std::vector<ModelOverride>>("overrides"),
                        .catalogRevision = o.required<std::int64_t>("catalogRevision")};
}

DailyBackupStatus decode(const json::Value &v, const json::Path &p, json::Tag<DailyBackupStatus>)
{
    const json::Object o(v, p);
    return DailyBackupStatus{.enabled = o.required<bool>("enabled"),
                             .folder = o.required<std::string>("folder"),
                             .usesDefaultFolder = o.required<bool>("usesDefaultFolder"),
                             .lastBackupAt = o.optional<std::string>("lastBackupAt"),
                             .lastError = o.required<std::string>("lastError")};
}

json::Value encode(const AgentUsageWindow &window)
{
    json::Value out{{"label", window.label}, {"remaining", window.remaining}};
    if (window.resetsAt)
        out["resetsAt"] = *window.resetsAt;
    return out;
}

json::Value encode(const AgentUsageReport &report)
{
    json::Value providers = json::Value::object();
    for (const auto &[agent, windows] : report.providers)
        providers[agent] = encodeList(windows);
    return json::Value{{"providers", std::move(providers)}};
}

json::Value encode(const ModelOverride &o)
{
    return json::Value{{"agent", json::encode(o.agent)}, {"id", o.id}, {"title", o.title}, {"hidden", o.hidden}};
}

json::Value encode(const ModelCatalog &catalog)
{
    return json::Value{{"models", encodeList(catalog.models)},
                       {"defaults", encodeList(catalog.defaults)},
                       {"overrides", encodeList(catalog.overrides)},
                       {"catalogRevision", catalog.catalogRevision}};
}

json::Value encode(const DailyBackupStatus &status)
{
    json::Value out{{"enabled", status.enabled},
                    {"folder", status.folder},
                    {"usesDefaultFolder", status.usesDefaultFolder},
                    {"lastError", status.lastError}};
    out["lastBackupAt"] = status.lastBackupAt ? json::Value(*status.lastBackupAt) : json::Value(nullptr);
    return out;
}

} // namespace quillmere
