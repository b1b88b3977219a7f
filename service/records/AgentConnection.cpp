#include "service/records/AgentConnection.h"

namespace quillmere {

using pairwell::json::Object;
using pairwell::json::Path;
using pairwell::json::Tag;
using pairwell::json::Value;

SetupField decode(const Value &v, const Path &p, Tag<SetupField>)
{
    const Object o(v, p);
    return SetupField{.id = o.required<std::string>("id"),
                      .label = o.required<std::string>("label"),
                      .value = o.required<std::string>("value")};
}

ProjectSetup decode(const Value &v, const Path &p, Tag<ProjectSetup>)
{
    const Object o(v, p);
    return ProjectSetup{.id = o.required<std::string>("id"), .replacing = o.required<bool>("replacing")};
}

SkillInstallStatus::Entry decode(const Value &v, const Path &p, Tag<SkillInstallStatus::Entry>)
{
    const Object o(v, p);
    return {.id = o.required<std::string>("id"), .present = o.required<bool>("present")};
}

SkillInstallStatus decode(const Value &v, const Path &p, Tag<SkillInstallStatus>)
{
    const Object o(v, p);
    return SkillInstallStatus{.pathLabel = o.required<std::string>("pathLabel"),
                              .present = o.required<std::vector<SkillInstallStatus::Entry>>("present")};
}

SkillInstallReceipt::Outcome decode(const Value &v, const Path &p, Tag<SkillInstallReceipt::Outcome>)
{
    const Object o(v, p);
    return {.id = o.required<std::string>("id"),
            .status = o.required<std::string>("status"),
            .message = o.nullable<std::string>("message").value_or(std::nullopt)};
}

SkillInstallReceipt decode(const Value &v, const Path &p, Tag<SkillInstallReceipt>)
{
    const Object o(v, p);
    return SkillInstallReceipt{.outcomes = o.required<std::vector<SkillInstallReceipt::Outcome>>("outcomes")};
}

Value encode(const SetupField &field)
{
    return Value{{"id", field.id}, {"label", field.label}, {"value", field.value}};
}

Value encode(const ProjectSetup &setup)
{
    return Value{{"id", setup.id}, {"replacing", setup.replacing}};
}

Value encode(const SkillInstallStatus &status)
{
    Value present = Value::array();
    for (const auto &entry : status.present)
        present.push_back(Value{{"id", entry.id}, {"present", entry.present}});
    return Value{{"pathLabel", status.pathLabel}, {"present", std::move(present)}};
}

Value encode(const SkillInstallReceipt &receipt)
{
    Value outcomes = Value::array();
    for (const auto &outcome : receipt.outcomes) {
        Value o{{"id", outcome.id}, {"status", outcome.status}};
        if (outcome.message)
            o["message"] = *outcome.message;
        outcomes.push_back(std::move(o));
    }
    return Value{{"outcomes", std::move(outcomes)}};
}

} // namespace quillmere
