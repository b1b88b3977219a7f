#pragma once

// The computer's answer to one phone request, and the phone sync's errors.

#include "pairwell/Error.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"
#include "pairwell/taskviews/TaskActivity.h"
#include "pairwell/taskviews/TaskChanges.h"
#include "pairwell/taskviews/TaskRevision.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pairwell {

struct PhoneReceipt
{
    enum class Outcome { applied, waiting, rejected };
    // The `message` of a stub whose whole receipt travels as a separate asset.
    static constexpr std::string_view historyAssetMarker = "history-asset-v1";

    Uuid requestID;
    Outcome outcome = Outcome::waiting;
    std::optional<std::int64_t> revision;
    std::optional<std::string> message;
    std::optional<std::string> createdTaskID;
    std::optional<TaskHistoryPage> history;
    std::optional<TaskActivityPage> activity;
    std::optional<TaskChangesRecord> changes;

    // Rejected always; applied once the workspace has reached its revision.
    bool isSettled(std::int64_t workspaceRevision) const;
    // Whether it carries a page or change record, and so is stored as an asset.
    bool carriesRecords() const { return history || activity || changes; }
    // The small stand-in stored beside such an asset: id, outcome and revision,
    // with the marker as its message.
    PhoneReceipt stub() const;
    // Whether a whole receipt read from an asset belongs to this stub.
    bool matchesStub(const PhoneReceipt &whole) const;

    friend bool operator==(const PhoneReceipt &, const PhoneReceipt &) = default;
};

constexpr json::EnumTable<PhoneReceipt::Outcome, 3> enumTexts(json::Tag<PhoneReceipt::Outcome>)
{
    return {{
        {PhoneReceipt::Outcome::applied, "applied"},
        {PhoneReceipt::Outcome::waiting, "waiting"},
        {PhoneReceipt::Outcome::rejected, "rejected"},
    }};
}

inline constexpr json::WriteOptions kPhoneReceiptWriteOptions{};

constexpr auto fieldsOf(json::Tag<PhoneReceipt>)
{
    using json::field;
    using T = PhoneReceipt;
    return std::tuple{field("requestID", &T::requestID),         field("outcome", &T::outcome),
                      field("revision", &T::revision),           field("message", &T::message),
                      field("createdTaskID", &T::createdTaskID), field("history", &T::history),
                      field("activity", &T::activity),           field("changes", &T::changes)};
}
json::Value encode(const PhoneReceipt &receipt);

// The failures of the phone sync that the user is told about.
class CompanionSyncError : public Error
{
public:
    enum class Code { missingWorkspace, unsupportedVersion, oversizedRecord };

    explicit CompanionSyncError(Code code) : m_code(code) {}

    Code code() const { return m_code; }
    std::string description() const override;

    friend bool operator==(const CompanionSyncError &a, const CompanionSyncError &b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

} // namespace pairwell
