#pragma once

#include "service/records/Comments.h"
#include "workspace-service/Columns.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace quillmere::workspace {

// One stored revision request: the record the app reads (its screenshots are
// rows of their own), and what only the service keeps.
struct CommentRow : WorkComment
{
    std::string taskId;
    std::optional<std::string> runId; // the run it was addressed to
};

constexpr auto columnsOf(sql::Tag<CommentRow>)
{
    using sql::column;
    using T = CommentRow;
    return sql::Table{"comments", std::tuple{
                                      column("id", &T::id),
                                      column("task_id", &T::taskId),
                                      column("text", &T::text),
                                      column("created_at", &T::createdAt),
                                      column("delivery", &T::delivery),
                                      column("source", &T::source),
                                      column("agent", &T::agent),
                                      column("picked_up_at", &T::pickedUpAt),
                                      column("acted_on_at", &T::actedOnAt),
                                      column("activity_id", &T::activityID),
                                      column("run_id", &T::runId),
                                      column("steering", &T::steering),
                                      column("steer_turn_id", &T::steerTurnId),
                                  }};
}

// A request's screenshot as its list shows it; the bytes are read only where
// the image is opened.
struct CommentImageInfo : CommentImage
{
    std::string commentId;
    std::int64_t ord = 0; // its place among the request's screenshots
};

constexpr auto columnsOf(sql::Tag<CommentImageInfo>)
{
    using sql::column;
    using T = CommentImageInfo;
    return sql::Table{"comment_images", std::tuple{
                                            column("id", &T::id),
                                            column("comment_id", &T::commentId),
                                            column("ord", &T::ord),
                                            column("name", &T::name),
                                            column("mime_type", &T::mimeType),
                                        }};
}

struct CommentImageRow : CommentImageInfo
{
    std::string data;
};

constexpr auto columnsOf(sql::Tag<CommentImageRow>)
{
    return sql::extended<CommentImageInfo>(sql::blobColumn("data", &CommentImageRow::data));
}

// A request the user wrote, as it is first stored.
CommentRow userComment(std::string id, std::string taskId, std::string text, std::string createdAt,
                       std::string delivery, std::optional<std::string> runId = std::nullopt);

} // namespace quillmere::workspace
