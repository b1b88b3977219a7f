#pragma once

#include "pairwell/companion/phone/PhoneRecords.h"
#include "pairwell/json/Fields.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

namespace json = pairwell::json;

// One usage window of an agent's subscription, as "native_agent_limits"
// reports it: `remaining` in percent, `resetsAt` an ISO 8601 time.
struct AgentUsageWindow
{
    std::string label;
    double remaining = 0;
    std::optional<std::string> resetsAt;

    friend bool operator==(const AgentUsageWindow &, const AgentUsageWindow &) = default;
};

// The reply of "native_agent_limits", keyed by the agents' stored texts.
struct AgentUsageReport
{
    std::map<std::string, std::vector<AgentUsageWindow>> providers;

    friend bool operator==(const AgentUsageReport &, const AgentUsageReport &) = default;
};

// One stored customisation of an agent's models: hidden, or offered under
// `title` (a custom model, or a built-in one renamed).
struct ModelOverride
{
    pairwell::PhoneAgent agent = pairwell::PhoneAgent::claude;
    std::string id;
    std::string title;
    bool hidden = false;

    friend bool operator==(const ModelOverride &, const ModelOverride &) = default;
};

// The model catalog: what each agent offers (`models`), the built-in
// defaults it was made from, the stored overrides and their revision.
struct ModelCatalog
{
    std::vector<pairwell::AgentModelChoice> models;
    std::vector<pairwell::AgentModelChoice> defaults;
    std::vector<ModelOverride> overrides;
    std::int64_t catalogRevision = 0;

    friend bool operator==(const ModelCatalog &, const ModelCatalog &) = default;
};

// The daily backup's settings and last outcome; every daily operation
// replies with all of it. `lastBackupAt` is UTC ISO 8601; `lastError` ""
// when the last run went well.
struct DailyBackupStatus
{
    bool enabled = false;
    std::string folder;
    bool usesDefaultFolder = true;
    std::optional<std::string> lastBackupAt;
    std::string lastError;

    friend bool operator==(const DailyBackupStatus &, const DailyBackupStatus &) = default;
};

constexpr auto fieldsOf(pairwell::json::Tag<AgentUsageWindow>)
{
    using pairwell::json::field;
    using T = AgentUsageWindow;
    return std::tuple{field("label", &T::label), field("remaining", &T::remaining), field("resetsAt", &T::resetsAt)};
}

constexpr auto fieldsOf(pairwell::json::Tag<AgentUsageReport>)
{
    using pairwell::json::field;
    using T = AgentUsageReport;
    return std::tuple{field("providers", &T::providers)};
}

constexpr auto fieldsOf(pairwell::json::Tag<ModelOverride>)
{
    using pairwell::json::field;
    using T = ModelOverride;
    return std::tuple{field("agent", &T::agent), field("id", &T::id), field("title", &T::title),
                      field("hidden", &T::hidden)};
}

constexpr auto fieldsOf(pairwell::json::Tag<ModelCatalog>)
{
    using pairwell::json::field;
    using T = ModelCatalog;
    return std::tuple{field("models", &T::models), field("defaults", &T::defaults), field("overrides", &T::overrides),
                      field("catalogRevision", &T::catalogRevision)};
}

constexpr auto fieldsOf(pairwell::json::Tag<DailyBackupStatus>)
{
    using pairwell::json::field;
    using T = DailyBackupStatus;
    return std::tuple{
        field("enabled", &T::enabled), field("folder", &T::folder), field("usesDefaultFolder", &T::usesDefaultFolder),
        field("lastBackupAt", &T::lastBackupAt, pairwell::json::orNull), field("lastError", &T::lastError)};
}

// Each read through its fields and written the same way.
json::Value encode(const AgentUsageWindow &window);
json::Value encode(const AgentUsageReport &report);
json::Value encode(const ModelOverride &o);
json::Value encode(const ModelCatalog &catalog);
json::Value encode(const DailyBackupStatus &status);

} // namespace quillmere
