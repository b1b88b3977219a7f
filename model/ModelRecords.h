#pragma once

#include "pairwell/json/Json.h"
#include "pairwell/json/Uuid.h"
#include "service/ops/OperationRequest.h"
#include "service/ops/Operations.h"
#include "service/records/OperationNames.h"

#include <optional>
#include <string>

namespace quillmere {

namespace json = pairwell::json;

// A user-facing notice shown as an alert. Each has its own id, so a new
// notice replaces the one shown even when its texts are equal.
struct Notice
{
    pairwell::Uuid id;
    std::string title;
    std::string message;

    static Notice make(std::string title, std::string message)
    {
        return Notice{.id = pairwell::Uuid::generate(), .title = std::move(title), .message = std::move(message)};
    }

    friend bool operator==(const Notice &, const Notice &) = default;
};

// One version of a task's composer text not yet confirmed by the service.
struct PendingDraft
{
    std::string text;
    pairwell::Uuid id; // new for every stored version
};

// A send staged behind the Send sheet.
struct PendingSend
{
    ops::StagedSend send;
    std::string title; // the task's title, for the sheet
};

// The conversation message being sent for a task.
struct TaskConversationSubmission
{
    ops::Call<EmptyResponse> request{.name = operation::addUserComment, .input = json::Value::object()};
    std::string text;
    std::optional<std::string> retryError; // the last failure's description

    // The request's "requestKey" when it is text, else "".
    std::string key() const
    {
        const auto it = request.input.find("requestKey");
        return it != request.input.end() && it->is_string() ? it->get<std::string>() : std::string();
    }
};

} // namespace quillmere
