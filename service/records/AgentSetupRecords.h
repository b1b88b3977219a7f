#pragma once

#include "pairwell/json/Fields.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// One field of a manual client configuration (reply of "agent_setup_fields",
// a list of these).
struct SetupField
{
    std::string id;
    std::string label;
    std::string value;

    friend bool operator==(const SetupField &, const SetupField &) = default;
};

// A project connection prepared in a folder, waiting to be written (reply of
// "native_prepare_project"; its id goes back with "native_write_project").
struct ProjectSetup
{
    std::string id;
    // The folder already holds a Quillmere connection that writing replaces.
    bool replacing = false;

    friend bool operator==(const ProjectSetup &, const ProjectSetup &) = default;
};

// Which skills one agent has installed (reply of "productivity_skill_status").
struct SkillInstallStatus
{
    struct Entry
    {
        std::string id;
        bool present = false;
        friend bool operator==(const Entry &, const Entry &) = default;
    };
    // The folder holding the agent's skills, shown verbatim; may begin with "~".
    std::string pathLabel;
    std::vector<Entry> present;

    friend bool operator==(const SkillInstallStatus &, const SkillInstallStatus &) = default;
};

// What an install did, skill by skill (reply of "install_productivity_skills").
struct SkillInstallReceipt
{
    struct Outcome
    {
        std::string id;
        std::string status; // "installed", "preserved" or "failed"
        std::optional<std::string> message;
        friend bool operator==(const Outcome &, const Outcome &) = default;
    };
    std::vector<Outcome> outcomes;

    friend bool operator==(const SkillInstallReceipt &, const SkillInstallReceipt &) = default;
};

constexpr auto fieldsOf(pairwell::json::Tag<SetupField>)
{
    using pairwell::json::field;
    using T = SetupField;
    return std::tuple{field("id", &T::id), field("label", &T::label), field("value", &T::value)};
}

constexpr auto fieldsOf(pairwell::json::Tag<ProjectSetup>)
{
    using pairwell::json::field;
    using T = ProjectSetup;
    return std::tuple{field("id", &T::id), field("replacing", &T::replacing)};
}

constexpr auto fieldsOf(pairwell::json::Tag<SkillInstallStatus::Entry>)
{
    using pairwell::json::field;
    using T = SkillInstallStatus::Entry;
    return std::tuple{field("id", &T::id), field("present", &T::present)};
}

constexpr auto fieldsOf(pairwell::json::Tag<SkillInstallStatus>)
{
    using pairwell::json::field;
    using T = SkillInstallStatus;
    return std::tuple{field("pathLabel", &T::pathLabel), field("present", &T::present)};
}

constexpr auto fieldsOf(pairwell::json::Tag<SkillInstallReceipt::Outcome>)
{
    using pairwell::json::field;
    using T = SkillInstallReceipt::Outcome;
    return std::tuple{field("id", &T::id), field("status", &T::status), field("message", &T::message)};
}

constexpr auto fieldsOf(pairwell::json::Tag<SkillInstallReceipt>)
{
    using pairwell::json::field;
    using T = SkillInstallReceipt;
    return std::tuple{field("outcomes", &T::outcomes)};
}

// Each read through its fields and written the same way.
pairwell::json::Value encode(const SetupField &field);
pairwell::json::Value encode(const ProjectSetup &setup);
pairwell::json::Value encode(const SkillInstallStatus &status);
pairwell::json::Value encode(const SkillInstallReceipt &receipt);

} // namespace quillmere
