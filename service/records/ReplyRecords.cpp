#include "pairwell/json/Base64.h"
#include "service/records/AgentOptions.h"
#include "service/records/CommentRecords.h"
#include "service/records/ConversationDraft.h"
#include "service/records/DesktopTaskFiles.h"
#include "service/records/ProjectFolder.h"
#include "service/records/RestoreResponse.h"
#include "service/records/UpdateWork.h"

namespace quillmere {

using pairwell::json::Object;
using pairwell::json::Path;
using pairwell::json::Tag;
using pairwell::json::Value;

ProjectFolder decode(const Value &v, const Path &p, Tag<ProjectFolder>)
{
    const Object o(v, p);
    return ProjectFolder{.workingFolder = o.required<std::string>("workingFolder"),
                         .effectiveFolder = o.required<std::string>("effectiveFolder"),
                         .revision = o.required<std::int64_t>("revision")};
}

Value encode(const ProjectFolder &folder)
{
    return Value{{"workingFolder", folder.workingFolder},
                 {"effectiveFolder", folder.effectiveFolder},
                 {"revision", folder.revision}};
}

RestoreResponse decode(const Value &v, const Path &p, Tag<RestoreResponse>)
{
    const Object o(v, p);
    return RestoreResponse{.safetyBackup = o.optional<std::string>("safetyBackup")};
}

Value encode(const RestoreResponse &response)
{
    Value v = Value::object();
    if (response.safetyBackup)
        v["safetyBackup"] = *response.safetyBackup;
    return v;
}

UpdateWork decode(const Value &v, const Path &p, Tag<UpdateWork>)
{
    const Object o(v, p);
    return UpdateWork{.pending = o.required<bool>("pending")};
}

Value encode(const UpdateWork &work)
{
    return Value{{"pending", work.pending}};
}

ConversationDraft decode(const Value &v, const Path &p, Tag<ConversationDraft>)
{
    return ConversationDraft{.text = Object(v, p).required<std::string>("text")};
}

Value encode(const ConversationDraft &draft)
{
    return Value{{"text", draft.text}};
}

CommentsResponse decode(const Value &v, const Path &p, Tag<CommentsResponse>)
{
    return CommentsResponse{.comments = Object(v, p).required<std::vector<WorkComment>>("comments")};
}

Value encode(const CommentsResponse &response)
{
    Value comments = Value::array();
    for (const auto &c : response.comments)
        comments.push_back(encode(c));
    return Value{{"comments", std::move(comments)}};
}

TaskFileList decode(const Value &v, const Path &p, Tag<TaskFileList>)
{
    return TaskFileList{.attachments = Object(v, p).required<std::vector<pairwell::TaskFile>>("attachments")};
}

Value encode(const TaskFileList &list)
{
    Value files = Value::array();
    for (const auto &f : list.attachments)
        files.push_back(encode(f));
    return Value{{"attachments", std::move(files)}};
}

TaskFileAttached decode(const Value &v, const Path &p, Tag<TaskFileAttached>)
{
    return TaskFileAttached{.attachment = Object(v, p).required<pairwell::TaskFile>("attachment")};
}

Value encode(const TaskFileAttached &attached)
{
    return Value{{"attachment", encode(attached.attachment)}};
}

CommentCheck decode(const Value &v, const Path &p, Tag<CommentCheck>)
{
    return CommentCheck{.queued = Object(v, p).required<std::int64_t>("queued")};
}

Value encode(const CommentCheck &check)
{
    return Value{{"queued", check.queued}};
}

TaskFileContents decode(const Value &v, const Path &p, Tag<TaskFileContents>)
{
    const Object o(v, p);
    auto bytes = pairwell::json::base64Decode(o.required<std::string>("base64"));
    if (!bytes)
        pairwell::json::fail(pairwell::json::DecodeError::Kind::Corrupt, Path(p, "base64"), "not strict base64");
    return TaskFileContents{.bytes = std::move(*bytes)};
}

Value encode(const TaskFileContents &contents)
{
    return Value{{"base64", pairwell::json::base64Encode(contents.bytes)}};
}

} // namespace quillmere
