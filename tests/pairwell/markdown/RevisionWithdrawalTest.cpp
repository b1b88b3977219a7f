#include "pairwell/markdown/RevisionWithdrawal.h"

#include <gtest/gtest.h>

using namespace pairwell;
namespace W = RevisionWithdrawal;

namespace {

const Uuid kWorkspace = *Uuid::parse("00000000-0000-4000-8000-000000000001");
const Uuid kOtherWorkspace = *Uuid::parse("00000000-0000-4000-8000-000000000002");
const Uuid kCommentRequest = *Uuid::parse("ABCDEF00-0000-4000-8000-00000000000C");
const std::string kPhoneRevision = "abcdef00-0000-4000-8000-00000000000c";

PhoneRequest request(Uuid id, Uuid workspace, PhoneRequest::Action action)
{
    return PhoneRequest{.id = id, .workspaceID = workspace, .createdAt = {}, .action = std::move(action)};
}

PhoneRequest commentRequest(Uuid workspace = kWorkspace)
{
    return request(kCommentRequest, workspace, PhoneRequest::Comment{.taskID = "t1", .text = "Retry"});
}

PhoneComment comment(std::string id, std::optional<std::string> source, std::optional<std::string> actedOnAt)
{
    PhoneComment c;
    c.id = std::move(id);
    c.text = "Please fix";
    c.createdAt = "2026-12-14T05:44:11Z";
    c.source = std::move(source);
    c.actedOnAt = std::move(actedOnAt);
    return c;
}

PhoneSnapshot snapshot(std::optional<bool> capability)
{
    PhoneSnapshot s;
    s.workspaceID = kWorkspace;
    s.revisionWithdrawal = capability;
    s.commentsByTask = PhoneSnapshot::ByTask<std::vector<PhoneComment>>{
        {"t1",
         {comment("c-user", "user", std::nullopt), comment("c-acted", "user", "2026-12-14T06:00:00Z"),
          comment("c-agent", "agent", std::nullopt), comment("c-none", std::nullopt, std::nullopt)}}};
    return s;
}

} // namespace

TEST(RevisionWithdrawal, PlanFollowsItsStepsInOrder)
{
    using F = W::Failure::Code;
    const struct
    {
        const char *why;
        std::string revisionID;
        std::vector<PhoneRequest> pending;
        std::set<Uuid> unsent;
        std::optional<bool> capability;
        std::variant<W::Plan, F> expected;
    } cases[] = {
        {"unsent: discarded whatever the capability", kPhoneRevision, {commentRequest()}, {kCommentRequest},
         std::nullopt, W::Plan{W::Discard{kCommentRequest}}},
        {"handed over, capable", kPhoneRevision, {commentRequest()}, {}, true, W::Plan{W::Request{kPhoneRevision}}},
        {"handed over, not capable", kPhoneRevision, {commentRequest()}, {}, false, F::updateComputer},
        {"capability absent", kPhoneRevision, {commentRequest()}, {}, std::nullopt, F::updateComputer},
        {"another workspace's request is ignored", kPhoneRevision, {commentRequest(kOtherWorkspace)},
         {kCommentRequest}, true, F::missing},
        {"capital letters never match", "ABCDEF00-0000-4000-8000-00000000000C", {commentRequest()}, {kCommentRequest},
         true, F::missing},
        {"a user's comment not acted on", "c-user", {}, {}, true, W::Plan{W::Request{"c-user"}}},
        {"acted on", "c-acted", {}, {}, true, F::alreadyActedOn},
        {"another source", "c-agent", {}, {}, true, F::alreadyActedOn},
        {"no source", "c-none", {}, {}, true, F::alreadyActedOn},
        {"not on the task", "c-gone", {}, {}, true, F::missing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        try {
            const W::Plan plan = W::plan(c.revisionID, "t1", c.pending, c.unsent, snapshot(c.capability));
            ASSERT_TRUE(std::holds_alternative<W::Plan>(c.expected));
            EXPECT_EQ(plan, std::get<W::Plan>(c.expected));
        } catch (const W::Failure &failure) {
            ASSERT_TRUE(std::holds_alternative<F>(c.expected)) << failure.description();
            EXPECT_EQ(failure.code(), std::get<F>(c.expected));
        }
    }
    PhoneSnapshot bare = snapshot(true);
    bare.commentsByTask.reset();
    EXPECT_THROW(W::plan("c-user", "t1", {}, {}, bare), W::Failure);
    EXPECT_EQ(W::Failure(F::updateComputer).description(),
              "Update Quillmere on your computer to withdraw revision requests it has already received.");
}

TEST(RevisionWithdrawal, PendingRequestsKeepWithdrawalsAlive)
{
    const PhoneRequest withdrawal = request(*Uuid::parse("00000000-0000-4000-8000-0000000000AA"), kOtherWorkspace,
                                            PhoneRequest::WithdrawComment{.taskID = "t1", .commentID = "c-user"});
    const std::set<std::string> ids{"c-user", kPhoneRevision, "c-done"};
    EXPECT_TRUE(W::stillWithdrawing(ids, {}).empty());
    EXPECT_EQ(W::stillWithdrawing(ids, {withdrawal, commentRequest()}),
              (std::set<std::string>{"c-user", kPhoneRevision}));

    EXPECT_TRUE(W::hidesRejection(commentRequest(), {kPhoneRevision}));
    EXPECT_FALSE(W::hidesRejection(commentRequest(), {"c-user"}));
    const PhoneRequest notComment =
        request(kCommentRequest, kWorkspace, PhoneRequest::WithdrawComment{.taskID = "t1", .commentID = "x"});
    EXPECT_FALSE(W::hidesRejection(notComment, {kPhoneRevision}));

    EXPECT_TRUE(W::isOffered(comment("c", "user", std::nullopt), snapshot(true)));
    EXPECT_FALSE(W::isOffered(comment("c", "user", std::nullopt), snapshot(false)));
    EXPECT_FALSE(W::isOffered(comment("c", "user", "now"), snapshot(true)));
    EXPECT_FALSE(W::isOffered(comment("c", "User", std::nullopt), snapshot(true)));
}
