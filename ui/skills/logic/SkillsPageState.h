#pragma once

// The Skills page's state and its service work: the load of both catalogs
// and the agent's statuses, the community status rescans that follow the
// install tasks, and the installs of the maker's skills.

#include "service/records/SkillCatalog.h"
#include "ui/skills/logic/SkillsPageRules.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::skills {

inline constexpr std::array<std::string_view, 3> kAgents{"claude-code", "codex", "gemini"};

class SkillsPageState : public QObject
{
    Q_OBJECT

public:
    // Starts the first load at once: the page is created each time it shows.
    explicit SkillsPageState(WorkspaceModel &model, QObject *parent = nullptr);
    ~SkillsPageState() override;

    WorkspaceModel &model() const { return m_model; }
    const std::string &agent() const { return m_agent; }
    SkillFilter filter() const { return m_filter; }
    const QString &query() const { return m_query; }
    const std::optional<CommunityCatalog> &community() const { return m_community; }
    const std::optional<CommunitySkillStatus> &found() const { return m_found; }
    const std::optional<SkillCatalog> &catalog() const { return m_catalog; }
    const std::optional<SkillInstallStatus> &status() const { return m_status; }
    const std::vector<SkillInstallReceipt::Outcome> &outcomes() const { return m_outcomes; }
    const std::optional<std::string> &busy() const { return m_busy; }
    const std::optional<std::string> &error() const { return m_error; }
    bool copied() const { return m_copied; }
    const std::optional<CommunitySkill> &installing() const { return m_installing; }
    const std::set<std::string> &started() const { return m_started; }

    // Derived from the state and the model's snapshot.
    QString agentName() const { return skills::agentName(m_agent); }
    std::map<std::string, const WorkItem *> installTasks() const;
    std::string runSignature() const { return skills::runSignature(installTasks()); }
    const CommunitySkillStatus::Entry *entry(const CommunitySkill &skill) const { return entryOf(m_found, skill.id); }

    // A new agent cancels the running load and starts another; refused while
    // a maker's install runs.
    void setAgent(const std::string &agent);
    void setFilter(SkillFilter filter);
    void setQuery(const QString &query);
    void setCopied();
    // The community skill whose install sheet shows; none closes it.
    void setInstalling(std::optional<CommunitySkill> skill);
    // The install sheet handed the skill's install to an agent.
    void installStarted(const std::string &skillId);

    QCoro::Task<> load();
    QCoro::Task<> rescan();
    // A maker's skill by id, or "all"; nothing while another runs.
    QCoro::Task<> install(std::string id);

signals:
    void changed();
    void busyChanged();

private:
    void snapshotChanged();

    WorkspaceModel &m_model;
    std::string m_agent = "claude-code";
    SkillFilter m_filter = SkillFilter::all;
    QString m_query;
    std::optional<CommunityCatalog> m_community;
    std::optional<CommunitySkillStatus> m_found;
    std::optional<SkillCatalog> m_catalog;
    std::optional<SkillInstallStatus> m_status;
    std::vector<SkillInstallReceipt::Outcome> m_outcomes;
    std::optional<std::string> m_busy;
    std::optional<std::string> m_error;
    bool m_copied = false;
    std::optional<CommunitySkill> m_installing;
    std::set<std::string> m_started;

    // A load applies its results only while it is still the latest: a new
    // agent or the page going away moves this on.
    std::uint64_t m_loadGeneration = 0;
    std::string m_signature;
};

} // namespace quillmere::skills
