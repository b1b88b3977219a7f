#include "ui/settings/logic/ModelCatalogState.h"

#include "model/WorkspaceModel.h"
#include "pairwell/markdown/MarkdownText.h"
#include "service/ServiceFailure.h"
#include "service/ops/Operations.h"

#include <QPointer>

#include <algorithm>

namespace quillmere::settings {

namespace {

struct Trimmed
{
    pairwell::PhoneAgent agent;
    std::string id;
    std::string title;
};

template <class List, class Pred> bool any(const List &list, Pred pred)
{
    return std::any_of(list.begin(), list.end(), pred);
}

} // namespace

bool valid(const std::vector<EditableModel> &rows)
{
    std::set<std::pair<pairwell::PhoneAgent, std::string>> keys;
    for (const EditableModel &row : rows)
        if (!keys.emplace(row.agent, pairwell::mdtext::trimmed(row.modelID)).second)
            return false;
    return std::none_of(rows.begin(), rows.end(), [](const EditableModel &row) {
        return pairwell::mdtext::trimmed(row.modelID).empty() || pairwell::mdtext::trimmed(row.title).empty();
    });
}

std::vector<ModelOverride> computeOverrides(const ModelCatalog &catalog, const std::vector<EditableModel> &rows,
                                            const std::set<pairwell::PhoneAgent> &resetAgents)
{
    std::vector<Trimmed> t;
    for (const EditableModel &row : rows)
        t.push_back({row.agent, pairwell::mdtext::trimmed(row.modelID), pairwell::mdtext::trimmed(row.title)});
    const auto inRows = [&](pairwell::PhoneAgent agent, const std::string &id) {
        return any(t, [&](const Trimmed &r) { return r.agent == agent && r.id == id; });
    };
    const auto isDefault = [&](pairwell::PhoneAgent agent, const std::string &id) {
        return any(catalog.defaults,
                   [&](const pairwell::AgentModelChoice &d) { return d.agent == agent && d.id == id; });
    };
    std::vector<ModelOverride> out;
    for (const pairwell::AgentModelChoice &d : catalog.defaults)
        if (!inRows(d.agent, d.id))
            out.push_back({.agent = d.agent, .id = d.id, .title = d.title, .hidden = true});
    for (const ModelOverride &o : catalog.overrides)
        if (o.hidden && !resetAgents.contains(o.agent) && !isDefault(o.agent, o.id) && !inRows(o.agent, o.id))
            out.push_back({.agent = o.agent, .id = o.id, .title = o.title, .hidden = true});
    for (const Trimmed &r : t) {
        const bool storedShown = !resetAgents.contains(r.agent) && any(catalog.overrides, [&](const ModelOverride &o) {
                                     return !o.hidden && o.agent == r.agent && o.id == r.id && o.title == r.title;
                                 });
        const bool sameAsDefault = any(catalog.defaults, [&](const pairwell::AgentModelChoice &d) {
            return d.agent == r.agent && d.id == r.id && d.title == r.title;
        });
        if (storedShown || !sameAsDefault)
            out.push_back({.agent = r.agent, .id = r.id, .title = r.title, .hidden = false});
    }
    return out;
}

int viewportHeight(std::size_t shown)
{
    return std::clamp(int(shown) * 90, 180, 360);
}

ModelCatalogState::ModelCatalogState(WorkspaceModel &model, QObject *parent) : SectionState(parent), m_model(model) {}

std::vector<EditableModel> ModelCatalogState::shownRows() const
{
    std::vector<EditableModel> out;
    std::copy_if(m_rows.begin(), m_rows.end(), std::back_inserter(out),
                 [this](const EditableModel &row) { return row.agent == m_agent; });
    return out;
}

void ModelCatalogState::setAgent(pairwell::PhoneAgent agent)
{
    assign(m_agent, agent);
}

EditableModel ModelCatalogState::makeRow(const pairwell::AgentModelChoice &choice)
{
    return {.id = m_nextId++, .agent = choice.agent, .modelID = choice.id, .title = choice.title};
}

QCoro::Task<> ModelCatalogState::load()
{
    QPointer<ModelCatalogState> self(this);
    assign(m_busy, true);
    WorkspaceModel *model = &m_model;
    try {
        ModelCatalog catalog = co_await model->send(ops::getAgentModels());
        if (!self)
            co_return;
        std::vector<EditableModel> rows;
        for (const pairwell::AgentModelChoice &choice : catalog.models)
            rows.push_back(makeRow(choice));
        m_catalog = std::move(catalog);
        m_rows = std::move(rows);
        m_error.reset();
        m_reset.clear();
    } catch (...) {
        if (!self)
            co_return;
        m_error = describeFailure(std::current_exception());
    }
    m_busy = false;
    emit changed();
}

std::uint64_t ModelCatalogState::addModel()
{
    m_rows.push_back({.id = m_nextId++, .agent = m_agent, .modelID = {}, .title = {}});
    emit changed();
    return m_rows.back().id;
}

void ModelCatalogState::hide(std::uint64_t row)
{
    if (std::erase_if(m_rows, [row](const EditableModel &r) { return r.id == row; }) > 0)
        emit changed();
}

void ModelCatalogState::edit(std::uint64_t row, std::string modelID, std::string title)
{
    for (EditableModel &r : m_rows)
        if (r.id == row && (r.modelID != modelID || r.title != title)) {
            r.modelID = std::move(modelID);
            r.title = std::move(title);
            emit changed();
        }
}

void ModelCatalogState::useCurrentDefaults()
{
    if (!m_catalog)
        return;
    m_reset.insert(m_agent);
    std::erase_if(m_rows, [this](const EditableModel &r) { return r.agent == m_agent; });
    for (const pairwell::AgentModelChoice &choice : m_catalog->defaults)
        if (choice.agent == m_agent)
            m_rows.push_back(makeRow(choice));
    emit changed();
}

void ModelCatalogState::save()
{
    if (!m_catalog || m_busy)
        return;
    assign(m_busy, true);
    saveAction(*m_catalog);
}

QCoro::Task<> ModelCatalogState::saveAction(ModelCatalog catalog)
{
    QPointer<ModelCatalogState> self(this);
    WorkspaceModel *model = &m_model;
    std::optional<std::string> failure;
    try {
        auto request = ops::setAgentModels(catalog.catalogRevision, computeOverrides(catalog, m_rows, m_reset));
        // The model's write path counts a stored write whose refresh failed
        // as done, so the editor closes on it as well.
        co_await model->send(std::move(request));
    } catch (...) {
        failure = describeFailure(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure)
        m_error = std::move(failure);
    m_busy = false;
    emit changed();
    if (!failure)
        emit saved();
}

} // namespace quillmere::settings

#include "moc_ModelCatalogState.cpp"
