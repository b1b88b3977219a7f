#include "service/records/AgentTools.h"

#include "pairwell/json/Write.h"
#include "tests/service/records/BothReaders.h"

#include <functional>
#include <gtest/gtest.h>

using namespace quillmere;
using pairwell::json::decodeAs;
using pairwell::json::DecodeError;
using pairwell::json::parse;
using quillmere::test::expectGolden;

namespace {

constexpr const char *kSeat = R"({"agent":"codex","effectiveModel":"gpt-5","effort":"high","installed":true,"modelTitle":"GPT-5"})";

} // namespace

TEST(AgentToolRecords, GoldenFormsRoundTrip)
{
    const struct
    {
        const char *why;
        std::function<void()> check;
    } cases[] = {
        {"catalog",
         [] {
             expectGolden<agent_actions::Catalog>(
                 R"({"actions":[{"description":"","invocation":"\/review","kind":"command","name":"review"},{"description":"Writes tests","invocation":"$tests","kind":"skill","name":"tests"}]})");
         }},
        {"options",
         [] {
             expectGolden<council::Options>(
                 R"({"files":[{"byteCount":12,"contentType":"text\/plain","createdAt":"2026-01-02T03:04:05.006Z","id":"8f0c2a4e-1b3d-4c5e-9f60-718293a4b5c6","name":"notes.txt","sha256":"0000000000000000000000000000000000000000000000000000000000000000","taskId":"t1"}],"seats":[{"agent":"claude-code","choices":[{"agent":"claude-code","id":"opus","title":"Opus"}],"effort":"xhigh","installed":true,"model":"opus"},{"agent":"gemini","choices":[],"effort":"medium","installed":false,"model":"gemini-2.5-pro"}]})");
         }},
        {"review",
         [] {
             expectGolden<council::Review>(std::string(R"({"context":[{"name":"Notes","text":"a\nb"}],"fingerprint":"f0","question":" Why? ","seats":[)")
                                           + kSeat + R"(],"synthesis":"gemini"})");
         }},
        {"run in full",
         [] {
             expectGolden<council::Run>(
                 R"({"failure":"No adviser answered.","id":"r1","question":"Why?","recommendation":"# Recommendation\nDo it.","recommendationOutdated":true,"seats":[{"agent":"claude-code","answer":"Yes.","attempts":2,"effectiveModel":"opus","effort":"low","failure":"Timed out.","installed":true,"modelTitle":"Opus","state":"answered","usage":{"costEstimateUSD":0.5,"inputTokens":12345,"outputTokens":7,"scope":"reported"}}],"state":"partial","synthesis":"claude-code","synthesisAttempts":1,"synthesisState":"answered","synthesisUsage":{"scope":"reported"}})");
         }},
        {"status with a run",
         [] {
             expectGolden<council::Status>(std::string(R"({"run":{"id":"r1","question":"Q","seats":[)") + kSeat
                                           + R"(],"state":"consulting","synthesis":"codex"}})");
         }},
        {"status without a run", [] { expectGolden<council::Status>(R"({})"); }},
        {"goal",
         [] {
             expectGolden<codex_goal::Response>(
                 R"({"goal":{"objective":"Ship it","status":"budgetLimited","timeUsedSeconds":3723,"tokenBudget":25000,"tokensUsed":12345,"version":"v7"}})");
         }},
        {"no goal", [] { expectGolden<codex_goal::Response>(R"({})"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        c.check();
    }
}

TEST(AgentToolRecords, DecodeStrictly)
{
    // Null and absent read alike; a minimal seat is not started; states
    // outside the tables and keys no record names are kept or ignored.
    EXPECT_FALSE(decodeAs<council::Status>(parse(R"({"run":null})")).run);
    EXPECT_FALSE(decodeAs<council::Status>(parse(R"({"other":1})")).run);
    EXPECT_FALSE(decodeAs<council::Seat>(parse(kSeat)).state);
    const auto run = decodeAs<council::Run>(parse(
        std::string(R"({"id":"r","state":"exploded","question":"Q","extra":[1],"seats":[{"agent":"gemini","modelTitle":"P","effectiveModel":"p","effort":"low","installed":false,"state":"dreaming","more":{}}],"synthesis":"gemini"})")));
    EXPECT_EQ(run.state, "exploded");
    EXPECT_EQ(run.seats.at(0).state, "dreaming");
    EXPECT_FALSE(run.recommendationOutdated);
    EXPECT_FALSE(decodeAs<codex_goal::Response>(parse(R"({"goal":null})")).goal);

    const struct
    {
        const char *why;
        std::function<void()> decode;
    } failing[] = {
        {"an action without name",
         [] { decodeAs<agent_actions::Catalog>(parse(R"({"actions":[{"kind":"skill","description":"","invocation":"/a"}]})")); }},
        {"a description under another key",
         [] {
             decodeAs<agent_actions::Catalog>(
                 parse(R"({"actions":[{"name":"a","kind":"skill","summary":"x","invocation":"/a"}]})"));
         }},
        {"a seat of an unknown agent",
         [] {
             decodeAs<council::Options>(parse(
                 R"({"files":[],"seats":[{"agent":"claude","installed":true,"choices":[],"model":"m","effort":"e"}]})"));
         }},
        {"usage without scope",
         [] {
             decodeAs<council::Run>(parse(
                 R"({"id":"r","state":"complete","question":"Q","synthesis":"codex","seats":[{"agent":"codex","modelTitle":"M","effectiveModel":"m","effort":"e","installed":true,"usage":{"inputTokens":1}}]})"));
         }},
        {"a review without fingerprint",
         [] { decodeAs<council::Review>(parse(R"({"question":"Q","context":[],"seats":[],"synthesis":"codex"})")); }},
        {"a run whose attempts are text",
         [] {
             decodeAs<council::Run>(parse(
                 R"({"id":"r","state":"complete","question":"Q","synthesis":"codex","seats":[{"agent":"codex","modelTitle":"M","effectiveModel":"m","effort":"e","installed":true,"attempts":"2"}]})"));
         }},
        {"a file without sha256",
         [] {
             decodeAs<council::Options>(parse(
                 R"({"seats":[],"files":[{"id":"i","taskId":"t","name":"n","contentType":"text/plain","createdAt":"c","byteCount":1}]})"));
         }},
        {"a goal whose budget is text",
         [] {
             decodeAs<codex_goal::Response>(
                 parse(R"({"goal":{"objective":"o","status":"active","version":"v","tokenBudget":"1000"}})"));
         }},
        {"a goal without version",
         [] { decodeAs<codex_goal::Response>(parse(R"({"goal":{"objective":"o","status":"active"}})")); }},
    };
    for (const auto &c : failing) {
        SCOPED_TRACE(c.why);
        EXPECT_THROW(c.decode(), DecodeError);
    }
}
