#pragma once

#include "service/records/Comments.h"
#include "service/records/Workspace.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::task::details::RevisionRequests {

// How a task's revision requests reach its agent, what their cards show, and
// the screenshots a request carries.

inline constexpr int kMaxScreenshots = 3;
inline constexpr std::int64_t kMaxChosenFileBytes = 26'214'400;
inline constexpr std::int64_t kMaxEncodedBytes = 2'097'152;
inline constexpr int kMaxSide = 5000;
inline constexpr int kJpegQuality = 85;
inline constexpr int kKeptNameLength = 190; // user-perceived characters

inline constexpr const char *kChooseImage = "Choose a PNG, JPEG, or WebP screenshot.";
inline constexpr const char *kTooLarge = "This screenshot is too large. Crop it or choose a smaller image.";
inline constexpr const char *kTooMany = "Attach up to three screenshots per revision request.";
inline constexpr const char *kFileTooLarge = "Choose screenshots smaller than 25 MB.";
inline constexpr const char *kNothingToPaste = "Copy a screenshot to the clipboard first.";

struct Delivery
{
    bool live = false;           // "Check now" and the five-minute hint
    bool savedForCheck = false;  // the message after a send
    bool notify = false;         // "notifyAgent"
    friend bool operator==(const Delivery &, const Delivery &) = default;
};
Delivery delivery(const WorkItem &item, const Workspace *workspace);

// The comments the panel lists: the user's own, in the service's order.
std::vector<WorkComment> ownRequests(const std::vector<WorkComment> &comments);

// "You", or the agent's name.
QString author(const WorkComment &comment);
// A time stamp with a fraction of a second as a short local date and time;
// any other text as stored.
QString cardDate(const std::string &createdAt);
// "Needs Review", "Pending", … ; none for "local".
std::optional<QString> deliveryLabel(const std::string &delivery);
bool showsRetry(const WorkComment &comment);

// Decodes an image, turns it upright, bounds it to 5,000 pixels a side and
// encodes it as PNG, or as JPEG when the PNG is over `maxEncodedBytes`.
// Throws ServiceFailure "IMAGE" with the sentence to show.
DraftImage prepareImage(const QByteArray &bytes, const std::string &name,
                        std::int64_t maxEncodedBytes = kMaxEncodedBytes);

} // namespace quillmere::task::details::RevisionRequests
