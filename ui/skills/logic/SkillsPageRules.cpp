#include "ui/skills/logic/SkillsPageRules.h"

#include "service/records/Agent.h"

namespace quillmere::skills {

namespace {

} // namespace

std::string_view title(SkillFilter filter)
{
    switch (filter) {
    case SkillFilter::all:
        return "All";
    case SkillFilter::installed:
        return "Installed";
    case SkillFilter::design:
        return "Design";
    case SkillFilter::video:
        return "Video and motion";
    case SkillFilter::zembrosia:
        return "Zembrosia";
    }
    return {};
}

std::optional<SkillFilter> filterNamed(std::string_view raw)
{
    for (const SkillFilter filter : kAllFilters)
        if (title(filter) == raw)
            return filter;
    return std::nullopt;
}

QString agentName(std::string_view agent)
{
    if (agent == "claude-code")
        return QStringLiteral("Claude Code");
    if (agent == "codex")
        return QStringLiteral("Codex");
    if (agent == "gemini")
        return QStringLiteral("Gemini CLI");
    return QStringLiteral("Your agent");
}

const CommunitySkillStatus::Entry *entryOf(const std::optional<CommunitySkillStatus> &found, const std::string &id)
{
    if (!found)
        return nullptr;
    for (const auto &entry : found->skills)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

bool containsFolded(std::string_view text, const QString &query)
{
    return QString::fromUtf8(text).toCaseFolded().contains(query.toCaseFolded());
}

std::vector<const CommunitySkill *> visible(const std::vector<const CommunitySkill *> &skills, SkillFilter filter,
                                            const QString &query, const std::optional<CommunitySkillStatus> &found)
{
    std::vector<const CommunitySkill *> out;
    for (const CommunitySkill *skill : skills) {
        if (filter == SkillFilter::installed) {
            const auto *entry = entryOf(found, skill->id);
            if (!entry || !entry->installed)
                continue;
        }
        if (!query.isEmpty() && !containsFolded(skill->title, query) && !containsFolded(skill->maker, query)
            && !containsFolded(skill->repository, query) && !containsFolded(skill->description, query))
            continue;
        out.push_back(skill);
    }
    return out;
}

QString countText(const std::vector<const CommunitySkill *> &skills, const std::optional<CommunitySkillStatus> &found)
{
    const QString n = QString::number(skills.size()) + QStringLiteral(" skills");
    if (!found)
        return n;
    int installed = 0;
    for (const CommunitySkill *skill : skills)
        if (const auto *entry = entryOf(found, skill->id); entry && entry->installed)
            ++installed;
    return n + QStringLiteral(", ") + QString::number(installed) + QStringLiteral(" installed");
}

bool categoryShown(SkillFilter filter, std::string_view categoryTitle, bool hasRows)
{
    return hasRows
           && (filter == SkillFilter::all || filter == SkillFilter::installed || title(filter) == categoryTitle);
}

bool makerSectionShown(SkillFilter filter)
{
    return filter == SkillFilter::all || filter == SkillFilter::installed || filter == SkillFilter::zembrosia;
}

bool categoryHasNoSkills(SkillFilter filter, const CommunityCatalog &community)
{
    if (filter == SkillFilter::all || filter == SkillFilter::installed || makerSectionShown(filter))
        return false;
    for (const auto &category : community.categories)
        if (category.title == title(filter))
            for (const auto &skill : community.skills)
                if (skill.category == category.id)
                    return false;
    return true;
}

std::string installTitle(const CommunitySkill &skill)
{
    return "Install " + skill.title + " skill";
}

std::map<std::string, const WorkItem *> installTasks(const std::optional<CommunityCatalog> &community,
                                                     const Workspace *workspace)
{
    std::map<std::string, const WorkItem *> tasks;
    if (!community)
        return tasks;
    for (const auto &skill : community->skills) {
        const std::string wanted = installTitle(skill);
        const WorkItem *latest = nullptr;
        if (workspace)
            for (const auto &task : workspace->tasks)
                if (!task.deleted && task.title == wanted && (!latest || task.createdAt > latest->createdAt))
                    latest = &task;
        if (latest)
            tasks[skill.id] = latest;
        else
            tasks.erase(skill.id);
    }
    return tasks;
}

std::string runSignature(const std::map<std::string, const WorkItem *> &tasks)
{
    std::string signature;
    for (const auto &[id, task] : tasks) {
        if (!signature.empty())
            signature += ',';
        signature += id + "=" + std::string(json::textOf(task->status));
    }
    return signature;
}

std::set<std::string> presentIds(const std::optional<SkillInstallStatus> &status)
{
    std::set<std::string> ids;
    if (status)
        for (const auto &entry : status->present)
            if (entry.present)
                ids.insert(entry.id);
    return ids;
}

int missingCount(const std::optional<SkillCatalog> &catalog, const std::optional<SkillInstallStatus> &status)
{
    if (!catalog)
        return 0;
    const auto present = presentIds(status);
    int missing = 0;
    for (const auto &skill : catalog->skills)
        if (!present.count(skill.id))
            ++missing;
    return missing;
}

QString batchLabel(const std::optional<SkillCatalog> &catalog, const std::optional<SkillInstallStatus> &status,
                   const std::optional<std::string> &busy)
{
    const int missing = missingCount(catalog, status);
    if (busy == "all")
        return QStringLiteral("Adding…");
    if (status && missing == 0)
        return QStringLiteral("All added");
    if (missing > 0 && catalog && missing < int(catalog->skills.size()))
        return QStringLiteral("Add %1 missing").arg(missing);
    return QStringLiteral("Add all");
}

bool batchEnabled(const std::optional<SkillCatalog> &catalog, const std::optional<SkillInstallStatus> &status,
                  const std::optional<std::string> &busy)
{
    return status && missingCount(catalog, status) > 0 && !busy;
}

MakerRowState makerRowState(const std::string &id, const std::optional<SkillInstallStatus> &status,
                            const std::optional<std::string> &busy)
{
    if (presentIds(status).count(id))
        return {.installed = true, .button = {}, .enabled = false};
    if (busy == id)
        return {.installed = false, .button = QStringLiteral("Adding…"), .enabled = false};
    return {.installed = false, .button = QStringLiteral("Add"), .enabled = !busy && status.has_value()};
}

ReceiptLine receiptLine(const SkillInstallReceipt::Outcome &outcome, const std::optional<SkillCatalog> &catalog)
{
    QString name = QString::fromUtf8(outcome.id);
    if (catalog)
        for (const auto &skill : catalog->skills)
            if (skill.id == outcome.id) {
                name = QString::fromUtf8(skill.title);
                break;
            }
    QString label;
    if (outcome.status == "installed")
        label = QStringLiteral("Added");
    else if (outcome.status == "preserved")
        label = QStringLiteral("Existing folder kept");
    else
        label = outcome.message ? QString::fromUtf8(*outcome.message) : QStringLiteral("Could not install");
    return {.text = name + QStringLiteral(" · ") + label, .danger = outcome.status == "failed"};
}

QString makerSubtitle(const std::optional<SkillInstallStatus> &status)
{
    // They ship with the app and its service: there is no repository to name.
    QString text = QStringLiteral("Our own skills. Quillmere adds these from the copies it comes with");
    if (status)
        text += QStringLiteral(" to ") + QString::fromUtf8(status->pathLabel);
    return text + QLatin1Char('.');
}

CommunityRowState communityRowState(const CommunitySkill &skill, const CommunitySkillStatus::Entry *entry,
                                    const WorkItem *task, const std::set<std::string> &started)
{
    const bool running = task && (task->status == WorkStatus::sent || task->status == WorkStatus::working);
    if (running)
        return CommunityRowState::running;
    if (entry && !entry->installed && started.count(skill.id) && task)
        return CommunityRowState::failed;
    if (entry && entry->installed)
        return CommunityRowState::installed;
    return CommunityRowState::available;
}

std::optional<QUrl> sourceLink(std::string_view source)
{
    const QUrl url(QString::fromUtf8(source), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
        return std::nullopt;
    return url;
}

} // namespace quillmere::skills
