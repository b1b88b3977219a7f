#pragma once

// The whole workspace as the phone sees it, published by the computer at every
// sync pass, with the capability flags that announce what the computer serves.

#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/companion/phone/PhoneRecords.h"
#include "pairwell/companion/phone/PhoneRunSummary.h"
#include "pairwell/companion/phone/PhoneTask.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"
#include "pairwell/taskviews/TaskActivity.h"
#include "pairwell/taskviews/TaskFile.h"
#include "pairwell/taskviews/TaskRevision.h"
#include "pairwell/taskviews/Timestamp.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pairwell {

struct PhoneSnapshot
{
    template <class T> using ByTask = std::map<std::string, T>;

    // What the computer builds a snapshot from. Flags off are stored as absent, so a
    // snapshot the computer builds never holds a false flag.
    struct Input
    {
        Uuid workspaceID;
        std::int64_t revision = 0;
        Timestamp updatedAt;
        std::vector<PhoneProject> projects;
        std::vector<PhoneTask> tasks;
        std::optional<PhoneAgent> defaultAgent;
        std::optional<ByTask<std::vector<PhoneComment>>> commentsByTask;
        bool supportsNoteEditing = false;
        bool supportsFieldEditing = false;
        bool includesCardMetadata = false;
        std::optional<std::vector<PhoneAgent>> availableAgents;
        std::optional<std::vector<AgentModelChoice>> agentModels;
        bool supportsDispatchComments = false;
        std::optional<std::vector<PhoneTrashedTask>> trashedTasks;
        std::optional<std::string> captureProjectID;
        std::optional<std::string> hostName;
        bool supportsTaskOverrides = false;
        bool supportsBulkArchive = false;
        bool supportsTaskReordering = false;
        bool supportsTaskOrganization = false;
        bool supportsTaskPlans = false;
        bool supportsTaskTypes = false;
        std::optional<ByTask<TaskHistoryPage>> historyByTask;
        std::optional<ByTask<TaskActivityPage>> activityByTask;
        bool supportsCommentActivity = false;
        bool includesCompletionDates = false;
        std::optional<bool> agentConnectionReady;
        bool includesTaskUpdateDates = false;
        std::optional<ByTask<std::vector<TaskFile>>> filesByTask;
        bool supportsRevisionWithdrawal = false;
        bool includesRunSummaries = false;
        bool supportsPairedMessages = false;
        bool supportsVideoFiles = false;
        bool supportsPairedQuestions = false;
        bool supportsPairedThreads = false;
        bool supportsPairedPermissions = false;
        bool supportsPairedCouncil = false;
        bool supportsPairedStops = false;
        bool keepsProviderActivityOnHost = false;
        bool supportsTaskChanges = false;
    };

    // The part of a snapshot whose change alone makes a snapshot of an
    // unchanged revision worth storing again.
    struct RefreshState
    {
        PhoneAgentChoices agents;
        std::optional<bool> agentConnectionReady;
        std::optional<std::string> captureProjectID;
        std::optional<std::string> hostName;
        ByTask<PhoneRunSummary> runs;
        int projectionVersion = 0;
        bool pairedMessages = false;
        bool pairedStops = false;
        bool pairedQuestions = false;
        bool pairedPermissions = false;
        bool pairedCouncil = false;
        bool pairedThreads = false;
        bool videoFiles = false;

        friend bool operator==(const RefreshState &, const RefreshState &) = default;
    };

    std::int64_t version = 1; // readers accept only 1
    Uuid workspaceID;
    std::int64_t revision = 0;
    Timestamp updatedAt;
    std::vector<PhoneProject> projects;
    std::vector<PhoneTask> tasks;
    std::optional<PhoneAgent> defaultAgent; // never Gemini when the computer builds it
    std::optional<std::vector<PhoneAgent>> availableAgents;
    std::optional<std::vector<AgentModelChoice>> agentModels;
    std::optional<PhoneAgentChoices> agentChoices; // the same settings unfiltered
    std::optional<bool> agentConnectionReady;
    std::optional<ByTask<std::vector<PhoneComment>>> commentsByTask;
    std::optional<ByTask<std::vector<TaskFile>>> filesByTask;
    std::optional<std::vector<PhoneTrashedTask>> trashedTasks;
    std::optional<std::string> captureProjectID;
    std::optional<std::string> hostName;
    // Capability flags as stored: absent, false or true. Only true turns one on.
    std::optional<bool> noteEditing;
    std::optional<bool> fieldEditing;
    std::optional<bool> cardMetadata;
    std::optional<bool> dispatchComments;
    std::optional<bool> taskOverrides;
    std::optional<bool> bulkArchive;
    std::optional<bool> taskReordering;
    std::optional<bool> taskOrganization;
    std::optional<bool> taskPlans;
    std::optional<bool> taskTypes;
    std::optional<bool> commentActivity;
    std::optional<bool> completionDates;
    std::optional<bool> taskUpdateDates;
    std::optional<bool> revisionWithdrawal;
    std::optional<bool> runSummaries;
    std::optional<bool> pairedMessages;
    std::optional<bool> pairedStops;
    std::optional<bool> pairedQuestions;
    std::optional<bool> pairedPermissions;
    std::optional<bool> pairedCouncil;
    std::optional<bool> pairedThreads;
    std::optional<bool> videoFiles;
    std::optional<bool> taskChanges;
    std::optional<bool> keepsProviderActivityOnHost;
    std::optional<ByTask<TaskHistoryPage>> historyByTask;
    std::optional<ByTask<TaskActivityPage>> activityByTask;

