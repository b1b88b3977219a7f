// The quick capture's rules without a widget: where a task goes and what a
// draft makes of an idea.

#include "ui/dashboard/logic/QuickCapture.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::dashboard;

namespace {

Workspace boards(std::vector<std::string> ids, std::string selected = {})
{
    Workspace w;
    for (auto &id : ids)
        w.boards.push_back(Board{.id = id, .name = id, .icon = std::nullopt, .position = 0, .revision = 1,
                                 .createdAt = std::nullopt});
    w.selectedBoard = std::move(selected);
    return w;
}

AgentDraft goodDraft()
{
    return AgentDraft{.title = "Drafted", .notes = "Why", .definitionOfDone = "Done when", .projectName = std::nullopt,
                      .projectId = std::nullopt, .newProjectName = std::nullopt, .priority = std::nullopt};
}

} // namespace

TEST(QuickCaptureRules, TheTargetIsThePickThenTheScopeThenTheSelectedBoardThenTheFirst)
{
    const Workspace two = boards({"A", "B"}, "B");
    const Workspace none = boards({});
    struct Case
    {
        const Workspace *workspace;
        std::optional<std::string> picked;
        std::string scope;
        std::optional<std::string> target;
    };
    const std::vector<Case> cases{
        {&two, "A", "B", "A"},          {&two, std::nullopt, "A", "A"},   {&two, std::nullopt, "", "B"},
        {&two, "gone", "B", "A"},       {&two, std::nullopt, "gone", "A"}, {&none, "A", "A", std::nullopt},
        {nullptr, std::nullopt, "", std::nullopt},
    };
    const Workspace unselected = boards({"A", "B"}, "gone");
    EXPECT_EQ(captureTarget(&unselected, std::nullopt, ""), "A");
    for (const Case &c : cases)
        EXPECT_EQ(captureTarget(c.workspace, c.picked, c.scope), c.target)
            << c.picked.value_or("-") << " / " << c.scope;
}

TEST(QuickCaptureRules, ADraftAppliesWhereTheUserLeftTheChoiceToIt)
{
    const Workspace w = boards({"A", "B"});
    const CaptureStart autoAll{.idea = "fix it", .autoProject = true, .priority = std::nullopt, .target = "A"};

    // No draft: the idea itself, no priority.
    auto plain = resolveCapture(autoAll, std::nullopt, &w);
    EXPECT_FALSE(plain.drafted);
    EXPECT_EQ(plain.details.title, "fix it");
    EXPECT_EQ(plain.project, "A");
    EXPECT_EQ(plain.priority, Priority::none);

    AgentDraft draft = goodDraft();
    draft.projectId = "B";
    draft.priority = Priority::high;
    draft.newProjectName = "";
    auto drafted = resolveCapture(autoAll, draft, &w);
    EXPECT_TRUE(drafted.drafted);
    EXPECT_EQ(drafted.details.title, "Drafted");
    EXPECT_EQ(drafted.project, "B");
    EXPECT_EQ(drafted.newProjectName, std::nullopt); // an empty name is none
    EXPECT_EQ(drafted.priority, Priority::high);

    // The user's choices win; the draft's details and priority still apply.
    const CaptureStart picked{.idea = "fix it", .autoProject = false, .priority = Priority::low, .target = "A"};
    draft.newProjectName = "New";
    auto chosen = resolveCapture(picked, draft, &w);
    EXPECT_EQ(chosen.project, "A");
    EXPECT_EQ(chosen.newProjectName, std::nullopt);
    EXPECT_EQ(chosen.priority, Priority::low);
    EXPECT_EQ(resolveCapture(autoAll, draft, &w).newProjectName, "New");

    // A project no board has is dropped; an unusable draft still gives its priority.
    draft.projectId = "gone";
    draft.definitionOfDone = "  ";
    auto unusable = resolveCapture(autoAll, draft, &w);
    EXPECT_FALSE(unusable.drafted);
    EXPECT_EQ(unusable.details.title, "fix it");
    EXPECT_EQ(unusable.project, "A");
    EXPECT_EQ(unusable.priority, Priority::high);
}

TEST(QuickCaptureRules, TheCreationHasEightKeysAndTheBareKey)
{
    const PendingCapture capture{.details = {.title = "T", .notes = "N", .definitionOfDone = "D", .projectName = {}},
                                 .project = "A",
                                 .newProjectName = std::nullopt,
                                 .priority = Priority::urgent,
                                 .drafted = true};
    const auto request = captureRequest(capture, "Bug: login fails", "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(request.name, std::string_view("create_task"));
    EXPECT_EQ(request.input, (json::Value{{"requestKey", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                                          {"boardId", "A"},
                                          {"status", "To do"},
                                          {"priority", "Urgent"},
                                          {"title", "T"},
                                          {"notes", "N"},
                                          {"definitionOfDone", "D"},
                                          {"issueType", "Bug"}}));
}

TEST(QuickCaptureRules, TheIssueTypeComesFromTheIdeaAsTheBugPatternReadsIt)
{
    const PendingCapture capture{.details = {.title = "x", .notes = "", .definitionOfDone = "", .projectName = {}},
                                 .project = "A",
                                 .newProjectName = std::nullopt,
                                 .priority = Priority::none,
                                 .drafted = false};
    for (const auto &[idea, type] : std::vector<std::pair<const char *, const char *>>{
             {"Bug: login fails", "Bug"}, {"fix the urgent bug", "Bug"}, {"Please file a high priority bug", "Bug"},
             {"bug report from QA", "Bug"}, {"add bug", "Bug"}, {"debug the parser", "Issue"},
             {"new bugs in sync", "Issue"}, {"a bug", "Issue"}, {"address bug", "Issue"}, {"bugs report", "Issue"}})
        EXPECT_EQ(captureRequest(capture, idea, "K").input["issueType"], type) << idea;
}
