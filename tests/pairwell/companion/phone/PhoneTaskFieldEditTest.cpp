#include "pairwell/companion/phone/PhoneTaskFieldEdit.h"

#include "pairwell/json/Write.h"
#include "pairwell/taskviews/TaskRevision.h"

#include <gtest/gtest.h>

using namespace pairwell;
using Edit = PhoneTaskFieldEdit;

TEST(PhoneTaskFieldEdit, EachCaseHasItsFieldValueLabelAndWireForm)
{
    const auto status = [](PhoneTaskStatus s, std::optional<PhoneAgent> agent, std::optional<std::string> model,
                           std::optional<std::string> comment) {
        return Edit{Edit::Status{
            .status = s, .agent = agent, .model = std::move(model), .dispatchComment = std::move(comment)}};
    };
    const struct
    {
        Edit edit;
        Edit::Field field;
        std::optional<std::string> value;
        const char *label;
        const char *wire;
    } cases[] = {
        {{Edit::Project{"p/2"}}, Edit::Field::project, "p/2", "Change project", R"({"project":{"_0":"p/2"}})"},
        {status(PhoneTaskStatus::sent, PhoneAgent::codex, std::nullopt, std::nullopt), Edit::Field::status,
         "Sent to agent", "Send to Codex", R"({"status":{"_0":"Sent to agent","agent":"codex"}})"},
        {status(PhoneTaskStatus::sent, std::nullopt, "m1", "go"), Edit::Field::status, "Sent to agent", "Send to agent",
         R"({"status":{"_0":"Sent to agent","dispatchComment":"go","model":"m1"}})"},
        {status(PhoneTaskStatus::done, PhoneAgent::claude, std::nullopt, std::nullopt), Edit::Field::status, "Done",
         "Change status", R"({"status":{"_0":"Done","agent":"claude-code"}})"},
        {{Edit::Priority{PhoneTaskPriority::none}},
         Edit::Field::priority,
         "None",
         "Change priority",
         R"({"priority":{"_0":"None"}})"},
        {{Edit::IssueTypeChange{IssueType::bug}},
         Edit::Field::issueType,
         "Bug",
         "Change issue type",
         R"({"issueType":{"_0":"Bug"}})"},
        {{Edit::DueDate{"2026-12-31"}},
         Edit::Field::dueDate,
         "2026-12-31",
         "Change due date",
         R"({"dueDate":{"_0":"2026-12-31"}})"},
        {{Edit::DueDate{std::nullopt}}, Edit::Field::dueDate, std::nullopt, "Change due date", R"({"dueDate":{}})"},
        {{Edit::Title{"T"}}, Edit::Field::title, "T", "Change title", R"({"title":{"_0":"T"}})"},
        {{Edit::Notes{""}}, Edit::Field::notes, "", "Edit notes", R"({"notes":{"_0":""}})"},
        {{Edit::DefinitionOfDone{"D"}},
         Edit::Field::definitionOfDone,
         "D",
         "Change definition of done",
         R"({"definitionOfDone":{"_0":"D"}})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wire);
        EXPECT_EQ(c.edit.field(), c.field);
        EXPECT_EQ(c.edit.value(), c.value);
        EXPECT_EQ(c.edit.label(), c.label);
        EXPECT_EQ(json::write(encode(c.edit), {.escapeSlashes = false}), c.wire);
        EXPECT_EQ(json::decodeAs<Edit>(json::parse(c.wire)), c.edit);
    }
    EXPECT_EQ(status(PhoneTaskStatus::sent, PhoneAgent::gemini, std::nullopt, std::nullopt).label(), "Send to Gemini");
}

TEST(PhoneTaskFieldEdit, ReadsExactlyOneCase)
{
    const struct
    {
        const char *json;
        bool decodes;
        bool caseCount; // fails for the number of case keys
    } cases[] = {
        {R"({"title":{"_0":"a"},"notes":{"_0":"b"}})", false, true},
        {R"({})", false, true},
        {R"({"Title":{"_0":"a"}})", false, true},
        {R"([])", false, false},
        {R"({"title":{"_0":"a"},"extra":1})", true, false},
        {R"({"title":{"_0":"a","extra":1}})", true, false},
        {R"({"title":{}})", false, false},
        {R"({"title":{"_0":null}})", false, false},
        {R"({"title":{"_0":5}})", false, false},
        {R"({"title":"a"})", false, false},
        {R"({"dueDate":{"_0":null}})", true, false},
        {R"({"dueDate":{"_0":7}})", false, false},
        {R"({"status":{"_0":"Done","agent":"Claude"}})", false, false},
        {R"({"status":{"_0":"done"}})", false, false},
        {R"({"status":{"_0":"Done","agent":null,"model":null}})", true, false},
        {R"({"priority":{"_0":"Medium"}})", true, false},
        {R"({"issueType":{"_0":"Feature"}})", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        try {
            json::decodeAs<Edit>(json::parse(c.json));
            EXPECT_TRUE(c.decodes);
        } catch (const json::DecodeError &e) {
            EXPECT_FALSE(c.decodes);
            EXPECT_EQ(e.detail() == "Invalid number of keys found, expected one.", c.caseCount) << e.detail();
        }
    }
    EXPECT_EQ(json::decodeAs<Edit>(json::parse(R"({"dueDate":{"_0":null}})")), Edit{Edit::DueDate{std::nullopt}});
}

TEST(PhoneTaskFieldEdit, FieldNamesAndRestoringEdits)
{
    EXPECT_EQ(json::valueOf<PhoneTaskFieldEdit::Field>("dueDate"), Edit::Field::dueDate);
    for (const char *bad : {"DueDate", "due", "duedate", ""})
        EXPECT_EQ(json::valueOf<PhoneTaskFieldEdit::Field>(bad), std::nullopt) << bad;
    EXPECT_EQ(json::textOf(Edit::Field::issueType), "issueType");

    const TaskRevisionState state{.title = "T",
                                  .notes = "N",
                                  .definitionOfDone = "D",
                                  .planMarkdown = "P",
                                  .issueType = IssueType::bug,
                                  .projectID = "p1",
                                  .projectName = "Web",
                                  .taskKey = "ABC-001",
                                  .status = PhoneTaskStatus::sent,
                                  .priority = PhoneTaskPriority::low,
                                  .dueDate = std::nullopt,
                                  .position = 0,
                                  .archived = false,
                                  .trashed = false};
    const std::pair<Edit::Field, Edit> cases[] = {
        {Edit::Field::project, {Edit::Project{"p1"}}},
        {Edit::Field::status,
         {Edit::Status{.status = PhoneTaskStatus::todo,
                       .agent = std::nullopt,
                       .model = std::nullopt,
                       .dispatchComment = std::nullopt}}},
        {Edit::Field::priority, {Edit::Priority{PhoneTaskPriority::low}}},
        {Edit::Field::dueDate, {Edit::DueDate{std::nullopt}}},
        {Edit::Field::title, {Edit::Title{"T"}}},
        {Edit::Field::notes, {Edit::Notes{"N"}}},
        {Edit::Field::definitionOfDone, {Edit::DefinitionOfDone{"D"}}},
        {Edit::Field::issueType, {Edit::IssueTypeChange{IssueType::bug}}},
    };
    for (const auto &[field, expected] : cases) {
        const Edit edit = restoringEdit(state, field);
        EXPECT_EQ(edit, expected) << json::textOf(field);
        EXPECT_EQ(edit.field(), field);
    }
}
