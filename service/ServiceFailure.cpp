#include "service/ServiceFailure.h"

#include "pairwell/json/Utf8.h"
#include "service/WorkspaceLog.h"

namespace quillmere {

ServiceFailure::ServiceFailure(std::string code, std::string message, bool rejected, std::optional<WorkItem> current)
    : code(std::move(code)), message(std::move(message)), current(std::move(current)), rejected(rejected)
{
}

ServiceFailure ServiceFailure::closed()
{
    return ServiceFailure(error_code::serviceClosed, kDisconnectedMessage);
}

ServiceFailure ServiceFailure::timedOut()
{
    return ServiceFailure(error_code::serviceTimeout, "The local workspace service didn’t answer in time.");
}

ServiceFailure ServiceFailure::tooLarge()
{
    return ServiceFailure(error_code::invalidArgument, "This request is too large.", true);
}

ServiceFailure ServiceFailure::unsendable()
{
    return ServiceFailure(error_code::invalidArgument, "This request holds text that can’t be sent.", true);
}

ServiceFailure ServiceFailure::malformed()
{
    return ServiceFailure(error_code::invalidArgument, "Quillmere couldn’t send this request.", true);
}

ServiceFailure ServiceFailure::bundle()
{
    return ServiceFailure(error_code::bundle, "Open the built Quillmere app from its install folder.");
}

ServiceFailure ServiceFailure::fromErrorObject(const json::Value *object)
{
    if (!object || !object->is_object())
        return ServiceFailure(error_code::serviceError, kDisconnectedMessage);
    const auto text = [&](const char *key, std::string_view fallback) {
        const auto it = object->find(key);
        return it != object->end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
    };
    const auto rejected = object->find("rejected");
    std::optional<WorkItem> current;
    if (const auto details = object->find("details"); details != object->end() && details->is_object()) {
        if (const auto task = details->find("current"); task != details->end()) {
            try {
                current = json::decodeAs<WorkItem>(*task);
            } catch (const json::DecodeError &) {
                // The failure still stands, without the copy.
            }
        }
    }
    return ServiceFailure(text("code", error_code::serviceError), text("message", kDisconnectedMessage),
                          rejected != object->end() && rejected->is_boolean() && rejected->get<bool>(),
                          std::move(current));
}

std::string describeFailure(const std::exception &error)
{
    if (const auto *ours = dynamic_cast<const pairwell::Error *>(&error))
        return ours->description();
    // What it says may come from a peer or a file: one bounded line.
    qCWarning(lcWorkspaceService, "Unexpected failure: %s", pairwell::json::oneLine(error.what(), 300).c_str());
    return kUnexpectedFailureMessage;
}

std::string describeFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describeFailure(e);
    } catch (...) {
        qCWarning(lcWorkspaceService, "Unexpected failure of an unknown type");
        return kUnexpectedFailureMessage;
    }
}

} // namespace quillmere
