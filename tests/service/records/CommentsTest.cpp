#include "service/records/Comments.h"

#include <gtest/gtest.h>

using namespace quillmere;
using pairwell::json::decodeAs;
using pairwell::json::DecodeError;
using pairwell::json::parse;
using pairwell::json::Value;

namespace {

Value comment()
{
    return parse(R"({
        "actedOnAt": "a", "activityID": "act", "activityState": "done", "source": "user", "id": "c1",
        "text": "Please rename it", "createdAt": "2025-01-01T00:00:00Z", "delivery": "queued", "pickedUpAt": "p",
        "steering": "accepted", "steerTurnId": "turn", "agent": "codex",
        "images": [{"id": "i1", "name": "shot.png", "mimeType": "image/png", "extra": 1}]
    })");
}

} // namespace

TEST(WorkCommentDecode, ReadsAndReadsBackEqual)
{
    const WorkComment c = decodeAs<WorkComment>(comment());
    EXPECT_EQ(c.agent, Agent::codex);
    ASSERT_EQ(c.images.size(), 1u);
    EXPECT_EQ(c.images[0], (CommentImage{.id = "i1", .name = "shot.png", .mimeType = "image/png"}));
    EXPECT_EQ(decodeAs<WorkComment>(encode(c)), c);

    Value bare = parse(R"({"id": "c2", "text": "", "createdAt": "t", "delivery": "somewhere-new", "images": []})");
    const WorkComment minimal = decodeAs<WorkComment>(bare);
    EXPECT_TRUE(minimal.images.empty());
    EXPECT_EQ(minimal.delivery, "somewhere-new");
    EXPECT_EQ(decodeAs<WorkComment>(encode(minimal)), minimal);
}

TEST(WorkCommentDecode, RejectsBrokenFields)
{
    const struct
    {
        const char *pointer;
        std::optional<Value> value;
    } cases[] = {
        {"/images", std::nullopt},    {"/images", Value(nullptr)}, {"/delivery", std::nullopt},
        {"/createdAt", std::nullopt}, {"/text", Value(nullptr)},   {"/id", std::nullopt},
        {"/agent", Value("claude")},  {"/agent", Value("user")},   {"/images/0/mimeType", std::nullopt},
        {"/images/0/id", Value(1)},   {"/steering", Value(false)}, {"/source", Value(1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pointer);
        Value v = comment();
        const Value::json_pointer pointer(c.pointer);
        if (c.value)
            v[pointer] = *c.value;
        else
            v[pointer.parent_pointer()].erase(pointer.back());
        EXPECT_THROW(decodeAs<WorkComment>(v), DecodeError);
    }
}

TEST(WorkCommentFacts, DerivedFromDeliveryAndDates)
{
    const struct
    {
        std::optional<std::string> actedOnAt, activityID, pickedUpAt, source;
        const char *delivery;
        bool actedOn, reached, withdrawable, pairedWithdrawable, own;
    } cases[] = {
        {"a", "act", {}, "user", "delivered", true, true, false, false, true},
        {"a", {}, {}, "user", "local", false, false, false, false, true},
        {{}, "act", {}, "user", "pending", false, false, true, true, true},
        {{}, {}, "p", {}, "queued", false, true, true, false, false},
        {{}, {}, {}, "agent", "needs-review", false, false, false, false, false},
        {{}, {}, {}, "User", "withdrawn", false, false, false, false, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(i);
        WorkComment w = decodeAs<WorkComment>(comment());
        w.actedOnAt = c.actedOnAt;
        w.activityID = c.activityID;
        w.pickedUpAt = c.pickedUpAt;
        w.source = c.source;
        w.delivery = c.delivery;
        EXPECT_EQ(w.actedOn(), c.actedOn);
        EXPECT_EQ(w.reachedAgent(), c.reached);
        EXPECT_EQ(w.withdrawable(), c.withdrawable);
        EXPECT_EQ(w.withdrawableFromPairedDevice(), c.pairedWithdrawable);
        EXPECT_EQ(w.ownRequest(), c.own);
    }
}

TEST(DraftImageDecode, MakesANewIdEachTimeAndWritesOnlyThreeKeys)
{
    const Value reply = parse(R"({"id": "ignored", "name": "a.png", "mimeType": "image/png", "data": "iVBORw0KGgo="})");
    const DraftImage first = decodeAs<DraftImage>(reply);
    const DraftImage second = decodeAs<DraftImage>(reply);
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(std::tie(first.name, first.mimeType, first.data), std::tie(second.name, second.mimeType, second.data));
    EXPECT_NE(first.id.text(), "ignored");
    ASSERT_TRUE(first.bytes().has_value());
    EXPECT_EQ(first.bytes()->size(), 8u);

    const Value written = encode(first);
    EXPECT_EQ(written, parse(R"({"name": "a.png", "mimeType": "image/png", "data": "iVBORw0KGgo="})"));

    // Not Base64: still a record, but no bytes to show.
    EXPECT_FALSE(decodeAs<DraftImage>(parse(R"({"name": "a", "mimeType": "m", "data": "!!"})")).bytes());
    EXPECT_EQ(decodeAs<std::optional<DraftImage>>(Value(nullptr)), std::nullopt);
    for (const char *bad : {R"({"name": "a", "mimeType": "m"})", R"({"name": "a", "mimeType": null, "data": ""})",
                            R"({"name": 1, "mimeType": "m", "data": ""})"})
        EXPECT_THROW(decodeAs<DraftImage>(parse(bad)), DecodeError) << bad;
}
