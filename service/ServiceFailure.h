#pragma once

#include "pairwell/Error.h"
#include "pairwell/json/Json.h"
#include "service/records/ErrorCodes.h"
#include "service/records/WorkItem.h"

#include <exception>
#include <optional>
#include <string>

namespace quillmere {

// The error of every service operation and of start-up: the service's own
// error objects pass through with their code, known or not; the client makes
// five codes itself (serviceClosed, serviceTimeout, invalidArgument,
// serviceError, bundle).
class ServiceFailure : public pairwell::Error
{
public:
    static constexpr const char *kDisconnectedMessage = "The local workspace service disconnected.";

    ServiceFailure(error_code::Code code, std::string message, bool rejected = false,
                   std::optional<WorkItem> current = std::nullopt)
        : ServiceFailure(std::string(code.text()), std::move(message), rejected, std::move(current))
    {
    }
    // A code as the service sent it.
    ServiceFailure(std::string code, std::string message, bool rejected = false,
                   std::optional<WorkItem> current = std::nullopt);

    // No ready child is connected, a write failed, or the child exited.
    static ServiceFailure closed();
    // No reply came within the request's time. Not rejected: the service
    // may still have done the work.
    static ServiceFailure timedOut();
    // A request over the size limit; refused before anything is written.
    static ServiceFailure tooLarge();
    // Input the encoder refuses (text that is not UTF-8, a number JSON
    // cannot hold); refused before anything is written.
    static ServiceFailure unsendable();
    // A request the app built wrongly (a bug); refused before anything is
    // written.
    static ServiceFailure malformed();
    // The service's runtime or resources are not where the app expects them.
    static ServiceFailure bundle();
    // Reads an error object of a reply or of a `failed` event; every key is
    // optional and a missing or mistyped one takes its default. Without an
    // object the failure is serviceError.
    static ServiceFailure fromErrorObject(const json::Value *object);

    std::string description() const override { return message; }

    std::string code;
    std::string message;
    // The service's current copy of the task a refused change was about;
    // absent too when the service's copy does not read as a task.
    std::optional<WorkItem> current;
    // The request was refused before anything was done.
    bool rejected = false;
};

} // namespace quillmere

namespace quillmere {

// The service's runtime exists but could not be started (not executable,
// not a program, out of resources): the system's reason, unchanged.
class ServiceLaunchError : public pairwell::Error
{
public:
    explicit ServiceLaunchError(std::string reason) : m_reason(std::move(reason)) {}
    std::string description() const override { return m_reason; }

private:
    std::string m_reason;
};

// The one translator from a failure to the sentence the user reads: the
// description of our own errors (a ServiceFailure's message among them).
// Any other exception's text was not written for the user: it is logged and
// a plain sentence stands in for it.
std::string describeFailure(const std::exception_ptr &error);
std::string describeFailure(const std::exception &error);

inline constexpr const char *kUnexpectedFailureMessage = "Something went wrong. Try again.";

} // namespace quillmere
