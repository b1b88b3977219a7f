#pragma once

// What the phone asks the computer to do to the workspace: one request document per
// action, answered by a PhoneReceipt.

#include "pairwell/companion/PhoneAgent.h"
#include "pairwell/companion/phone/PhoneTaskFieldEdit.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"
#include "pairwell/taskviews/IssueType.h"
#include "pairwell/taskviews/PhoneTaskStatus.h"
#include "pairwell/taskviews/TaskFile.h"
#include "pairwell/taskviews/Timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pairwell {

struct PhoneRequest
{
    enum class TaskDestination { archive, trash, active };

    // Each action lists its parameters once, as (wire key, member), for both
    // coding directions; optional members are the optional parameters.
#define QUILLMERE_ACTION(Type, wire, changes)                                                                          \
    static constexpr std::string_view wireName = wire;                                                                 \
    static constexpr bool changesTask = changes;                                                                       \
    friend bool operator==(const Type &, const Type &) = default;

    struct LoadActivity
    {
        std::string taskID;
        std::optional<std::int64_t> beforeSequence;
        QUILLMERE_ACTION(LoadActivity, "loadActivity", false)
        static void fields(auto &self, auto &&f) { f("taskID", self.taskID), f("beforeSequence", self.beforeSequence); }
    };
    struct LoadCommentActivity
    {
        std::string taskID;
        std::string commentID;
        std::optional<std::int64_t> beforeSequence;
        QUILLMERE_ACTION(LoadCommentActivity, "loadCommentActivity", false)
        static void fields(auto &self, auto &&f)
        {
            f("taskID", self.taskID), f("commentID", self.commentID), f("beforeSequence", self.beforeSequence);
        }
    };
    struct LoadHistory
    {
        std::string taskID;
        std::optional<std::int64_t> beforeVersion;
        QUILLMERE_ACTION(LoadHistory, "loadHistory", false)
        static void fields(auto &self, auto &&f) { f("taskID", self.taskID), f("beforeVersion", self.beforeVersion); }
    };
    struct RestoreRevision
    {
        std::string taskID;
        std::string historyID;
        std::int64_t revision = 0;
        QUILLMERE_ACTION(RestoreRevision, "restoreRevision", true)
        static void fields(auto &self, auto &&f)
        {
            f("taskID", self.taskID), f("historyID", self.historyID), f("revision", self.revision);
        }
    };
    struct CreateProject
    {
        std::string name;
        QUILLMERE_ACTION(CreateProject, "createProject", false)
        static void fields(auto &self, auto &&f) { f("name", self.name); }
    };
    struct SavePlan
    {
        std::string taskID;
        std::string expectedMarkdown;
        std::string markdown;
        QUILLMERE_ACTION(SavePlan, "savePlan", true)
        static void fields(auto &self, auto &&f)
        {
            f("taskID", self.taskID), f("expectedMarkdown", self.expectedMarkdown), f("markdown", self.markdown);
        }
    };
    struct AttachFile
    {
        std::string taskID;
        TaskFilePayload file;
        QUILLMERE_ACTION(AttachFile, "attachFile", false)
        static void fields(auto &self, auto &&f) { f("taskID", self.taskID), f("file", self.file); }
    };
    struct OrganizeTask
    {
        std::string taskID;
        TaskDestination destination = TaskDestination::active;
        QUILLMERE_ACTION(OrganizeTask, "organizeTask", true)
        static void fields(auto &self, auto &&f) { f("taskID", self.taskID), f("destination", self.destination); }
    };
    struct Create
    {
        std::string projectID;
        std::string title;
        std::string notes;
        PhoneTaskPriority priority = PhoneTaskPriority::none;
        bool sendToAgent = false;
        std::optional<std::string> definitionOfDone;
        std::optional<PhoneAgent> agent;
        std::optional<std::string> model;
        std::optional<std::string> dispatchComment;
        std::optional<std::string> newProjectName;
        std::optional<std::string> planMarkdown;
        std::optional<IssueType> issueType;
        QUILLMERE_ACTION(Create, "create", false)
        static void fields(auto &self, auto &&f)
        {
            f("projectID", self.projectID), f("title", self.title), f("notes", self.notes),
                f("priority", self.priority), f("sendToAgent", self.sendToAgent),
                f("definitionOfDone", self.definitionOfDone), f("agent", self.agent), f("model", self.model),
                f("dispatchComment", self.dispatchComment), f("newProjectName", self.newProjectName),
                f("planMarkdown", self.planMarkdown), f("issueType", self.issueType);
        }
    };
    struct Send
    {
        std::string taskID;
        std::int64_t revision = 0;
        std::optional<PhoneAgent> agent;
        QUILLMERE_ACTION(Send, "send", true)
        static void fields(auto &self, auto &&f)
        {
            f("taskID", self.taskID), f("revision", self.revision), f("agent", self.agent);
        }
    };
    struct Complete
    {
        std::string taskID;
        std::int64_t revision = 0;
        QUILLMERE_ACTION(Complete, "complete", true)
        static void fields(auto &self, auto &&f) { f("taskID", self.taskID), f("revision", self.revision); }
    };
    struct Comment
    {
        std::string taskID;
        std::string text;
        QUILLMERE_ACTION(Comment, "comment", false)
        static void fields(auto &self, auto &&f) { f("taskID", self.taskID), f("text", self.text); }
    };
    struct WithdrawComment
    {
        std::string taskID;
        std::string commentID;
        QUILLMERE_ACTION(WithdrawComment, "withdrawComment", false)
        static void fields(auto &self, auto &&f) { f("taskID", self.taskID), f("commentID", self.commentID); }
    };
    struct EditNotes
    {
        std::string taskID;
        std::int64_t revision = 0;
        std::string notes;
        QUILLMERE_ACTION(EditNotes, "editNotes", true)
        static void fields(auto &self, auto &&f)
        {
            f("taskID", self.taskID), f("revision", self.revision), f("notes", self.notes);
        }
    };
    struct EditField
    {
        std::string taskID;
        std::int64_t revision = 0;
        PhoneTaskFieldEdit edit;
        QUILLMERE_ACTION(EditField, "editField", true)
        static void fields(auto &self, auto &&f)
        {
            f("taskID", self.taskID), f("revision", self.revision), f("edit", self.edit);
        }
    };
    struct SetField
    {
        std::string taskID;
        std::optional<std::string> expected;
        PhoneTaskFieldEdit edit;
        QUILLMERE_ACTION(SetField, "setField", true)
        static void fields(auto &self, auto &&f)
        {
            f("taskID", self.taskID), f("expected", self.expected), f("edit", self.edit);
        }
    };
    struct ForceComplete
    {
        std::string taskID;
        QUILLMERE_ACTION(ForceComplete, "forceComplete", true)
        static void fields(auto &self, auto &&f) { f("taskID", self.taskID); }
    };
    struct RemoveArchived
    {
        std::string taskID;
        std::int64_t revision = 0;
        bool permanently = false;
        QUILLMERE_ACTION(RemoveArchived, "removeArchived", true)
        static void fields(auto &self, auto &&f)
        {
            f("taskID", self.taskID), f("revision", self.revision), f("permanently", self.permanently);
        }
    };
    struct RestoreTrashed
    {
        std::string taskID;
        std::int64_t revision = 0;
        QUILLMERE_ACTION(RestoreTrashed, "restoreTrashed", true)
        static void fields(auto &self, auto &&f) { f("taskID", self.taskID), f("revision", self.revision); }
    };
    struct EmptyTrash
    {
        std::int64_t revision = 0;
        QUILLMERE_ACTION(EmptyTrash, "emptyTrash", false)
        static void fields(auto &self, auto &&f) { f("revision", self.revision); }
    };
    struct ManageArchive
    {
        std::vector<std::string> taskIDs;
        std::int64_t revision = 0;
        bool permanently = false;
        QUILLMERE_ACTION(ManageArchive, "manageArchive", false)
        static void fields(auto &self, auto &&f)
        {
            f("taskIDs", self.taskIDs), f("revision", self.revision), f("permanently", self.permanently);
        }
    };
    struct ReorderTask
    {
        std::string taskID;
        std::string projectID;
        PhoneTaskStatus status = PhoneTaskStatus::todo;
        std::string anchorID;
        bool before = false;
        QUILLMERE_ACTION(ReorderTask, "reorderTask", false)
        static void fields(auto &self, auto &&f)
        {
            f("taskID", self.taskID), f("projectID", self.projectID), f("status", self.status),
                f("anchorID", self.anchorID), f("before", self.before);
        }
    };
    struct LoadChanges
    {
        std::string taskID;
        QUILLMERE_ACTION(LoadChanges, "loadChanges", false)
        static void fields(auto &self, auto &&f) { f("taskID", self.taskID); }
    };
    struct HandOff
    {
        std::string taskID;
        PhoneAgent agent = PhoneAgent::claude;
        std::optional<std::string> model;
        std::optional<std::string> note;
        QUILLMERE_ACTION(HandOff, "handOff", true)
        static void fields(auto &self, auto &&f)
        {
            f("taskID", self.taskID), f("agent", self.agent), f("model", self.model), f("note", self.note);
        }
    };
#undef QUILLMERE_ACTION

