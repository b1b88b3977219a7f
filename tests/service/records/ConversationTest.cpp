#include "service/records/Conversation.h"

#include <gtest/gtest.h>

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
