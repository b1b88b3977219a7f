#pragma once

#include "tests/model/ModelHarness.h"
#include "tests/ui/conversation/ConversationFixtures.h"
#include "ui/conversation/logic/TaskConversationController.h"

#include <memory>

namespace quillmere::test {

inline json::Value page(std::vector<ConversationEvent> events, bool hasMore = false,
                        std::optional<std::int64_t> before = std::nullopt,
                        std::optional<std::vector<ConversationEvent>> children = std::nullopt)
{
    return data(encode(ConversationPage{
        .events = std::move(events), .before = before, .hasMore = hasMore, .children = std::move(children)}));
}

inline json::Value comments(std::int64_t revision, bool accepted = false, std::vector<WorkComment> list = {})
{
    return data(encode(
        ConversationComments{.comments = std::move(list), .revision = revision, .composerAccepted = accepted}));
}

// A model over the fake service, answering every read of the thread, and a
// controller for task "t1" (in progress, with a working codex run "r1").
class ControllerHarness
{
public:
    explicit ControllerHarness(bool withRun = true)
    {
        Workspace w = workspace({task("t1", "A", WorkStatus::working)});
        if (withRun) {
            AgentRun r = threadRun("r1", "t1", "working", Agent::codex);
            r.codexTurnId = "turn-1";
            w.agentRuns = {r};
            w.agentAssignments = {{"t1", "r1"}};
        }
        h.snapshot = w;
        h.handlers["native_task_conversation"] = [](const json::Value &) { return page({}); };
        h.handlers["native_task_comments"] = [](const json::Value &) { return comments(1); };
        h.handlers["native_task_draft"] = [this](const json::Value &) { return data({{"text", storedDraft}}); };
        h.handlers["native_agent_options"] = [](const json::Value &) { return data(encode(options())); };
        h.handlers["native_agent_efforts"] = [](const json::Value &) { return data(nullptr); };
        h.handlers["get_task_agent_run"] = [](const json::Value &) { return data(nullptr); };
        h.handlers["native_task_save_draft"] = [](const json::Value &) { return data(json::Value::object()); };
        h.start();
        EXPECT_EQ(run(h.store().refresh()), nullptr);
    }

    conversation::TaskConversationController &open()
    {
        controller = std::make_unique<conversation::TaskConversationController>(h.model(), h.store().tasks().front());
        controller->start();
        h.settle();
        return *controller;
    }
    // Publishes a changed snapshot.
    void publish(const std::function<void(Workspace &)> &change)
    {
        change(h.snapshot);
        EXPECT_EQ(run(h.store().refresh()), nullptr);
        h.settle();
    }
    AgentRun &latest() { return h.snapshot.agentRuns.front(); }

    std::string storedDraft = "stored";
    ModelHarness h;
    std::unique_ptr<conversation::TaskConversationController> controller;
};

} // namespace quillmere::test