    // The 24 actions in their case order.
    using Action = std::variant<LoadActivity, LoadCommentActivity, LoadHistory, RestoreRevision, CreateProject,
                                SavePlan, AttachFile, OrganizeTask, Create, Send, Complete, Comment, WithdrawComment,
                                EditNotes, EditField, SetField, ForceComplete, RemoveArchived, RestoreTrashed,
                                EmptyTrash, ManageArchive, ReorderTask, LoadChanges, HandOff>;

    Uuid id;
    Uuid workspaceID;
    Timestamp createdAt;
    Action action;

    // A request with a new random id.
    static PhoneRequest make(Uuid workspaceID, Action action, Timestamp createdAt);

    // The action's `taskID`; none for actions that name no single task.
    std::optional<std::string> taskID() const;
    bool changesTask() const;
    // For a comment: the request id in lower case, under which the computer files it.
    std::optional<std::string> revisionID() const;
    // For a withdrawal: the comment it withdraws.
    std::optional<std::string> withdrawnRevisionID() const;
    // "phone:" and the request id: the idempotency key of its service call.
    std::string requestKey() const;

    // Withdrawals first, then the rest, each group in its incoming order.
    static std::vector<PhoneRequest> applicationOrder(std::vector<PhoneRequest> requests);

    friend bool operator==(const PhoneRequest &, const PhoneRequest &) = default;
};

constexpr json::EnumTable<PhoneRequest::TaskDestination, 3> enumTexts(json::Tag<PhoneRequest::TaskDestination>)
{
    return {{
        {PhoneRequest::TaskDestination::archive, "archive"},
        {PhoneRequest::TaskDestination::trash, "trash"},
        {PhoneRequest::TaskDestination::active, "active"},
    }};
}

// Requests are written with "/" unescaped.
inline constexpr json::WriteOptions kPhoneRequestWriteOptions{.escapeSlashes = false};

// The wire name of the action's case ("send").
std::string_view actionName(const PhoneRequest::Action &action);

PhoneRequest::Action decode(const json::Value &v, const json::Path &p, json::Tag<PhoneRequest::Action>);
json::Value encode(const PhoneRequest::Action &action);
constexpr auto fieldsOf(json::Tag<PhoneRequest>)
{
    using json::field;
    using T = PhoneRequest;
    return std::tuple{field("id", &T::id), field("workspaceID", &T::workspaceID), field("createdAt", &T::createdAt),
                      field("action", &T::action)};
}
json::Value encode(const PhoneRequest &request);

} // namespace pairwell
