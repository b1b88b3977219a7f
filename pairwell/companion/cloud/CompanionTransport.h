#pragma once

// The two carriers' interfaces of the companion link: the phone sync
// (snapshot, requests and receipts, task files) and its refinement with the
// encrypted control records of pairing and run actions.

#include "pairwell/companion/core/CompanionControlRecord.h"
#include "pairwell/companion/phone/PhoneReceipt.h"
#include "pairwell/companion/phone/PhoneRequest.h"
#include "pairwell/companion/phone/PhoneSnapshot.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/taskviews/TaskFile.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pairwell {

// What reading the published snapshot found.
struct CompanionSnapshotUpdate
{
    struct Updated
    {
        PhoneSnapshot snapshot;
    };
    struct Missing
    {
    };
    struct Unchanged
    {
    };
    std::variant<Updated, Missing, Unchanged> value;
};

// The requests of a workspace that still need an answer, and the ids of
// request records that could not be read (a receipt or request that does not
// decode, a request file missing or over its limit): those are left in place
// for the host to answer, so that one bad record cannot stop the others.
struct CompanionPendingRequests
{
    std::vector<PhoneRequest> requests;
    std::vector<Uuid> unreadable;
    // Sealed with a relay key from before the last rotation: a leaked or
    // outdated link, whose requests are answered and never carried out.
    std::vector<Uuid> outdated;
    // Whose reading broke off before the whole record had come: still
    // pending, to be read again by a later call.
    std::vector<Uuid> cutOff;
};

class CompanionTransport
{
public:
    virtual ~CompanionTransport() = default;

    virtual QCoro::Task<std::string> accountKey() = 0;
    virtual QCoro::Task<> prepare(std::string account) = 0;
    virtual QCoro::Task<> publish(PhoneSnapshot snapshot) = 0;
    virtual QCoro::Task<CompanionSnapshotUpdate> snapshot(std::optional<PhoneSnapshot> held) = 0;
    virtual QCoro::Task<CompanionPendingRequests> pendingRequests(Uuid workspaceID) = 0;
    virtual QCoro::Task<std::optional<PhoneReceipt>> submit(PhoneRequest request) = 0;
    virtual QCoro::Task<> acknowledge(PhoneReceipt receipt) = 0;
    virtual QCoro::Task<> retire(Uuid requestID) = 0;
    virtual QCoro::Task<> putFile(TaskFile file, json::Bytes data, Uuid workspaceID) = 0;
    virtual QCoro::Task<json::Bytes> getFile(TaskFile file, Uuid workspaceID) = 0;
};

class CompanionControlTransport : public CompanionTransport
{
public:
    virtual QCoro::Task<> sendControl(CompanionControlRecord record) = 0;
    virtual QCoro::Task<std::vector<CompanionControlRecord>> listControls(Uuid workspaceID, CompanionControlKind kind,
                                                                          std::optional<Uuid> deviceID) = 0;
    virtual QCoro::Task<> retireControl(CompanionControlRecord record) = 0;
    // The relay user a record listed last named as the one it belongs to (a
    // phone names itself on what it writes); none when unknown.
    virtual std::optional<std::string> writerOf(const CompanionControlRecord &) const { return std::nullopt; }
};

} // namespace pairwell
