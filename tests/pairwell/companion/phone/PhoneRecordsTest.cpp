#include "pairwell/companion/phone/PhoneRecords.h"

#include "pairwell/json/Write.h"

#include <gtest/gtest.h>

using namespace pairwell;

namespace {

PhoneComment comment(std::optional<std::string> source, std::optional<std::string> actedOnAt,
                     std::optional<std::string> activityID, std::optional<std::string> delivery = std::nullopt,
                     std::optional<std::string> pickedUpAt = std::nullopt)
{
    return PhoneComment{.id = "c1",
                        .text = "Please retry",
                        .createdAt = "2026-12-14T05:44:11.123Z",
                        .delivery = std::move(delivery),
                        .pickedUpAt = std::move(pickedUpAt),
                        .source = std::move(source),
                        .actedOnAt = std::move(actedOnAt),
                        .activityID = std::move(activityID),
                        .activityState = std::nullopt};
}

} // namespace

TEST(PhoneComment, DerivedFlagsReadOnlyPresenceAndExactTexts)
{
    const auto none = std::nullopt;
    const struct
    {
        const char *why;
        PhoneComment comment;
        bool userWithFlag, userWithoutFlag, actedOn, reached, canWithdraw;
    } cases[] = {
        {"user, untouched", comment("user", none, none), true, true, false, false, true},
        {"capitalised source", comment("User", none, none), false, false, false, false, false},
        {"no source", comment(none, none, none), true, false, false, false, false},
        {"acted on without activity", comment("user", "t", none), true, true, false, false, false},
        {"acted on with activity", comment("agent", "t", "a1"), false, false, true, false, false},
        {"delivered", comment("user", none, none, "delivered"), true, true, false, true, true},
        {"queued", comment("user", none, none, "queued"), true, true, false, false, true},
        {"picked up, no delivery", comment(none, none, none, none, ""), true, false, false, true, false},
        {"picked up, other delivery", comment(none, none, none, "failed", "t"), true, false, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.comment.isUserComment(true), c.userWithFlag);
        EXPECT_EQ(c.comment.isUserComment(false), c.userWithoutFlag);
        EXPECT_EQ(c.comment.wasActedOn(), c.actedOn);
        EXPECT_EQ(c.comment.reachedAgent(), c.reached);
        EXPECT_EQ(c.comment.canWithdraw(), c.canWithdraw);
    }
}

TEST(PhoneAgentTexts, TitlesAndAgentDefault)
{
    EXPECT_EQ(title(PhoneAgent::claude), "Claude");
    EXPECT_EQ(title(PhoneAgent::gemini), "Gemini");
    EXPECT_EQ(json::valueOf<PhoneAgent>("claude-code"), PhoneAgent::claude);
    EXPECT_EQ(json::valueOf<PhoneAgent>("claude"), std::nullopt);
    const std::vector<AgentModelChoice> models{
        {.agent = PhoneAgent::codex, .id = "gpt", .title = "GPT"},
        {.agent = PhoneAgent::gemini, .id = "g-pro", .title = "Gemini Pro"},
        {.agent = PhoneAgent::gemini, .id = "g-flash", .title = "Gemini Flash"},
    };
    EXPECT_EQ(agentDefaultTitle(PhoneAgent::gemini, models), "Agent default (Gemini Pro)");
    EXPECT_EQ(agentDefaultTitle(PhoneAgent::gemini, {models[0]}), "Agent default");
    EXPECT_EQ(agentDefaultTitle(PhoneAgent::codex, models), "Agent default");
    EXPECT_EQ(agentDefaultTitle(PhoneAgent::claude, models), "Agent default");
}

TEST(PhoneRecordsCoding, RoundTripAndStrictFailures)
{
    const PhoneComment full{.id = "c1",
                            .text = "a/b",
                            .createdAt = "2026-12-14T05:44:11Z",
                            .delivery = "delivered",
                            .pickedUpAt = "2026-12-14T05:45:00Z",
                            .source = "user",
                            .actedOnAt = "2026-12-14T05:46:00Z",
                            .activityID = "act-1",
                            .activityState = "done"};
    EXPECT_EQ(json::decodeAs<PhoneComment>(encode(full)), full);
    EXPECT_EQ(json::write(encode(comment(std::nullopt, std::nullopt, std::nullopt))),
              R"({"createdAt":"2026-12-14T05:44:11.123Z","id":"c1","text":"Please retry"})");

    const PhoneProject project{.id = "p1", .name = "Web", .createdAt = Timestamp{787'000'000.5}};
    EXPECT_EQ(json::write(encode(project)), R"({"createdAt":787000000.5,"id":"p1","name":"Web"})");
    EXPECT_EQ(json::decodeAs<PhoneProject>(json::parse(R"({"id":"p1","name":"Web","createdAt":null})")).createdAt,
              std::nullopt);
    const PhoneAgentChoices empty = json::decodeAs<PhoneAgentChoices>(json::parse("{}"));
    EXPECT_EQ(empty, (PhoneAgentChoices{
                         .defaultAgent = std::nullopt, .availableAgents = std::nullopt, .agentModels = std::nullopt}));
    EXPECT_NE(empty, (PhoneAgentChoices{.defaultAgent = std::nullopt,
                                        .availableAgents = std::vector<PhoneAgent>{},
                                        .agentModels = std::nullopt}));

    const struct
    {
        const char *json;
        const char *why;
        json::Value (*decode)(const json::Value &);
    } failures[] = {
        {R"({"id":"p1"})", "project without name",
         [](const json::Value &v) { return encode(json::decodeAs<PhoneProject>(v)); }},
        {R"({"id":"p1","name":"W","createdAt":"2026-12-14T05:44:11Z"})", "ISO project date",
         [](const json::Value &v) { return encode(json::decodeAs<PhoneProject>(v)); }},
        {R"({"id":"c","text":"t"})", "comment without createdAt",
         [](const json::Value &v) { return encode(json::decodeAs<PhoneComment>(v)); }},
        {R"({"id":"c","text":"t","createdAt":"x","source":1})", "numeric source",
         [](const json::Value &v) { return encode(json::decodeAs<PhoneComment>(v)); }},
        {R"({"agent":"codex","id":"m"})", "model without title",
         [](const json::Value &v) { return encode(json::decodeAs<AgentModelChoice>(v)); }},
        {R"({"agent":"claude","id":"m","title":"t"})", "agent title instead of raw value",
         [](const json::Value &v) { return encode(json::decodeAs<AgentModelChoice>(v)); }},
        {R"({"availableAgents":["codex","Codex"]})", "unknown agent in a list",
         [](const json::Value &v) { return encode(json::decodeAs<PhoneAgentChoices>(v)); }},
        {R"({"id":"r","at":null})", "pickup without date",
         [](const json::Value &v) { return encode(json::decodeAs<PhoneAgentPickup>(v)); }},
    };
    for (const auto &f : failures)
        EXPECT_THROW(f.decode(json::parse(f.json)), json::DecodeError) << f.why;
}
