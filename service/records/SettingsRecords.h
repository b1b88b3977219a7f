#pragma once

#include "pairwell/companion/phone/PhoneRecords.h"
#include "pairwell/json/Json.h"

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

AgentUsageWindow decode(const json::Value &v, const json::Path &p, json::Tag<AgentUsageWindow>);
AgentUsageReport decode(const json::Value &v, const json::Path &p, json::Tag<AgentUsageReport>);
ModelOverride decode(const json::Value &v, const json::Path &p, json::Tag<ModelOverride>);
ModelCatalog decode(const json::Value &v, const json::Path &p, json::Tag<ModelCatalog>);
DailyBackupStatus decode(const json::Value &v, const json::Path &p, json::Tag<DailyBackupStatus>);

json::Value encode(const AgentUsageWindow &window);
json::Value encode(const AgentUsageReport &report);
json::Value encode(const ModelOverride &o);
json::Value encode(const ModelCatalog &catalog);
json::Value encode(const DailyBackupStatus &status);

} // namespace quillmere