    // Version 1; Gemini left out of the default agent, the agent list and the
    // model list, but kept in `agentChoices`.
    static PhoneSnapshot make(Input input);

    bool supportsNoteEditing() const { return on(noteEditing); }
    bool supportsFieldEditing() const { return on(fieldEditing); }
    bool includesCardMetadata() const { return on(cardMetadata); }
    bool supportsDispatchComments() const { return on(dispatchComments); }
    bool supportsTaskOverrides() const { return on(taskOverrides); }
    bool supportsBulkArchive() const { return on(bulkArchive); }
    bool supportsTaskReordering() const { return on(taskReordering); }
    bool supportsTaskOrganization() const { return on(taskOrganization); }
    bool supportsTaskPlans() const { return on(taskPlans); }
    bool supportsTaskTypes() const { return on(taskTypes); }
    bool supportsCommentActivity() const { return on(commentActivity); }
    bool supportsRevisionWithdrawal() const { return on(revisionWithdrawal); }
    bool includesRunSummaries() const { return on(runSummaries); }
    bool supportsPairedMessages() const { return on(pairedMessages); }
    bool supportsPairedStops() const { return on(pairedStops); }
    bool supportsPairedQuestions() const { return on(pairedQuestions); }
    bool supportsPairedPermissions() const { return on(pairedPermissions); }
    bool supportsPairedCouncil() const { return on(pairedCouncil); }
    bool supportsPairedThreads() const { return on(pairedThreads); }
    bool supportsVideoFiles() const { return on(videoFiles); }
    bool supportsTaskChanges() const { return on(taskChanges); }

    // The agent settings: `agentChoices` when present, else the three older fields.
    PhoneAgentChoices agents() const;
    bool canUseAgents() const { return on(agentConnectionReady); }
    // Empty unless run summaries are included; a later task of one id wins.
    ByTask<PhoneRunSummary> runsByTask() const;
    // 0 to 26: grows with the newest capability the snapshot carries.
    int projectionVersion() const;
    RefreshState refreshState() const;

    friend bool operator==(const PhoneSnapshot &, const PhoneSnapshot &) = default;

private:
    static bool on(const std::optional<bool> &flag) { return flag.value_or(false); }
};

// Snapshots are written with "/" unescaped.
inline constexpr json::WriteOptions kPhoneSnapshotWriteOptions{.escapeSlashes = false};

// Reads any integer as the version; the transport refuses one other than 1.
constexpr auto fieldsOf(json::Tag<PhoneSnapshot>)
{
    using json::field;
    using T = PhoneSnapshot;
    return std::tuple{field("version", &T::version),
                      field("workspaceID", &T::workspaceID),
                      field("revision", &T::revision),
                      field("updatedAt", &T::updatedAt),
                      field("projects", &T::projects),
                      field("tasks", &T::tasks),
                      field("defaultAgent", &T::defaultAgent),
                      field("availableAgents", &T::availableAgents),
                      field("agentModels", &T::agentModels),
                      field("agentChoices", &T::agentChoices),
                      field("agentConnectionReady", &T::agentConnectionReady),
                      field("commentsByTask", &T::commentsByTask),
                      field("filesByTask", &T::filesByTask),
                      field("trashedTasks", &T::trashedTasks),
                      field("captureProjectID", &T::captureProjectID),
                      field("macName", &T::hostName),
                      field("noteEditing", &T::noteEditing),
                      field("fieldEditing", &T::fieldEditing),
                      field("cardMetadata", &T::cardMetadata),
                      field("dispatchComments", &T::dispatchComments),
                      field("taskOverrides", &T::taskOverrides),
                      field("bulkArchive", &T::bulkArchive),
                      field("taskReordering", &T::taskReordering),
                      field("taskOrganization", &T::taskOrganization),
                      field("taskPlans", &T::taskPlans),
                      field("taskTypes", &T::taskTypes),
                      field("commentActivity", &T::commentActivity),
                      field("completionDates", &T::completionDates),
                      field("taskUpdateDates", &T::taskUpdateDates),
                      field("revisionWithdrawal", &T::revisionWithdrawal),
                      field("runSummaries", &T::runSummaries),
                      field("pairedMessages", &T::pairedMessages),
                      field("pairedStops", &T::pairedStops),
                      field("pairedQuestions", &T::pairedQuestions),
                      field("pairedPermissions", &T::pairedPermissions),
                      field("pairedCouncil", &T::pairedCouncil),
                      field("pairedThreads", &T::pairedThreads),
                      field("videoFiles", &T::videoFiles),
                      field("taskChanges", &T::taskChanges),
                      field("keepsProviderActivityOnMac", &T::keepsProviderActivityOnHost),
                      field("historyByTask", &T::historyByTask),
                      field("activityByTask", &T::activityByTask)};
}
json::Value encode(const PhoneSnapshot &snapshot);

} // namespace pairwell
