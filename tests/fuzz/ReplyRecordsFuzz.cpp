// The JSON reader and the strict record readers: the bytes are parsed once and
// decoded as each record the app reads from the workspace service's replies.
#include "pairwell/companion/core/CompanionThreadPage.h"
#include "pairwell/taskviews/TaskActivity.h"
#include "pairwell/taskviews/TaskChanges.h"
#include "pairwell/taskviews/TaskRevision.h"
#include "service/records/Agent.h"
#include "service/records/AgentOptions.h"
#include "service/records/AgentRun.h"
#include "service/records/AgentSetupRecords.h"
#include "service/records/AgentTools.h"
#include "service/records/CommentRecords.h"
#include "service/records/Comments.h"
#include "service/records/Conversation.h"
#include "service/records/ConversationDraft.h"
#include "service/records/Preview.h"
#include "service/records/ProjectFolder.h"
#include "service/records/Responses.h"
#include "service/records/RestoreResponse.h"
#include "service/records/RuntimeState.h"
#include "service/records/SettingsRecords.h"
#include "service/records/SkillCatalog.h"
#include "service/records/TaskFileRecords.h"
#include "service/records/TaskTools.h"
#include "service/records/UpdateWork.h"
#include "service/records/Workspace.h"
#include "service/records/WorkspaceSearchResults.h"
#include "tests/fuzz/FuzzSupport.h"

#include <typeinfo>

using namespace quillmere;
using namespace quillmere::fuzz;

// An image to send gets a fresh local id each time it is read.
template <> inline constexpr bool quillmere::fuzz::kComparedByEncoding<DraftImage> = true;

namespace {

template <class... Records> void decodeEach(const json::Value &value)
{
    (decodeChecked<Records>(value, typeid(Records).name()), ...);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto value = parsed(text(data, size));
    if (!value)
        return 0;
    decodeEach<Workspace, BoardResponse, ItemResponse, EmptyResponse, ValueResponse, ConversationPage,
               ConversationComments, PathResponse, ProjectFolder, RestoreResponse, UpdateWork, ConversationDraft,
               CommentsResponse,
               CommentCheck, CommentImage, DraftImage, TaskFileList, TaskFileAttached, TaskFileContents, Preview,
               AgentSettings, Connection, RuntimeState, AgentOptions, ConversationAgentOptions, AgentEffortOptions,
               std::vector<SetupField>, ProjectSetup, SkillInstallStatus, SkillInstallReceipt, WorkspaceSearchResults,
               AgentRun, TaskAgentRecovery, AgentUsageReport, ModelCatalog, DailyBackupStatus, pairwell::TaskHistoryPage, pairwell::TaskActivityPage,
               pairwell::TaskChangesRecord, pairwell::CompanionTaskThreadPage, ConnectionState, VerifiedQuote,
               TaskFindResults, TaskSource, RecoveryPreview, DraftedText, SkillCatalog, CommunityCatalog,
               CommunitySkillStatus, CommunityInstallPlan, AgentDraft, agent_actions::Catalog, council::Options,
               council::Review, council::Run, council::Status, codex_goal::Response>(*value);
    return 0;
}
