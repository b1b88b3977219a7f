#pragma once

#include "pairwell/companion/phone/PhoneSnapshot.h"
#include "pairwell/json/Fields.h"
#include "service/records/Workspace.h"

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::companion {

// The reply of "native_phone_snapshot": the whole workspace and the records
// the phone shows, already in the phone's shapes.
struct TicketSnapshot
{
    Workspace workspace;
    pairwell::PhoneAgent defaultAgent = pairwell::PhoneAgent::claude;
    std::vector<pairwell::PhoneAgent> availableAgents;
    bool agentConnectionReady = false;
    std::vector<pairwell::AgentModelChoice> agentModels;
    std::map<std::string, std::vector<pairwell::PhoneComment>> commentsByTask;
    // Absent or null in the reply: none.
    std::map<std::string, std::vector<pairwell::TaskFile>> filesByTask;
    std::map<std::string, pairwell::TaskHistoryPage> historyByTask;
    std::map<std::string, pairwell::TaskActivityPage> activityByTask;
};

constexpr auto fieldsOf(json::Tag<TicketSnapshot>)
{
    using json::field;
    using T = TicketSnapshot;
    return std::tuple{field("workspace", &T::workspace),
                      field("defaultAgent", &T::defaultAgent),
                      field("availableAgents", &T::availableAgents),
                      field("agentConnectionReady", &T::agentConnectionReady),
                      field("agentModels", &T::agentModels),
                      field("commentsByTask", &T::commentsByTask),
                      field("filesByTask", &T::filesByTask, json::orEmpty),
                      field("historyByTask", &T::historyByTask),
                      field("activityByTask", &T::activityByTask)};
}

// What the projection reads besides the reply.
struct ProjectionSwitches
{
    bool pairedMessages = false;
    bool pairedQuestions = false;
    bool pairedThreads = false;
    bool pairedPermissions = false;
    bool pairedCouncil = false;
    bool pairedStops = false;
    bool videoFiles = false;
};

// The phone's view of one run, or none without a usable update time.
std::optional<pairwell::PhoneRunSummary> runSummary(const AgentRun &run, bool canStop, bool pairedStops);

// The snapshot published to the phone. Cannot fail: tasks of an unknown
// status or priority are left out, dates that do not read are absent.
pairwell::PhoneSnapshot projection(const TicketSnapshot &ticket, const pairwell::Uuid &workspaceID,
                                   const ProjectionSwitches &switches, const std::string &computerName,
                                   pairwell::Timestamp now);

// A service date as the phone's timestamp; none when it does not read.
std::optional<pairwell::Timestamp> serviceDate(const std::optional<std::string> &text);

} // namespace quillmere::companion
