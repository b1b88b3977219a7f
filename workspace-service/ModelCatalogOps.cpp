#include "pairwell/json/Write.h"
#include "service/records/SettingsRecords.h"
#include "workspace-service/Input.h"
#include "workspace-service/ModelCatalog.h"
#include "workspace-service/OperationError.h"
#include "workspace-service/OperationHandlers.h"

#include <set>

namespace quillmere::workspace {

namespace {

using pairwell::AgentModelChoice;
using pairwell::PhoneAgent;

std::vector<ModelOverride> storedOverrides(Database &db)
{
    const auto text = setting(db, "modelOverrides");
    if (!text)
        return {};
    return json::decodeAs<std::vector<ModelOverride>>(json::Value::parse(*text), json::Path());
}

ModelOverride checkedOverride(const Value &item, std::size_t index)
{
    const std::string at = "“overrides[" + std::to_string(index) + "]”";
    if (!item.is_object())
        invalid(at + " must be an object.");
    const Input in(item);
    ModelOverride out{.agent = in.choice<PhoneAgent>("agent"),
                      .id = trimmed(in.text("id")),
                      .title = trimmed(in.text("title")),
                      .hidden = in.boolean("hidden")};
    if (out.id.empty())
        invalid(at + " needs a model ID that is not blank.");
    if (out.title.empty())
        invalid(at + " needs a title that is not blank.");
    requireLength("id", out.id, 200, "A model ID");
    requireLength("title", out.title, 200, "A model title");
    return out;
}

} // namespace

std::vector<AgentModelChoice> applyOverrides(const std::vector<AgentModelChoice> &defaults,
                                             const std::vector<ModelOverride> &overrides)
{
    const auto findOverride = [&](PhoneAgent agent, const std::string &id) -> const ModelOverride * {
        for (const ModelOverride &o : overrides)
            if (o.agent == agent && o.id == id)
                return &o;
        return nullptr;
    };
    std::vector<AgentModelChoice> out;
    for (const PhoneAgent agent : {PhoneAgent::claude, PhoneAgent::codex, PhoneAgent::gemini}) {
        std::set<std::string> builtIn;
        for (const AgentModelChoice &d : defaults) {
            if (d.agent != agent)
                continue;
            builtIn.insert(d.id);
            const ModelOverride *o = findOverride(agent, d.id);
            if (o && o->hidden)
                continue;
            out.push_back({.agent = agent, .id = d.id, .title = o ? o->title : d.title});
        }
        for (const ModelOverride &o : overrides)
            if (o.agent == agent && !o.hidden && !builtIn.contains(o.id))
                out.push_back({.agent = agent, .id = o.id, .title = o.title});
    }
    return out;
}

std::vector<AgentModelChoice> agentModels(Ctx &ctx)
{
    return applyOverrides(ctx.state.catalog.agentModels(), storedOverrides(ctx.db));
}

namespace ops {

Value getAgentModels(Ctx &ctx, const Input &)
{
    const auto defaults = ctx.state.catalog.agentModels();
    auto overrides = storedOverrides(ctx.db);
    return encode(ModelCatalog{.models = applyOverrides(defaults, overrides),
                               .defaults = defaults,
                               .overrides = std::move(overrides),
                               .catalogRevision = settingInteger(ctx.db, "catalogRevision", 0)});
}

Value setAgentModels(Ctx &ctx, const Input &in)
{
    const std::int64_t expected = in.integer("expectedCatalogRevision");
    const Value &list = in.array("overrides");
    std::vector<ModelOverride> overrides;
    std::set<std::pair<PhoneAgent, std::string>> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        ModelOverride o = checkedOverride(list[i], i);
        if (!seen.emplace(o.agent, o.id).second)
            invalid("“overrides” lists the model “" + o.id + "” of " + std::string(pairwell::title(o.agent)) +
                    " twice.");
        overrides.push_back(std::move(o));
    }
    if (expected != settingInteger(ctx.db, "catalogRevision", 0))
        conflict("The model list changed in the meantime. Reload it to see the latest.");
    json::Value stored = json::Value::array();
    for (const ModelOverride &o : overrides)
        stored.push_back(encode(o));
    setSetting(ctx.db, "modelOverrides", json::write(stored));
    setSettingInteger(ctx.db, "catalogRevision", expected + 1);
    ctx.events.changed = true;
    return getAgentModels(ctx, in);
}

} // namespace ops

} // namespace quillmere::workspace
