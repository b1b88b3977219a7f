#pragma once

#include "pairwell/companion/cloud/RelayRecord.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairwell {

class SealedRelayDatabase;

// How the names of the phone's requests begin.
inline constexpr std::string_view kRelayRequestPrefix = "request-";

// A user name as the relay makes them: lower-case letters, digits and "-",
// at most 128 bytes. Names of any other form are never acted on or kept.
inline bool isRelayUserName(std::string_view name)
{
    if (name.empty() || name.size() > 128)
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// The record store the companion relay runs on: one account's private
// database of records with change tags, conditional saves, a change feed,
// paged queries and file assets. Every call runs on the main thread and
// fails with a RelayError (or, from the account and zone calls, a
// CompanionCloudError) that the caller passes on unchanged.
class RelayDatabase
{
public:
    virtual ~RelayDatabase() = default;

    // False when this build cannot serve the configured relay at all.
    virtual bool hasCapability() const = 0;
    // The relay user this connection writes as: what a control record names
    // in its plain field `relayUser` for the server's guard to let the one
    // user it belongs to write and delete it. None where the store has no
    // users of its own.
    virtual std::optional<std::string> writerName() const { return std::nullopt; }
    virtual QCoro::Task<RelayAccountStatus> accountStatus() = 0;
    // The relay account's name (its UUID in upper-case text), once the
    // server has accepted this device's credentials.
    virtual QCoro::Task<std::string> userRecordName() = 0;

    // Fails with zoneNotFound when the database or its zone record is missing.
    virtual QCoro::Task<> lookUpZone() = 0;
    // Creates what lookUpZone found missing; an existing zone is kept.
    virtual QCoro::Task<> saveZone() = 0;

    // None when no such record exists. Only `keys` are filled; an asset larger
    // than `assetLimit` bytes comes without its file.
    virtual QCoro::Task<std::optional<RelayRecord>> fetch(std::string name, std::vector<std::string> keys,
                                                          std::int64_t assetLimit) = 0;
    // Stores the record's changed keys only when the stored record still has
    // the record's change tag, or, for a record without one, when none of
    // that name exists; else recordChanged.
    virtual QCoro::Task<> save(RelayRecord record) = 0;
    // unknownItem when there is no such record.
    virtual QCoro::Task<> remove(std::string name) = 0;

    // Changes since `token` (none: from the start): every deletion, and the
    // changed records named kRelayRequestPrefix…, the only ones the feed is
    // followed for, with their `keys`. changeTokenExpired when the token no
    // longer applies.
    virtual QCoro::Task<RelayChangePage> changes(std::optional<std::string> token, std::vector<std::string> keys) = 0;
    virtual QCoro::Task<RelayQueryPage> query(RelayQuery query, std::optional<std::string> cursor) = 0;

    // Ends every call in flight: each fails with networkFailure. For a
    // caller whose time is up while a server is still answering.
    virtual void abortCalls() {}

    // The sealed relay the calls go through now, whose seal names the
    // account and which knows the records that did not open; none where
    // the records are not sealed.
    virtual std::shared_ptr<SealedRelayDatabase> sealedRelay() const { return nullptr; }
};

} // namespace pairwell
