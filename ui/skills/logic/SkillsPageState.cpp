#include "ui/skills/logic/SkillsPageState.h"

#include "model/WorkspaceModel.h"
#include "service/ServiceFailure.h"

#include <QPointer>

namespace quillmere::skills {

SkillsPageState::SkillsPageState(WorkspaceModel &model, QObject *parent) : QObject(parent), m_model(model)
{
    // The page's first signature is its starting point: showing the page
    // starts no rescan.
    m_signature = runSignature();
    connect(&m_model.store(), &WorkspaceStore::workspaceChanged, this, &SkillsPageState::snapshotChanged);
    load();
}

SkillsPageState::~SkillsPageState()
{
    // A load in flight finds a newer generation, or no page, and drops its results.
    ++m_loadGeneration;
}

std::map<std::string, const WorkItem *> SkillsPageState::installTasks() const
{
    const auto &workspace = m_model.store().workspace();
    return skills::installTasks(m_community, workspace ? &*workspace : nullptr);
}

void SkillsPageState::snapshotChanged()
{
    std::string signature = runSignature();
    if (signature != m_signature) {
        m_signature = std::move(signature);
        rescan();
    }
    emit changed();
}

void SkillsPageState::setAgent(const std::string &agent)
{
    if (agent == m_agent || m_busy)
        return;
    m_agent = agent;
    emit changed();
    load();
}

void SkillsPageState::setFilter(SkillFilter filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    emit changed();
}

void SkillsPageState::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit changed();
}

void SkillsPageState::setCopied()
{
    if (m_copied)
        return;
    m_copied = true;
    emit changed();
}

void SkillsPageState::setInstalling(std::optional<CommunitySkill> skill)
{
    if (skill == m_installing)
        return;
    m_installing = std::move(skill);
    emit changed();
}

void SkillsPageState::installStarted(const std::string &skillId)
{
    m_started.insert(skillId);
    m_installing.reset();
    emit changed();
    rescan();
}

QCoro::Task<> SkillsPageState::load()
{
    QPointer<SkillsPageState> self(this);
    const std::uint64_t generation = ++m_loadGeneration;
    const std::string agent = m_agent;
    m_status.reset();
    m_found.reset();
    m_outcomes.clear();
    m_error.reset();
    emit changed();

    // All four are sent before the first is awaited, so they run together;
    // the replies are then taken in this order, and the first failure
    // leaves the rest unread.
    auto communityReply = m_model.send(ops::listCommunitySkills());
    auto catalogReply = m_model.send(ops::listProductivitySkills());
    auto foundReply = m_model.send(ops::communitySkillStatus(agent));
    // The table's request, read strictly: here a null status fails the load.
    auto statusRequest = ops::productivitySkillStatus(agent);
    ops::Call<SkillInstallStatus> strictStatus{.name = statusRequest.name, .input = std::move(statusRequest.input)};
    auto statusReply = m_model.send(std::move(strictStatus));

    std::optional<CommunityCatalog> community;
    std::optional<SkillCatalog> catalog;
    std::optional<CommunitySkillStatus> found;
    std::optional<SkillInstallStatus> status;
    std::optional<std::string> failure;
    try {
        community = co_await std::move(communityReply);
        catalog = co_await std::move(catalogReply);
        found = co_await std::move(foundReply);
        status = co_await std::move(statusReply);
    } catch (...) {
        failure = describeFailure(std::current_exception());
    }
    if (!self || self->m_loadGeneration != generation || self->m_agent != agent)
        co_return;
    if (failure) {
        self->m_error = std::move(failure);
        emit self->changed();
        co_return;
    }
    self->m_community = std::move(community);
    self->m_catalog = std::move(catalog);
    self->m_found = std::move(found);
    self->m_status = std::move(status);
    emit self->changed();
    // The catalog names the skills whose tasks are followed.
    if (std::string signature = self->runSignature(); signature != self->m_signature) {
        self->m_signature = std::move(signature);
        self->rescan();
    }
}

QCoro::Task<> SkillsPageState::rescan()
{
    QPointer<SkillsPageState> self(this);
    const std::string agent = m_agent;
    std::optional<CommunitySkillStatus> found;
    try {
        found = co_await m_model.send(ops::communitySkillStatus<std::optional<CommunitySkillStatus>>(agent));
    } catch (...) {
        co_return;
    }
    if (!self || !found || self->m_agent != agent)
        co_return;
    self->m_found = std::move(found);
    emit self->changed();
}

QCoro::Task<> SkillsPageState::install(std::string id)
{
    if (m_busy)
        co_return;
    QPointer<SkillsPageState> self(this);
    m_busy = id;
    m_outcomes.clear();
    m_error.reset();
    const std::string agent = m_agent;
    emit changed();
    emit busyChanged();
    WorkspaceModel *model = &m_model;
    try {
        const SkillInstallReceipt receipt = co_await model->send(ops::installProductivitySkills(agent, id));
        if (!self)
            co_return;
        self->m_outcomes = receipt.outcomes;
        emit self->changed();
        std::optional<SkillInstallStatus> status = co_await model->send(ops::productivitySkillStatus(agent));
        if (!self)
            co_return;
        self->m_status = std::move(status);
    } catch (...) {
        if (!self)
            co_return;
        self->m_error = describeFailure(std::current_exception());
    }
    self->m_busy.reset();
    emit self->changed();
    emit self->busyChanged();
}

} // namespace quillmere::skills

#include "moc_SkillsPageState.cpp"
