#pragma once

#include "pairwell/Error.h"

#include <exception>
#include <string>

namespace pairwell {

// A failure of the relay server or of the way to it, by the numbers the
// companion transport's rules are written against.
class RelayError : public Error
{
public:
    enum Code : int {
        networkUnavailable = 3,  // this device is offline
        networkFailure = 4,      // refused, reset, no name, timed out
        serviceUnavailable = 6,  // HTTP 502, 503, 504
        rateLimited = 7,         // HTTP 429
        notAuthenticated = 9,    // HTTP 401: the user name or password was refused
        permissionFailure = 10,  // HTTP 403: the server's rights or the guard refused it
        unknownItem = 11,        // no such record
        recordChanged = 14,      // the record changed since it was read, or exists already
        badReply = 15,           // TLS failure, pin mismatch, another 5xx, a reply that does not read
        changeTokenExpired = 21, // the change feed must be read from its start
        recordBusy = 23,         // a delete kept meeting newer revisions
        zoneNotFound = 26,       // no database, or no zone record in it
        tooLarge = 27,           // HTTP 413
        zoneDeleted = 28,        // never given here; read as a missing zone
    };

    explicit RelayError(int code) : m_code(code) {}

    int code() const { return m_code; }
    std::string description() const override;

    // Failures that pass by themselves: 3, 4, 6, 7 and 23.
    static bool isTransient(int code);

    friend bool operator==(const RelayError &a, const RelayError &b) { return a.m_code == b.m_code; }

private:
    int m_code;
};

// A reply that broke off after its head: the connection failed, or the body
// ended before the length announced (or the file's own recorded length) had
// come. The record is there and this reading of it is not whole; a later one
// may be. It counts as the network failing, which passes by itself, and
// says what happened: the server was reached.
class RelayReplyCut : public RelayError
{
public:
    RelayReplyCut() : RelayError(networkFailure) {}
    std::string description() const override;
};

// The relay code of an error, or 0 when it is no RelayError.
int relayErrorCode(const std::exception_ptr &error);

} // namespace pairwell
