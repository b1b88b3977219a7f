#pragma once

// The Skills page's rules without a widget: the filters and search, the
// category sections' counts, the tracking of community installs through
// tasks, the maker's section's labels and the community row's state.

#include "service/records/AgentSetupRecords.h"
#include "service/records/SkillCatalog.h"
#include "service/records/Workspace.h"

#include <QString>
#include <QUrl>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::skills {

enum class SkillFilter { all, installed, design, video, zembrosia };
inline constexpr std::array<SkillFilter, 5> kAllFilters{SkillFilter::all, SkillFilter::installed, SkillFilter::design,
                                                        SkillFilter::video, SkillFilter::zembrosia};
// "All", "Installed", "Design", "Video and motion", "Zembrosia": the pill's title.
std::string_view title(SkillFilter filter);
// Only the exact title names a filter.
std::optional<SkillFilter> filterNamed(std::string_view raw);

// "Claude Code", "Codex", "Gemini CLI", else "Your agent".
QString agentName(std::string_view agent);

// The first status entry of the skill, none without a status.
const CommunitySkillStatus::Entry *entryOf(const std::optional<CommunitySkillStatus> &found, const std::string &id);

// Case-folded containment; the query is used as typed.
bool containsFolded(std::string_view text, const QString &query);

// The community skills that the filter and the search let through.
std::vector<const CommunitySkill *> visible(const std::vector<const CommunitySkill *> &skills, SkillFilter filter,
                                            const QString &query, const std::optional<CommunitySkillStatus> &found);
// "3 skills", or "3 skills, 1 installed" once the status is known.
QString countText(const std::vector<const CommunitySkill *> &skills, const std::optional<CommunitySkillStatus> &found);
// A category's section shows under the filter when it has rows.
bool categoryShown(SkillFilter filter, std::string_view categoryTitle, bool hasRows);
bool makerSectionShown(SkillFilter filter);
// A category pill whose category holds no skill of the catalog: the page
// says so rather than stay empty.
bool categoryHasNoSkills(SkillFilter filter, const CommunityCatalog &community);

// The install title of a community skill: "Install " + title + " skill".
std::string installTitle(const CommunitySkill &skill);
// Each community skill's install task: the latest created, not deleted, task
// carrying its install title.
std::map<std::string, const WorkItem *> installTasks(const std::optional<CommunityCatalog> &community,
                                                     const Workspace *workspace);
// "a=Done,b=In progress": a change starts a rescan.
std::string runSignature(const std::map<std::string, const WorkItem *> &tasks);

// The maker's section.
std::set<std::string> presentIds(const std::optional<SkillInstallStatus> &status);
int missingCount(const std::optional<SkillCatalog> &catalog, const std::optional<SkillInstallStatus> &status);
QString batchLabel(const std::optional<SkillCatalog> &catalog, const std::optional<SkillInstallStatus> &status,
                   const std::optional<std::string> &busy);
bool batchEnabled(const std::optional<SkillCatalog> &catalog, const std::optional<SkillInstallStatus> &status,
                  const std::optional<std::string> &busy);
struct MakerRowState
{
    bool installed = false;
    QString button; // "Add" or "Adding…" when not installed
    bool enabled = false;
    friend bool operator==(const MakerRowState &, const MakerRowState &) = default;
};
MakerRowState makerRowState(const std::string &id, const std::optional<SkillInstallStatus> &status,
                            const std::optional<std::string> &busy);
struct ReceiptLine
{
    QString text;
    bool danger = false;
    friend bool operator==(const ReceiptLine &, const ReceiptLine &) = default;
};
ReceiptLine receiptLine(const SkillInstallReceipt::Outcome &outcome, const std::optional<SkillCatalog> &catalog);
QString makerSubtitle(const std::optional<SkillInstallStatus> &status);
inline constexpr std::string_view kMcpPrompt =
    "Use Quillmere MCP to list the Zembrosia productivity skills. Read the ones I select with get_productivity_skill.";

// The community row.
enum class CommunityRowState { running, failed, installed, available };
CommunityRowState communityRowState(const CommunitySkill &skill, const CommunitySkillStatus::Entry *entry,
                                    const WorkItem *task, const std::set<std::string> &started);
// The repository link's destination: only an http or https address, so that
// catalog text never hands the system a file or another scheme to open.
std::optional<QUrl> sourceLink(std::string_view source);

} // namespace quillmere::skills
