#include "service/records/AgentOptions.h"
#include "service/records/CommentRecords.h"
#include "service/records/ConversationDraft.h"
#include "service/records/ProjectFolder.h"
#include "service/records/RestoreResponse.h"
#include "service/records/TaskFileRecords.h"
#include "service/records/UpdateWork.h"

namespace quillmere {

using pairwell::json::Value;

Value encode(const ProjectFolder &folder)
{
    return pairwell::json::encodeFields(folder);
}

Value encode(const RestoreResponse &response)
{
    return pairwell::json::encodeFields(response);
}

Value encode(const UpdateWork &work)
{
    return pairwell::json::encodeFields(work);
}

Value encode(const ConversationDraft &draft)
{
    return pairwell::json::encodeFields(draft);
}

Value encode(const CommentsResponse &response)
{
    return pairwell::json::encodeFields(response);
}

Value encode(const TaskFileList &list)
{
    return pairwell::json::encodeFields(list);
}

Value encode(const TaskFileAttached &attached)
{
    return pairwell::json::encodeFields(attached);
}

Value encode(const CommentCheck &check)
{
    return pairwell::json::encodeFields(check);
}

Value encode(const TaskFileContents &contents)
{
    return pairwell::json::encodeFields(contents);
}

} // namespace quillmere
