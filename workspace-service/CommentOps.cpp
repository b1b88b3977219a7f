#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/taskviews/TaskFile.h"
#include "pairwell/text/HexDigit.h"
#include "service/records/CommentRecords.h"
#include "workspace-service/Operations.h"
#include "workspace-service/Runs.h"
#include "workspace-service/Tasks.h"

#include <cstdio>

namespace quillmere::workspace::ops {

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

Value commentJson(Database &db, const Statement &c)
{
    Value v{{"id", c.text(0)}, {"text", c.text(1)}, {"createdAt", c.text(2)}, {"delivery", c.text(3)}};
    if (!c.isNull(4))
        v["source"] = c.text(4);
    if (!c.isNull(5))
        v["agent"] = c.text(5);
    if (!c.isNull(6))
        v["pickedUpAt"] = c.text(6);
    if (!c.isNull(7))
        v["actedOnAt"] = c.text(7);
    if (!c.isNull(8))
        v["activityID"] = c.text(8);
    if (!c.isNull(9))
        v["steering"] = c.text(9);
    if (!c.isNull(10))
        v["steerTurnId"] = c.text(10);
    Value images = Value::array();
    auto &q = db.query("SELECT id, name, mime_type FROM comment_images WHERE comment_id = ?1 ORDER BY ord");
    q.bind(c.text(0));
    while (q.step())
        images.push_back(Value{{"id", q.text(0)}, {"name", q.text(1)}, {"mimeType", q.text(2)}});
    v["images"] = std::move(images);
    return v;
}

struct CommentRef
{
    std::string taskId;
    std::string delivery;
};

CommentRef requireComment(Database &db, std::string_view id)
{
    auto &q = db.query("SELECT task_id, delivery FROM comments WHERE id = ?1");
    q.bind(id);
    if (!q.step())
        notFound("This revision request no longer exists.");
    CommentRef ref{.taskId = q.text(0), .delivery = q.text(1)};
    q.run();
    return ref;
}

Value fileJson(const Statement &f)
{
    return Value{{"id", f.text(0)},          {"taskId", f.text(1)},       {"name", f.text(2)},
                 {"contentType", f.text(3)}, {"byteCount", f.integer(4)}, {"sha256", f.text(5)},
                 {"createdAt", f.text(6)}};
}

} // namespace

Value listTaskComments(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireTask(ctx.db, in.text("taskId"));
    std::vector<Value> comments;
    auto &q = ctx.db.query("SELECT id, text, created_at, delivery, source, agent, picked_up_at, acted_on_at, "
                           "activity_id, steering, steer_turn_id FROM comments WHERE task_id = ?1 "
                           "ORDER BY created_at, rowid");
    q.bind(task.id);
    while (q.step())
        comments.push_back(commentJson(ctx.db, q));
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
    ctx.db
        .query("INSERT INTO comments (id, task_id, text, created_at, delivery, source) VALUES (?1, ?2, ?3, ?4, "
               "'pending', 'user')")
        .bind(id, task.id, text, ctx.now)
        .run();
    Value activityImages = Value::array();
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const std::string imageId = pairwell::newUuidText();
        ctx.db
            .query("INSERT INTO comment_images (id, comment_id, ord, name, mime_type, data) VALUES (?1, ?2, ?3, ?4, "
                   "?5, ?6)")
            .bind(imageId, id, std::int64_t(i), decoded[i].name, decoded[i].mimeType, Blob{decoded[i].bytes})
            .run();
        activityImages.push_back(Value{{"id", imageId}, {"name", decoded[i].name}, {"mimeType", decoded[i].mimeType}});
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
    const CommentRef ref = requireComment(ctx.db, id);
    if (ref.delivery != "needs-review")
        invalid("Only a request held for review can be sent again.");
    ctx.db.query("UPDATE comments SET delivery = 'pending' WHERE id = ?1").bind(id).run();
    ctx.events.changed = true;
    return Value::object();
}

Value withdrawRevisionRequest(Ctx &ctx, const Input &in)
{
    const std::string id = in.text("id");
    const CommentRef ref = requireComment(ctx.db, id);
    if (ref.taskId != in.text("taskId"))
        notFound("This revision request belongs to another task.");
    if (ref.delivery == "withdrawn")
        return Value::object();
    if (ref.delivery != "pending" && ref.delivery != "queued")
        conflict("This request already reached the agent and can’t be withdrawn.");
    ctx.db.query("UPDATE comments SET delivery = 'withdrawn' WHERE id = ?1").bind(id).run();
    ctx.events.changed = true;
    return Value::object();
}

Value readCommentImage(Ctx &ctx, const Input &in)
{
    auto &q = ctx.db.query("SELECT name, mime_type, data FROM comment_images WHERE id = ?1");
    q.bind(in.text("imageId"));
    if (!q.step())
        return nullptr;
    Value v{{"name", q.text(0)}, {"mimeType", q.text(1)}, {"data", pairwell::json::base64Encode(q.blob(2))}};
    q.run();
    return v;
}

Value listTaskFiles(Ctx &ctx, const Input &in)
{
    const TaskRow task = requireTask(ctx.db, in.text("taskId"));
    Value files = Value::array();
    auto &q = ctx.db.query("SELECT id, task_id, name, content_type, byte_count, sha256, created_at FROM task_files "
                           "WHERE task_id = ?1 ORDER BY created_at, rowid");
    q.bind(task.id);
    while (q.step())
        files.push_back(fileJson(q));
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
    const std::string id = pairwell::newUuidText();
    const std::string digest = pairwell::lowerHex(pairwell::crypto::sha256(pairwell::json::Bytes(*bytes)));
    ctx.db
        .query("INSERT INTO task_files (id, task_id, name, content_type, byte_count, sha256, created_at, data) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(id, task.id, name, contentType, std::int64_t(bytes->size()), digest, ctx.now, Blob{asString(*bytes)})
        .run();
    recordActivity(ctx, task, "change", "Attached " + name, "");
    saveTask(ctx.db, task);
    ctx.events.changed = true;
    auto &q = ctx.db.query("SELECT id, task_id, name, content_type, byte_count, sha256, created_at FROM task_files "
                           "WHERE id = ?1");
    q.bind(id);
    q.step();
    Value file = fileJson(q);
    q.run();
    return Value{{"attachment", std::move(file)}};
}

Value readTaskFile(Ctx &ctx, const Input &in)
{
    auto &q = ctx.db.query("SELECT data FROM task_files WHERE id = ?1 AND task_id = ?2");
    q.bind(in.text("fileId"), in.text("taskId"));
    if (!q.step())
        notFound("This file is no longer attached to the task.");
    Value v{{"base64", pairwell::json::base64Encode(q.blob(0))}};
    q.run();
    return v;
}

} // namespace quillmere::workspace::ops
