#include "model/PlanRevision.h"
#include "pairwell/markdown/TaskPlan.h"
#include "platform/ondevice/ScriptedOnDeviceModel.h"
#include "tests/ui/task/TaskTestSupport.h"

#include <gtest/gtest.h>

using namespace quillmere;
using pairwell::TaskPlan::PlanError;
namespace json = pairwell::json;

namespace {

struct Revision
{
    ondevice::ScriptedOnDeviceModel model;
    std::shared_ptr<ondevice::Cancellation> cancellation = std::make_shared<ondevice::Cancellation>();

    tasktest::Outcome<std::string> revise(std::string plan, std::string instruction, std::string context = "ctx")
    {
        return tasktest::run(revisePlan(model, std::move(plan), std::move(instruction), std::move(context),
                                              cancellation));
    }
};

std::optional<PlanError::Code> planError(const tasktest::Outcome<std::string> &outcome)
{
    const auto error = tasktest::errorAs<PlanError>(outcome.error);
    return error ? std::optional(error->code()) : std::nullopt;
}

} // namespace

TEST(PlanRevision, RefusesBeforeAskingTheModel)
{
    using C = PlanError::Code;
    const struct
    {
        std::string plan, instruction;
        ondevice::Availability availability;
        C expected;
    } cases[] = {
        {std::string(100'001, 'a'), "x", ondevice::Availability::notEligible, C::invalidDocument},
        {std::string(9'001, 'a'), "x", ondevice::Availability::notReady, C::unavailable},
        {std::string(9'001, 'a'), "x", ondevice::Availability::available, C::contextTooLong},
        {"plan", std::string(2'001, 'i'), ondevice::Availability::available, C::contextTooLong},
    };
    for (const auto &c : cases) {
        Revision r;
        r.model.modelAvailability = c.availability;
        const auto outcome = r.revise(c.plan, c.instruction);
        EXPECT_EQ(planError(outcome), c.expected);
        EXPECT_TRUE(r.model.calls().empty());
    }
    Revision unavailable;
    unavailable.model.modelAvailability = ondevice::Availability::notReady;
    EXPECT_EQ(tasktest::errorAs<PlanError>(unavailable.revise("p", "x").error)->description(),
              "The on-device model is getting ready. Try again shortly or add details yourself.");
}

TEST(PlanRevision, RevisesTheWholePlan)
{
    Revision r;
    r.model.answer(json::Value{{"markdown", "\n  # New plan\n- [ ] Step\n\n"}});
    std::string context(5'000, 'c');
    const auto outcome = r.revise("# Old", "Add a step", context);
    ASSERT_TRUE(outcome.value) << (outcome.error ? "threw" : "");
    EXPECT_EQ(*outcome.value, "# New plan\n- [ ] Step");
    ASSERT_EQ(r.model.calls().size(), 1u);
    const auto &call = r.model.calls()[0];
    EXPECT_EQ(call.instructions, pairwell::TaskPlan::kRevisionInstructions);
    EXPECT_EQ(call.prompt, "Editing request: Add a step\n<task_context>" + std::string(2'000, 'c')
                               + "</task_context>\n<plan_document># Old</plan_document>");
    EXPECT_EQ(call.schema, revisedPlanSchema());
    EXPECT_EQ(call.schema.schema["properties"]["markdown"]["description"],
              "The complete revised plan as Markdown, without outer code fences.");

    Revision empty;
    empty.model.answer(json::Value{{"markdown", " \n "}});
    EXPECT_EQ(planError(empty.revise("", "Draft")), PlanError::Code::emptyResponse);
    Revision failing;
    failing.model.fail("The model refused.");
    EXPECT_EQ(tasktest::errorAs<ondevice::ScriptedOnDeviceModel::ModelError>(failing.revise("p", "x").error)->description(),
              "The model refused.");
}

TEST(PlanRevision, ProofreadsProseLinesOnly)
{
    const std::string plan = "## Stpes\r\n- [ ] Wrte tests https://x.org\r\n```\nkeep this\n```";
    Revision good;
    good.model.answer(json::Value{{"lines", {"Steps", "Write tests https://x.org"}}});
    const auto outcome = good.revise(plan, "Please PROOFREAD");
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(*outcome.value, "## Steps\n- [ ] Write tests https://x.org\n```\nkeep this\n```");
    ASSERT_EQ(good.model.calls().size(), 1u);
    EXPECT_EQ(good.model.calls()[0].instructions, pairwell::TaskPlan::kProofreadingInstructions);
    EXPECT_EQ(good.model.calls()[0].schema, proofreadLinesSchema());

    const std::vector<json::Value> rejected{
        json::Value{{"lines", {"Steps"}}},
        json::Value{{"lines", {"Steps", "Write\ntests https://x.org"}}},
        json::Value{{"lines", {"", "Write tests https://x.org"}}},
        json::Value{{"lines", {"Steps", "Write tests https://y.org"}}},
    };
    for (const json::Value &answer : rejected) {
        Revision r;
        r.model.answer(answer);
        EXPECT_EQ(planError(r.revise(plan, "proofread")), PlanError::Code::incompleteProofreading) << answer.dump();
    }

    Revision codeOnly; // no script: a call would fail the test
    const auto unchanged = codeOnly.revise("```\nonly code\n```\n\n    indented", "proofread");
    ASSERT_TRUE(unchanged.value);
    EXPECT_EQ(*unchanged.value, "```\nonly code\n```\n\n    indented");
    EXPECT_EQ(codeOnly.model.unexpectedCalls(), 0);
    EXPECT_TRUE(codeOnly.model.calls().empty());
}

TEST(PlanRevision, CancellationDropsEvenAnAnswer)
{
    Revision r;
    r.model.hold(json::Value{{"markdown", "late"}}, /*evenWhenCancelled=*/true);
    const quillmere::test::Started revising(revisePlan(r.model, "p", "x", "", r.cancellation));
    ASSERT_TRUE(tasktest::waitUntil([&] { return r.model.waiting() == 1; }));
    r.cancellation->cancel();
    ASSERT_TRUE(tasktest::waitUntil([&] { return revising.done(); }));
    EXPECT_TRUE(tasktest::errorAs<ondevice::CancelledError>(revising.error()));
}
