#include "ui/agenttools/logic/AgentActionsFlow.h"

#include "service/ServiceFailure.h"

namespace quillmere::agenttools {

std::vector<agent_actions::Action> matches(const std::optional<agent_actions::Catalog> &catalog, const QString &query)
{
    if (!catalog)
        return {};
    const QString needle = query.trimmed().toCaseFolded();
    if (needle.isEmpty())
        return catalog->actions;
    std::vector<agent_actions::Action> found;
    for (const agent_actions::Action &action : catalog->actions) {
        const auto holds = [&](const std::string &text) {
            return QString::fromStdString(text).toCaseFolded().contains(needle);
        };
        if (holds(action.invocation) || holds(action.description))
            found.push_back(action);
    }
    return found;
}

bool isSkill(const agent_actions::Action &action)
{
    return action.kind == "skill";
}

AgentActionsFlow::AgentActionsFlow(Load load, Insert insert, Copy copy, QObject *parent)
    : QObject(parent), m_load(std::move(load)), m_insert(std::move(insert)), m_copy(std::move(copy))
{
}

void AgentActionsFlow::load()
{
    if (std::exchange(m_loading, true))
        return;
    read(QPointer<AgentActionsFlow>(this), m_load);
}

QCoro::Task<> AgentActionsFlow::read(QPointer<AgentActionsFlow> self, Load load)
{
    std::optional<agent_actions::Catalog> catalog;
    std::optional<QString> failure;
    try {
        catalog = co_await load();
    } catch (...) {
        failure = QString::fromStdString(describeFailure(std::current_exception()));
    }
    // The sheet went away meanwhile.
    if (!self)
        co_return;
    if (failure)
        self->m_error = std::move(failure);
    else
        self->m_catalog = std::move(catalog);
    emit self->changed();
}

void AgentActionsFlow::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit changed();
}

bool AgentActionsFlow::activate(const agent_actions::Action &action)
{
    if (isSkill(action)) {
        if (m_insert && m_insert(action.invocation))
            return true;
        m_error = kTooLong;
        emit changed();
        return false;
    }
    if (m_copy)
        m_copy(QString::fromStdString(action.invocation));
    m_copied = action.invocation;
    emit changed();
    return false;
}

AgentActionsFlow::Content AgentActionsFlow::content() const
{
    if (m_error)
        return Content::error;
    if (!m_catalog)
        return Content::reading;
    if (!shown().empty())
        return Content::rows;
    return m_query.isEmpty() ? Content::noActions : Content::noMatches;
}

} // namespace quillmere::agenttools

#include "moc_AgentActionsFlow.cpp"
