#pragma once

#include "pairwell/json/Base64.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"
#include "service/records/Agent.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// A stored screenshot of a comment; its bytes are read with
// "read_comment_image" and this `id` as "imageId".
struct CommentImage
{
    std::string id;
    std::string name;
    std::string mimeType;

    friend bool operator==(const CommentImage &, const CommentImage &) = default;
};

constexpr auto fieldsOf(json::Tag<CommentImage>)
{
    using json::field;
    using T = CommentImage;
    return std::tuple{field("id", &T::id), field("name", &T::name), field("mimeType", &T::mimeType)};
}
json::Value encode(const CommentImage &image);

// A revision request on a task. `delivery` and `steering` are the service's
// open vocabularies ("pending", "queued", "delivered", "needs-review",
// "withdrawn", "local"; "sending", "accepted", "rejected", "unconfirmed") and
// stay as received.
struct WorkComment
{
    std::optional<std::string> actedOnAt;
    std::optional<std::string> activityID;
    std::optional<std::string> activityState;
    std::optional<std::string> source; // "user" for the user's own requests
    std::string id;
    std::string text;
    std::string createdAt;
    std::string delivery;
    std::optional<std::string> pickedUpAt;
    std::optional<std::string> steering;
    std::optional<std::string> steerTurnId; // compared with the run's `codexTurnId`
    std::optional<Agent> agent;             // absent for the user's own comments
    std::vector<CommentImage> images;

    // The agent acted on it; the comment list can show the activity then.
    bool actedOn() const { return actedOnAt && activityID; }
    bool reachedAgent() const { return pickedUpAt || delivery == "delivered"; }
    // From the comment's own thread row.
    bool withdrawable() const { return delivery == "pending" || delivery == "queued"; }
    bool withdrawableFromPairedDevice() const { return ownRequest() && !actedOnAt; }
    bool ownRequest() const { return source == "user"; }

    friend bool operator==(const WorkComment &, const WorkComment &) = default;
};

constexpr auto fieldsOf(json::Tag<WorkComment>)
{
    using json::field;
    using T = WorkComment;
    return std::tuple{field("actedOnAt", &T::actedOnAt),
                      field("activityID", &T::activityID),
                      field("activityState", &T::activityState),
                      field("source", &T::source),
                      field("id", &T::id),
                      field("text", &T::text),
                      field("createdAt", &T::createdAt),
                      field("delivery", &T::delivery),
                      field("pickedUpAt", &T::pickedUpAt),
                      field("steering", &T::steering),
                      field("steerTurnId", &T::steerTurnId),
                      field("agent", &T::agent),
                      field("images", &T::images)};
}
json::Value encode(const WorkComment &comment);

// An image with its bytes: on its way out with "add_user_comment", or read
// back with "read_comment_image". `id` is made locally for each value, never
// read from or written to JSON.
struct DraftImage
{
    pairwell::Uuid id;
    std::string name;
    std::string mimeType;
    std::string data; // standard Base64 with padding, no line breaks

    static DraftImage make(std::string name, std::string mimeType, std::string data);

    // Strictly decoded bytes; none when `data` is no valid Base64 (the reader
    // then has no image to show).
    std::optional<pairwell::json::Bytes> bytes() const { return pairwell::json::base64Decode(data); }

    friend bool operator==(const DraftImage &, const DraftImage &) = default;
};

DraftImage decode(const json::Value &v, const json::Path &p, json::Tag<DraftImage>);
// Exactly "name", "mimeType" and "data": the form of one element of
// "add_user_comment"'s "images" and of the "read_comment_image" reply.
json::Value encode(const DraftImage &image);

} // namespace quillmere
