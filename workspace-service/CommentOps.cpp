#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/taskviews/TaskFile.h"
#include "pairwell/text/HexDigit.h"
#include "service/records/CommentRecords.h"
#include "workspace-service/CommentRows.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Runs.h"
#include "workspace-service/TaskFileRows.h"
#include "workspace-service/Tasks.h"

#include <cstdio>

namespace quillmere::workspace {

CommentRow userComment(std::string id, std::string taskId, std::string text, std::string createdAt,
                       std::string delivery, std::optional<std::string> runId)
{
    CommentRow comment;
    comment.id = std::move(id);
    comment.taskId = std::move(taskId);
    comment.text = std::move(text);
    comment.createdAt = std::move(createdAt);
    comment.delivery = std::move(delivery);
    comment.source = "user";
    comment.runId = std::move(runId);
    return comment;
}

std::vector<TaskFileInfo> taskFiles(Database &db, std::string_view taskId)
{
    return sql::loadAll<TaskFileInfo, "WHERE task_id = ?1 ORDER BY created_at, rowid">(db, taskId);
}

namespace ops {

namespace {

constexpr std::size_t kMaxImages = 3;
constexpr std::size_t kMaxImageBytes = 2 * 1024 * 1024;
constexpr std::size_t kMaxFileBytes = 10 * 1024 * 1024;

std::string asString(const pairwell::json::Bytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A file or image name as the user gave it: shown, never used as a path.
void checkName(std::string_view name, std::string_view key)
{
    if (name.empty() || name.size() > 240 || name == "." || name == ".."
        || name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        invalid("“" + std::string(key) + "” must be a file name of up to 240 bytes, without “/”.");
}

CommentRow requireComment(Database &db, std::string_view id)
{
    auto comment = sql::loadById<CommentRow>(db, id);
    if (!comment)
        notFound("This revision request no longer exists.");
    return std::move(*comment);
}

Value fileJson(const TaskFileInfo &file)
{
    return encode(static_cast<const pairwell::TaskFile &>(file));
}

} // namespace

Value listTaskComments(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireTask(ctx.db, in.text("taskId"));
    std::vector<Value> comments;
    for (CommentRow &row :
         sql::loadAll<CommentRow, "WHERE task_id = ?1 ORDER BY created_at, rowid">(ctx.db, task.id)) {
        for (CommentImageInfo &image :
             sql::loadAll<CommentImageInfo, "WHERE comment_id = ?1 ORDER BY ord">(ctx.db, row.id))
            row.images.push_back(std::move(image));
        comments.push_back(encode(static_cast<const WorkComment &>(row)));
    }
    return Value{{"comments", std::move(comments)}};
}

Value checkTaskComments(Ctx &ctx, const Input &)
{
    return encode(CommentCheck{.queued = deliverWaitingRequests(ctx)});
}

Value addUserComment(Ctx &ctx, const Input &in)
{
    TaskRow task = requireTask(ctx.db, in.text("taskId"));
    if (task.deleted)
        notFound("This task is in Trash.");
    const std::string text = in.text("text");
    requireLength("text", text, 10'000, "A revision request");
    const Value &images = in.has("images") ? in.array("images") : Value::array();
    const bool notifyAgent = in.optBoolean("notifyAgent").value_or(false);
    // Notifying resumes the agent when it is not running: refused whole, so
    // the text stays in the sender's draft rather than half sent.
    if (notifyAgent)
        requireAgentConnection(ctx);
    if (images.size() > kMaxImages)
        invalid("A revision request can carry up to 3 screenshots.");
    if (trimmed(text).empty() && images.empty())
        invalid("Write a request or add a screenshot.");

    struct Image
    {
        std::string name, mimeType, bytes;
    };
    std::vector<Image> decoded;
    for (const Value &raw : images) {
        const Input image(raw);
        Image one{.name = image.text("name"), .mimeType = image.text("mimeType"), .bytes = {}};
        checkName(one.name, "name");
        if (one.mimeType != "image/png" && one.mimeType != "image/jpeg")
            invalid("Screenshots must be PNG or JPEG images.");
        const auto bytes = pairwell::json::base64Decode(image.text("data"));
        if (!bytes)
            invalid("A screenshot’s “data” is not valid base64.");
        if (bytes->size() > kMaxImageBytes)
            invalid("Screenshots can be up to 2 MB each.");
        one.bytes = asString(*bytes);
        decoded.push_back(std::move(one));
    }

    const std::string id = pairwell::newUuidText();
    sql::insert(ctx.db, userComment(id, task.id, text, ctx.now, "pending"));
    Value activityImages = Value::array();
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        CommentImageRow image{
            {{.id = pairwell::newUuidText(), .name = decoded[i].name, .mimeType = decoded[i].mimeType},
             id,
             std::int64_t(i)},
            std::move(decoded[i].bytes)};
        sql::insert(ctx.db, image);
        activityImages.push_back(encode(static_cast<const CommentImage &>(image)));
    }
    task.commentCount += 1;
    task.imageCount += std::int64_t(decoded.size());
    recordActivity(ctx, task, "comment", "Revision request", text, id, activityImages);
    saveTask(ctx.db, task);
    if (notifyAgent && !trimmed(text).empty())
        addressToAgent(ctx, task.id, id, text);
    ctx.events.changed = true;
    ctx.events.taskRuns.insert(task.id);
    return Value::object();
}

Value retryTaskComment(Ctx &ctx, const Input &in)
{
    const std::string id = in.text("id");
    const CommentRow comment = requireComment(ctx.db, id);
    if (comment.delivery != "needs-review")
        invalid("Only a request held for review can be sent again.");
    ctx.db.query("UPDATE comments SET delivery = 'pending' WHERE id = ?1").bind(id).run();
    ctx.events.changed = true;
    return Value::object();
}

Value withdrawRevisionRequest(Ctx &ctx, const Input &in)
{
    const std::string id = in.text("id");
    const CommentRow comment = requireComment(ctx.db, id);
    if (comment.taskId != in.text("taskId"))
        notFound("This revision request belongs to another task.");
    if (comment.delivery == "withdrawn")
        return Value::object();
    if (comment.delivery != "pending" && comment.delivery != "queued")
        conflict("This request already reached the agent and can’t be withdrawn.");
    ctx.db.query("UPDATE comments SET delivery = 'withdrawn' WHERE id = ?1").bind(id).run();
    ctx.events.changed = true;
    return Value::object();
}

Value readCommentImage(Ctx &ctx, const Input &in)
{
    const auto image = sql::loadById<CommentImageRow>(ctx.db, in.text("imageId"));
    if (!image)
        return nullptr;
    return Value{
        {"name", image->name}, {"mimeType", image->mimeType}, {"data", pairwell::json::base64Encode(image->data)}};
}

Value listTaskFiles(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireTask(ctx.db, in.text("taskId"));
    Value files = Value::array();
    for (const TaskFileInfo &file : taskFiles(ctx.db, task.id))
        files.push_back(fileJson(file));
    return Value{{"attachments", std::move(files)}};
}

Value attachTaskFile(Ctx &ctx, const Input &in)
{
    TaskRow task = requireTask(ctx.db, in.text("taskId"));
    if (task.deleted)
        notFound("This task is in Trash.");
    const std::string name = in.text("name");
    const std::string contentType = in.text("contentType");
    // The name the computer and the phone later give the file's own copy:
    // refused here, it never makes a file that no one can open.
    try {
        pairwell::TaskFilePayload::validateName(name);
    } catch (const pairwell::TaskFileError &) {
        invalid("Choose a file with a valid filename of up to 240 bytes.");
    }
    if (contentType.empty() || contentType.size() > 255 || contentType.find('/') == std::string::npos)
        invalid("“contentType” must be a media type such as “application/pdf”.");
    const auto bytes = pairwell::json::base64Decode(in.text("base64"));
    if (!bytes)
        invalid("“base64” is not valid base64.");
    if (bytes->size() > kMaxFileBytes)
        invalid("Files can be up to 10 MB each.");
    const TaskFileRow file{{{.id = pairwell::newUuidText(),
                             .taskId = task.id,
                             .name = name,
                             .contentType = contentType,
                             .byteCount = std::int64_t(bytes->size()),
                             .sha256 = pairwell::lowerHex(pairwell::crypto::sha256(pairwell::json::Bytes(*bytes))),
                             .createdAt = ctx.now}},
                           asString(*bytes)};
    sql::insert(ctx.db, file);
    recordActivity(ctx, task, "change", "Attached " + name, "");
    saveTask(ctx.db, task);
    ctx.events.changed = true;
    return Value{{"attachment", fileJson(file)}};
}

Value readTaskFile(Ctx &ctx, const Input &in)
{
    const auto file = sql::loadById<TaskFileRow>(ctx.db, in.text("fileId"));
    if (!file || file->taskId != in.text("taskId"))
        notFound("This file is no longer attached to the task.");
    return Value{{"base64", pairwell::json::base64Encode(file->data)}};
}

} // namespace ops

} // namespace quillmere::workspace
