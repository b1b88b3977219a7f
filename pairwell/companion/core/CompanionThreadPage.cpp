#include "pairwell/companion/core/CompanionThreadPage.h"

#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "pairwell/companion/core/CompanionJson.h"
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

Page::Message decode(const json::Value &v, const json::Path &p, json::Tag<Page::Message>)
{
    const json::Object o(v, p);
    return {.id = o.required<std::string>("id"),
            .author = o.required<std::string>("author"),
            .text = o.required<std::string>("text"),
            .createdAt = o.required<std::string>("createdAt"),
            .user = o.required<bool>("user")};
}

Page decode(const json::Value &v, const json::Path &p, json::Tag<Page>)
{
    const json::Object o(v, p);
    return {.status = o.required<Status>("status"),
            .taskID = o.required<std::string>("taskID"),
            .runID = o.required<std::string>("runID"),
            .messages = o.required<std::vector<Page::Message>>("messages"),
            .before = o.optional<std::string>("before"),
            .cursor = o.optional<std::string>("cursor")};
}

json::Value encode(const Page &page)
{
    json::Value messages = json::Value::array();
    for (const auto &m : page.messages)
        messages.push_back(
            {{"id", m.id}, {"author", m.author}, {"text", m.text}, {"createdAt", m.createdAt}, {"user", m.user}});
    json::Value out = {
        {"status", std::string(json::textOf(page.status))},
        {"taskID", page.taskID},
        {"runID", page.runID},
        {"messages", std::move(messages)},
    };
    if (page.before)
        out["before"] = *page.before;
    if (page.cursor)
        out["cursor"] = *page.cursor;
    return out;
}

CompanionTaskThreadRequest decode(const json::Value &v, const json::Path &p, json::Tag<CompanionTaskThreadRequest>)
{
    const json::Object o(v, p);
    return {.taskID = o.required<std::string>("taskID"),
            .runID = o.required<std::string>("runID"),
            .before = o.optional<std::string>("before"),
            .generation = o.required<std::int64_t>("generation"),
            .record = o.required<CompanionControlRecord>("record"),
            .fingerprint = requiredBytes(o, "fingerprint")};
}

json::Value encode(const CompanionTaskThreadRequest &request)
{
    json::Value out = {
        {"taskID", request.taskID},
        {"runID", request.runID},
        {"generation", request.generation},
        {"record", encode(request.record)},
        {"fingerprint", encodeBytes(request.fingerprint)},
    };
    if (request.before)
        out["before"] = *request.before;
    return out;
}

SignedCompanionThreadPage::Payload decode(const json::Value &v, const json::Path &p,
                                          json::Tag<SignedCompanionThreadPage::Payload>)
{
    const json::Object o(v, p);
    return {.requestID = o.required<Uuid>("requestID"),
            .fingerprint = requiredBytes(o, "fingerprint"),
            .expiresAt = o.required<CompanionDate>("expiresAt"),
            .page = o.required<Page>("page")};
}

json::Value encode(const SignedCompanionThreadPage::Payload &payload)
{
    return {
        {"requestID", encode(payload.requestID)},
        {"fingerprint", encodeBytes(payload.fingerprint)},
        {"expiresAt", encode(payload.expiresAt)},
        {"page", encode(payload.page)},
    };
}

SignedCompanionThreadPage decode(const json::Value &v, const json::Path &p, json::Tag<SignedCompanionThreadPage>)
{
    const json::Object o(v, p);
    return {.payload = o.required<SignedCompanionThreadPage::Payload>("payload"),
            .signature = requiredBytes(o, "signature")};
}

json::Value encode(const SignedCompanionThreadPage &signedPage)
{
    return {{"payload", encode(signedPage.payload)}, {"signature", encodeBytes(signedPage.signature)}};
}

} // namespace pairwell
