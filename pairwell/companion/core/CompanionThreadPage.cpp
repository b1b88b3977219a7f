#include "pairwell/companion/core/CompanionThreadPage.h"

#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/CompanionSigning.h"
#include "pairwell/companion/core/TextMeasures.h"

#include <unordered_set>

namespace pairwell {

namespace {

using Page = CompanionTaskThreadPage;
using Status = Page::Status;

bool isCursorText(const std::string &s)
{
    return !s.empty() && s.size() <= 240;
}

} // namespace

Page Page::changed(std::string taskID, std::string runID)
{
    return {.status = Status::changed,
            .taskID = std::move(taskID),
            .runID = std::move(runID),
            .messages = {},
            .before = std::nullopt,
            .cursor = std::nullopt};
}

void Page::validate(const CompanionCommand &command) const
{
    const bool isRead = std::holds_alternative<CompanionCommand::ReadThread>(command.operation);
    const bool isWatch = std::holds_alternative<CompanionCommand::WatchThread>(command.operation);
    requireValidPayload(isRead || isWatch);
    requireValidPayload(taskID == command.taskID && runID == command.runID);
    requireValidPayload(messages.size() <= maximumMessages);

    std::unordered_set<std::string_view> ids;
    for (const auto &m : messages)
        ids.insert(m.id);
    requireValidPayload(ids.size() == messages.size());
    for (const auto &m : messages)
        requireValidPayload(isCursorText(m.id) && m.author.size() <= 500 && m.text.size() <= 4500
                            && m.createdAt.size() <= 50);

    requireValidPayload(!before || isCursorText(*before));
    requireValidPayload(!cursor || (text::isLowerHex64(*cursor) && isWatch));
    if (isWatch)
        requireValidPayload(cursor.has_value() == (status != Status::changed));
    requireValidPayload(status != Status::unchanged || isWatch);
    if (status != Status::available)
        requireValidPayload(messages.empty() && !before);
}

bool CompanionAuthenticatedThreadRequest::watchesForChanges() const
{
    return std::holds_alternative<CompanionCommand::WatchThread>(command.operation);
}

std::optional<std::string> CompanionAuthenticatedThreadRequest::after() const
{
    if (const auto *watch = std::get_if<CompanionCommand::WatchThread>(&command.operation))
        return watch->after;
    return std::nullopt;
}

json::Bytes SignedCompanionThreadPage::bytes(const Payload &payload)
{
    return companionSignedBytes(kCompanionThreadPageLabel, encode(payload),
                                {.escapeSlashes = false, .maximumJsonSize = std::nullopt});
}

json::Value encode(const Page &page)
{
    return json::encodeFields(page);
}

json::Value encode(const CompanionTaskThreadRequest &request)
{
    return json::encodeFields(request);
}

json::Value encode(const SignedCompanionThreadPage::Payload &payload)
{
    return json::encodeFields(payload);
}

json::Value encode(const SignedCompanionThreadPage &signedPage)
{
    return json::encodeFields(signedPage);
}

} // namespace pairwell
