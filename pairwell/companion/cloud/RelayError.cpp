#include "pairwell/companion/cloud/RelayError.h"

namespace pairwell {

std::string RelayError::description() const
{
    switch (m_code) {
    case networkUnavailable:
        return "This device is offline.";
    case networkFailure:
        return "The relay server couldn’t be reached.";
    case serviceUnavailable:
        return "The relay server is unavailable right now.";
    case rateLimited:
        return "The relay server asked Quillmere to slow down.";
    case notAuthenticated:
        return "The relay refused this device’s user name or password.";
    case permissionFailure:
        return "The relay doesn’t allow this device to make that change.";
    case unknownItem:
        return "The relay record no longer exists.";
    case recordChanged:
        return "The relay record changed in the meantime.";
    case badReply:
        return "The relay server’s reply couldn’t be trusted or read.";
    case changeTokenExpired:
        return "The relay’s list of changes started over.";
    case recordBusy:
        return "The relay record kept changing. Quillmere will try again.";
    case zoneNotFound:
    case zoneDeleted:
        return "The relay database isn’t set up.";
    case tooLarge:
        return "The relay server refused a record this large.";
    default:
        return "The relay failed.";
    }
}

std::string RelayReplyCut::description() const
{
    return "The relay server’s reply broke off.";
}

bool RelayError::isTransient(int code)
{
    return code == networkUnavailable || code == networkFailure || code == serviceUnavailable || code == rateLimited
           || code == recordBusy;
}

int relayErrorCode(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const RelayError &e) {
        return e.code();
    } catch (...) {
    }
    return 0;
}

} // namespace pairwell
