#include "service/records/AgentOptions.h"
#include "service/records/Conversation.h"
#include "service/records/ConversationDraft.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quillmere;
using pairwell::json::decodeAs;
using pairwell::json::DecodeError;
using pairwell::json::parse;
using pairwell::json::Value;

TEST(ConversationPage, DecodesOptionalsAndRefusesBrokenPages)
{
    const auto page = decodeAs<ConversationPage>(parse(R"({"events":[
        {"id":"e1","runId":null,"seq":3,"kind":"message","title":"Claude","text":"Hi","createdAt":"t"}],
        "hasMore":false,"children":null,"future":1})"));
    ASSERT_EQ(page.events.size(), 1u);
    EXPECT_FALSE(page.events[0].runId);
    EXPECT_FALSE(page.before);
    EXPECT_FALSE(page.children);
    EXPECT_EQ(encode(page), parse(R"({"events":[{"id":"e1","seq":3,"kind":"message","title":"Claude","text":"Hi",
        "createdAt":"t"}],"hasMore":false})"));

    const char *broken[] = {
        R"({"events":[]})", // hasMore required
        R"({"events":[{"id":"e","seq":"3","kind":"k","title":"t","text":"","createdAt":"c"}],"hasMore":false})", // seq
                                                                                                                 // text
        R"({"events":[{"id":"e","seq":3,"kind":"k","text":"","createdAt":"c"}],"hasMore":false})", // no title
    };
    for (const char *json : broken) {
        SCOPED_TRACE(json);
        EXPECT_THROW(decodeAs<ConversationPage>(parse(json)), DecodeError);
    }
}

TEST(TaskChildAgent, OnlyChildEventsWithTheThreadMarkAndADecodableTextCarryOne)
{
    const auto event = [](std::string kind, std::string id, std::string text) {
        return ConversationEvent{.id = std::move(id),
                                 .runId = "r",
                                 .seq = 1,
                                 .kind = std::move(kind),
                                 .title = "",
                                 .text = std::move(text),
                                 .createdAt = "t"};
    };
    const std::string valid = R"({"name":"Explorer","state":"running","extra":true})";
    const struct
    {
        ConversationEvent event;
        bool carries;
    } cases[] = {
        {event("child", "r:child:thread:7", valid), true},
        {event("Child", "r:child:thread:7", valid), false},
        {event("child", "r:child:7", valid), false},
        {event("child", "r:child:thread:7", "{}"), false},
        {event("child", "r:child:thread:7", "not json"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.event.kind + " " + c.event.id + " " + c.event.text);
        EXPECT_EQ(TaskChildAgent::fromEvent(c.event).has_value(), c.carries);
    }
    const auto child = TaskChildAgent::fromEvent(cases[0].event);
    EXPECT_EQ(child->name, "Explorer");
    EXPECT_FALSE(child->lastKnown);
}

TEST(ConversationRecords, DecodeOrFailWhole)
{
    const char *event = R"({"id":"e","seq":1,"kind":"message","title":"t","text":"","createdAt":"c"})";
    const std::string comment =
        R"({"id":"c","text":"Hi","createdAt":"t","delivery":"pending","images":[]})";
    const std::string options = R"("defaultAgent":"codex","availableAgents":["codex"],"agentModels":[])";
    const struct
    {
        std::function<void()> decode;
        bool decodes;
        const char *why;
    } cases[] = {
        {[&] { decodeAs<ConversationComments>(parse(R"({"comments":[)" + comment + R"(],"revision":3,"composerAccepted":true})")); },
         true, "comments"},
        {[&] { decodeAs<ConversationComments>(parse(R"({"comments":[],"revision":"3","composerAccepted":true})")); },
         false, "a revision of digits is no number"},
        {[&] { decodeAs<ConversationComments>(parse(R"({"comments":[],"revision":3})")); }, false,
         "composerAccepted is required"},
        {[&] { decodeAs<ConversationComments>(parse(R"({"comments":[],"revision":3,"composerAccepted":null})")); },
         false, "null in a required field"},
        {[&] { decodeAs<ConversationPage>(parse(std::string(R"({"events":[)") + event + R"(],"hasMore":false,"before":null})")); },
         true, "null optional"},
        {[&] { decodeAs<ConversationPage>(parse(std::string(R"({"events":[)") + event + R"(],"hasMore":false,"before":"4"})")); },
         false, "wrong-typed optional"},
        {[&] { decodeAs<ConversationAgentOptions>(parse("{" + options + R"(,"supportsCodexSteering":null})")); }, true,
         "null flag"},
        {[&] { decodeAs<ConversationAgentOptions>(parse("{" + options + R"(,"supportsCodexSteering":"true"})")); },
         false, "a flag as text"},
        {[&] { decodeAs<ConversationAgentOptions>(parse(R"({"defaultAgent":"codex","availableAgents":["cursor"],"agentModels":[]})")); },
         false, "an agent none of the three"},
        {[&] { decodeAs<std::optional<ConversationAgentOptions>>(parse("null")); }, true, "a null options reply"},
        {[&] { decodeAs<ConversationDraft>(parse("null")); }, false, "a null draft reply"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        if (c.decodes)
            EXPECT_NO_THROW(c.decode());
        else
            EXPECT_THROW(c.decode(), DecodeError);
    }
}
