#include "ui/settings/logic/AgentSkillState.h"

#include "model/WorkspaceModel.h"
#include "platform/apps/FileRevealer.h"
#include "service/ServiceFailure.h"
#include "service/records/AgentSetupRecords.h"

#include <QDir>
#include <QPointer>

#include <algorithm>

namespace quillmere::settings {

std::string pathLabel(const SkillRow &row)
{
    if (row.id == "claude-code")
        return row.path;
    return row.path + " \u00B7 shared with " + (row.id == "codex" ? "Gemini CLI" : "Codex");
}

QString revealPath(const std::vector<SkillRow> &rows, const QString &home)
{
    const auto present = std::find_if(rows.begin(), rows.end(), [](const SkillRow &row) { return row.present; });
    if (present == rows.end())
        return QDir(home).filePath(QStringLiteral(".claude/skills"));
    QString path = QString::fromStdString(present->path);
    // Only a leading "~" names the home folder; one inside a folder's name
    // is part of that name.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path.replace(0, 1, home);
    return path;
}

AgentSkillState::AgentSkillState(WorkspaceModel &model, platform::FileRevealer *revealer, QObject *parent)
    : SectionState(parent), m_model(model), m_revealer(revealer)
{
}

QCoro::Task<> AgentSkillState::refresh()
{
    QPointer<AgentSkillState> self(this);
    WorkspaceModel *model = &m_model;
    std::vector<SkillRow> rows;
    for (const SkillAgent &agent : kSkillAgents) {
        std::optional<SkillInstallStatus> status;
        try {
            status = co_await model->send(ops::productivitySkillStatus(std::string(agent.id)));
        } catch (...) {
            status.reset();
        }
        if (!self)
            co_return;
        if (!status)
            continue;
        const auto entry = std::find_if(status->present.begin(), status->present.end(),
                                        [](const SkillInstallStatus::Entry &e) { return e.id == kSkillId; });
        rows.push_back(SkillRow{.id = std::string(agent.id),
                                .title = std::string(agent.title),
                                .brand = agent.brand,
                                .present = entry != status->present.end() && entry->present,
                                .path = status->pathLabel + "/" + std::string(kSkillId)});
    }
    self->assign(self->m_rows, std::move(rows));
}

QCoro::Task<> AgentSkillState::install(std::string agentId)
{
    if (m_busy)
        co_return;
    QPointer<AgentSkillState> self(this);
    setBusy(agentId);
    if (m_failures.erase(agentId) > 0)
        emit changed();
    std::optional<std::string> failure;
    try {
        const SkillInstallReceipt receipt =
            co_await m_model.send(ops::installProductivitySkills(agentId, std::string(kSkillId)));
        const auto failed = std::find_if(receipt.outcomes.begin(), receipt.outcomes.end(),
                                         [](const SkillInstallReceipt::Outcome &o) { return o.status == "failed"; });
        // An empty message would leave the failure with no visible line.
        if (failed != receipt.outcomes.end())
            failure = failed->message && !failed->message->empty() ? *failed->message : std::string(kInstallFailed);
    } catch (...) {
        failure = describeFailure(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        self->m_failures[agentId] = *failure;
        emit self->changed();
    } else {
        self->assign(self->m_installedThisSession, true);
    }
    co_await self->refresh();
    if (self)
        self->setBusy(std::nullopt);
}

void AgentSkillState::setBusy(const std::optional<std::string> &agentId)
{
    if (m_busy == agentId)
        return;
    // emplace and reset rather than moving an optional string in: GCC 12 warns
    // falsely about the move inside the coroutine frame at -O2.
    if (agentId)
        m_busy.emplace(*agentId);
    else
        m_busy.reset();
    emit changed();
}

void AgentSkillState::showInFiles()
{
    if (m_revealer)
        m_revealer->reveal(revealPath(m_rows, QDir::homePath()));
}

} // namespace quillmere::settings

#include "moc_AgentSkillState.cpp"
