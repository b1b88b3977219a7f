#include "pairwell/companion/phone/PhoneReceipt.h"

#include "pairwell/json/Write.h"

#include <gtest/gtest.h>

using namespace pairwell;
using Outcome = PhoneReceipt::Outcome;

namespace {

const Uuid kRequest = *Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");

PhoneReceipt receipt(Outcome outcome, std::optional<std::int64_t> revision = std::nullopt,
                     std::optional<std::string> message = std::nullopt)
{
    return PhoneReceipt{.requestID = kRequest,
                        .outcome = outcome,
                        .revision = revision,
                        .message = std::move(message),
                        .createdTaskID = std::nullopt,
                        .history = std::nullopt,
                        .activity = std::nullopt,
                        .changes = std::nullopt};
}

} // namespace

TEST(PhoneReceiptCoding, MinimalAndFullReceipts)
{
    const PhoneReceipt minimal = receipt(Outcome::applied);
    EXPECT_EQ(json::write(encode(minimal)),
              R"({"outcome":"applied","requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"})");
    EXPECT_EQ(json::decodeAs<PhoneReceipt>(json::parse(
                  R"({"requestID":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","outcome":"applied","revision":null})")),
              minimal);

    PhoneReceipt full = receipt(Outcome::applied, 0, "Done/ok");
    full.createdTaskID = "t9";
    full.history = TaskHistoryPage{.taskID = "t1", .revision = 3, .entries = {}, .nextBefore = 2};
    full.activity =
        TaskActivityPage{.taskID = "t1", .revision = 3, .entries = {}, .nextBefore = std::nullopt, .commentID = "c1"};
    full.changes = TaskChangesRecord::make("t1", "", "main", {}, "diff --git a/x b/x\n", false, Timestamp{787.5});
    const std::string text = json::write(encode(full), kPhoneReceiptWriteOptions);
    EXPECT_EQ(text,
              R"({"activity":{"commentID":"c1","entries":[],"revision":3,"taskID":"t1"},)"
              R"("changes":{"added":0,"base":"main","deleted":0,"diff":"diff --git a\/x b\/x\n","files":[],"runID":"",)"
              R"("taskID":"t1","truncated":false,"updatedAt":787.5},"createdTaskID":"t9",)"
              R"("history":{"entries":[],"nextBefore":2,"revision":3,"taskID":"t1"},"message":"Done\/ok",)"
              R"("outcome":"applied","requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","revision":0})");
    EXPECT_EQ(json::decodeAs<PhoneReceipt>(json::parse(text)), full);

    for (const char *bad :
         {R"({"requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"})",
          R"({"requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","outcome":"done"})",
          R"({"requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","outcome":"Applied"})",
          R"({"requestID":"request-1","outcome":"applied"})", R"({"outcome":"applied"})",
          R"({"requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","outcome":"applied","revision":"3"})",
          R"({"requestID":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","outcome":"applied","history":{}})"})
        EXPECT_THROW(json::decodeAs<PhoneReceipt>(json::parse(bad)), json::DecodeError) << bad;
}

TEST(PhoneReceiptRules, SettledEqualityAndStub)
{
    const struct
    {
        PhoneReceipt receipt;
        std::int64_t at;
        bool settled;
    } cases[] = {
        {receipt(Outcome::applied, 7), 7, true},      {receipt(Outcome::applied, 8), 7, false},
        {receipt(Outcome::applied, -2), -3, false},   {receipt(Outcome::applied), 1'000, false},
        {receipt(Outcome::waiting, 1), 1'000, false}, {receipt(Outcome::rejected), -1'000, true},
        {receipt(Outcome::rejected, 50), 1, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.receipt.isSettled(c.at), c.settled) << json::textOf(c.receipt.outcome) << " at " << c.at;

    EXPECT_NE(receipt(Outcome::rejected), receipt(Outcome::rejected, std::nullopt, ""));

    PhoneReceipt whole = receipt(Outcome::applied, 4, "m");
    whole.createdTaskID = "t";
    whole.history = TaskHistoryPage{.taskID = "t", .revision = 4, .entries = {}, .nextBefore = std::nullopt};
    EXPECT_TRUE(whole.carriesRecords());
    const PhoneReceipt stub = whole.stub();
    EXPECT_EQ(stub, receipt(Outcome::applied, 4, "history-asset-v1"));
    EXPECT_FALSE(stub.carriesRecords());
    EXPECT_TRUE(stub.matchesStub(whole));
    EXPECT_FALSE(stub.matchesStub(receipt(Outcome::applied, 5)));
    EXPECT_FALSE(receipt(Outcome::applied).stub().matchesStub(receipt(Outcome::applied, 0)));
    EXPECT_EQ(json::valueOf<PhoneReceipt::Outcome>("waiting"), Outcome::waiting);
    EXPECT_EQ(json::valueOf<PhoneReceipt::Outcome>("Waiting"), std::nullopt);
}

TEST(CompanionSyncError, DescribesEachCase)
{
    using Code = CompanionSyncError::Code;
    EXPECT_EQ(CompanionSyncError(Code::missingWorkspace).description(),
              "Open Quillmere on your computer to sync your tasks.");
    EXPECT_EQ(CompanionSyncError(Code::unsupportedVersion).description(),
              "Update Quillmere on both devices to sync your tasks.");
    EXPECT_EQ(CompanionSyncError(Code::oversizedRecord).description(), "The Quillmere workspace is too large to sync.");
    EXPECT_STREQ(CompanionSyncError(Code::oversizedRecord).what(), "The Quillmere workspace is too large to sync.");
    EXPECT_EQ(CompanionSyncError(Code::oversizedRecord), CompanionSyncError(Code::oversizedRecord));
}
