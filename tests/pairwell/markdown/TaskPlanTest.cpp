#include "pairwell/markdown/MarkdownPlanFile.h"
#include "pairwell/markdown/TaskPlan.h"

#include <gtest/gtest.h>

using namespace pairwell;
using TaskPlan::PlanError;

namespace {

PlanError::Code codeOf(const auto &call)
{
    try {
        call();
    } catch (const PlanError &e) {
        return e.code();
    }
    ADD_FAILURE() << "no PlanError";
    return PlanError::Code::unavailable;
}

std::vector<std::uint8_t> bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

const std::string kAstral = "\U0001F600"; // two UTF-16 units, four bytes

} // namespace

TEST(TaskPlanLimits, ValidateDecodeAndWriteShareOneRule)
{
    const std::string exactly = std::string(99'998, 'a') + kAstral;
    const struct
    {
        std::string text;
        bool valid;
        const char *why;
    } cases[] = {
        {exactly, true, "100,000 units, the last two one character"},
        {exactly + "a", false, "100,001 units"},
        {std::string("a\0b", 3), false, "a NUL"},
        {"", true, "empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        if (c.valid) {
            EXPECT_NO_THROW(TaskPlan::validate(c.text));
            EXPECT_EQ(TaskPlan::decode(bytes(c.text)), c.text);
            EXPECT_EQ(MarkdownPlanFile{c.text}.contents(), c.text);
            EXPECT_EQ(MarkdownPlanFile::read(bytes(MarkdownPlanFile{c.text}.contents())).markdown, c.text);
        } else {
            EXPECT_EQ(codeOf([&] { TaskPlan::validate(c.text); }), PlanError::Code::invalidDocument);
            EXPECT_EQ(codeOf([&] { TaskPlan::decode(bytes(c.text)); }), PlanError::Code::invalidDocument);
            EXPECT_EQ(codeOf([&] { (void)MarkdownPlanFile{c.text}.contents(); }), PlanError::Code::invalidDocument);
        }
    }
    // Files have a byte limit of their own, checked first.
    EXPECT_EQ(codeOf([&] { TaskPlan::decode(std::vector<std::uint8_t>(400'001, 'a')); }),
              PlanError::Code::invalidDocument);
    EXPECT_EQ(codeOf([&] { TaskPlan::decode(bytes("caf\xC3")); }), PlanError::Code::invalidDocument);
    EXPECT_EQ(TaskPlan::decode(bytes("line\r\n  kept  ")), "line\r\n  kept  ");
    EXPECT_EQ(MarkdownPlanFile::read({}).markdown, "");
    EXPECT_EQ(PlanError(PlanError::Code::invalidDocument).description(),
              "Choose a UTF-8 Markdown file with no more than 100,000 characters.");
    EXPECT_EQ(PlanError::unavailable("Why.").description(), "Why.");
}

TEST(TaskPlanTexts, FilenameStarterAndRequest)
{
    const struct
    {
        std::string reference;
        std::string name;
    } names[] = {
        {"ab-12", "AB-12-plan.md"},
        {std::string(100, 'q'), std::string(80, 'Q') + "-plan.md"},
        {"", "Task-plan.md"},
        {"é/ü ?", "Task-plan.md"},
        {"straße 7", "STRASSE7-plan.md"},
    };
    for (const auto &c : names)
        EXPECT_EQ(TaskPlan::filename(c.reference), c.name) << c.reference;

    EXPECT_EQ(TaskPlan::starter("Ship", "", ""),
              "# Ship\n\n## Goal\n\nShip\n\n## Steps\n\n- [ ] Confirm the approach.\n- [ ] Complete the work.\n"
              "- [ ] Verify the result.\n\n## Definition of done\n\nThe result is complete and verified.\n");
    EXPECT_EQ(TaskPlan::starter(" T ", " ", "Done."),
              "#  T \n\n## Goal\n\n \n\n## Steps\n\n- [ ] Confirm the approach.\n- [ ] Complete the work.\n"
              "- [ ] Verify the result.\n\n## Definition of done\n\nDone.\n");

    for (const char *yes : {"write a detailed plan", "Make me a plan", "PLAN FOR THIS TASK", "draft it a step-by-step plan",
                            "Create a task with a plan please"})
        EXPECT_TRUE(TaskPlan::requested(yes)) << yes;
    for (const char *no : {"planet", "explain the plan", "", "make planning notes", "write a planner"})
        EXPECT_FALSE(TaskPlan::requested(no)) << no;

    EXPECT_EQ(TaskPlan::links("b https://b.org/x) then http://a.org \"https://c.org\" <https://b.org/x>"),
              (std::vector<std::string>{"http://a.org", "https://b.org/x", "https://b.org/x", "https://c.org"}));
}

TEST(TaskPlanRevision, ChecksRunInOrderBeforeAnyModelCall)
{
    const std::string big(9'001, 'a');
    const std::optional<std::string> available;
    const std::optional<std::string> unavailable = "Not here.";
    using C = PlanError::Code;
    const struct
    {
        std::string plan;
        std::string instruction;
        std::optional<std::string> reason;
        std::optional<C> expected;
    } cases[] = {
        {std::string(100'001, 'a'), "", unavailable, C::invalidDocument},
        {big, std::string(3'000, 'i'), unavailable, C::unavailable},
        {big, "", available, C::contextTooLong},
        {std::string(9'000, 'a'), std::string(2'001, 'i'), available, C::contextTooLong},
        {std::string(9'000, 'a'), std::string(2'000, 'i'), available, std::nullopt},
    };
    for (const auto &c : cases) {
        if (c.expected)
            EXPECT_EQ(codeOf([&] { TaskPlan::checkRevision(c.plan, c.instruction, c.reason); }), *c.expected);
        else
            EXPECT_NO_THROW(TaskPlan::checkRevision(c.plan, c.instruction, c.reason));
    }
    EXPECT_TRUE(TaskPlan::asksForProofreading("Please PROOFREAD this"));
    EXPECT_FALSE(TaskPlan::asksForProofreading("proof read"));

    std::string context;
    for (int i = 0; i < 2'500; ++i)
        context += "e\u0301"; // one character, two scalars
    const std::string prompt = TaskPlan::revisionPrompt("# Plan", " shorter ", context);
    std::string cut;
    for (int i = 0; i < 2'000; ++i)
        cut += "e\u0301";
    EXPECT_EQ(prompt, "Editing request:  shorter \n<task_context>" + cut + "</task_context>\n<plan_document># Plan</plan_document>");

    EXPECT_EQ(TaskPlan::acceptedRevision("\n\n  # New\n- [ ] a\n \n"), "# New\n- [ ] a");
    EXPECT_EQ(codeOf([&] { TaskPlan::acceptedRevision(" \n\t\u2028"); }), C::emptyResponse);
    EXPECT_EQ(codeOf([&] { TaskPlan::acceptedRevision(std::string(100'001, 'a')); }), C::invalidDocument);
}

TEST(TaskPlanProofreading, SendsOnlyProseAndKeepsStructure)
{
    const std::string plan = "## Steps  \n"
                             "- [ ] Wrte tests\n"
                             "\n"
                             "```\n"
                             "prose inside a fence\n"
                             "```\n"
                             "    indented code\n"
                             "\tTabbed\n"
                             "  1) see https://x.org/a\n"
                             "> quoted\r\n"
                             "plain";
    const auto proofreading = TaskPlan::Proofreading::prepare(plan);
    const std::vector<TaskPlan::ProofreadingEntry> expected{
        {.line = 0, .prefix = "## ", .body = "Steps  "},
        {.line = 1, .prefix = "- [ ] ", .body = "Wrte tests"},
        {.line = 8, .prefix = "  1) ", .body = "see https://x.org/a"},
        {.line = 9, .prefix = "> ", .body = "quoted"},
        {.line = 10, .prefix = "", .body = "plain"},
    };
    EXPECT_EQ(proofreading.entries, expected);
    EXPECT_EQ(proofreading.prompt(),
              R"(Proofread all 5 strings in this JSON array: ["Steps  ","Wrte tests","see https:\/\/x.org\/a","quoted","plain"])");

    const std::vector<std::string> good{"Steps", "Write tests", "See https://x.org/a", "Quoted", "Plain"};
    EXPECT_EQ(proofreading.apply(good), "## Steps\n"
                                        "- [ ] Write tests\n"
                                        "\n"
                                        "```\n"
                                        "prose inside a fence\n"
                                        "```\n"
                                        "    indented code\n"
                                        "\tTabbed\n"
                                        "  1) See https://x.org/a\n"
                                        "> Quoted\n" // the carriage return lay outside both groups
                                        "Plain");
    const auto with = [&](std::size_t index, std::string line) {
        auto answer = good;
        answer[index] = std::move(line);
        return answer;
    };
    for (const auto &bad : {std::vector<std::string>(good.begin(), good.end() - 1), with(1, "Write\ntests"),
                            with(1, "Write\rtests"), with(4, "  "), with(2, "See https://x.org/b"),
                            with(4, "Plain https://extra.org")})
        EXPECT_EQ(codeOf([&] { proofreading.apply(bad); }), PlanError::Code::incompleteProofreading);

    EXPECT_TRUE(TaskPlan::Proofreading::prepare("```\nonly code\n```\n\n    more code").entries.empty());
}
