#include "RunActionsTestSupport.h"

#include <functional>

namespace runactionstest {
using Question = CompanionPairedQuestion;
using Choices = std::map<std::string, std::vector<std::string>>;

namespace {

const std::string kComposed = "caf\u00E9";     // é as one code point
const std::string kDecomposed = "cafe\u0301"; // e and a combining acute: the same text

Question::Question::Choice choice(std::string id)
{
    return {.id = std::move(id), .title = "t", .detail = ""};
}

Question::Question item(std::string id, std::size_t choices)
{
    Question::Question q{.id = std::move(id), .text = "?", .multiple = true, .choices = {}};
    for (std::size_t i = 0; i < choices; ++i)
        q.choices.push_back(choice("c" + std::to_string(i)));
    return q;
}

} // namespace

TEST(CompanionPairedQuestion, ValidateHoldsEachBoundInBytes)
{
    const std::string fourByte = "\xF0\x9F\x98\x80";
    std::string thirtyEight;
    for (int i = 0; i < 38; ++i)
        thirtyEight += fourByte; // 38 characters, 152 bytes
    const struct
    {
        const char *why;
        std::function<void(Question &)> change;
        bool passes;
    } cases[] = {
        {"as made", [](Question &) {}, true},
        {"a permission request", [](Question &q) { q = permissionRequest(); }, true},
        {"a permission and a question", [](Question &q) { q.permission = permissionRequest().permission; }, false},
        {"neither", [](Question &q) { q.questions.clear(); }, false},
        {"eight questions",
         [](Question &q) {
             q.questions.clear();
             for (int i = 0; i < 8; ++i)
                 q.questions.push_back(item("q" + std::to_string(i), 1));
         },
         true},
        {"nine questions",
         [](Question &q) {
             q.questions.clear();
             for (int i = 0; i < 9; ++i)
                 q.questions.push_back(item("q" + std::to_string(i), 1));
         },
         false},
        {"twelve choices", [](Question &q) { q.questions[1] = item("checks", 12); }, true},
        {"thirteen choices", [](Question &q) { q.questions[1] = item("checks", 13); }, false},
        {"no choices", [](Question &q) { q.questions[1].choices.clear(); }, false},
        {"two questions of one id", [](Question &q) { q.questions[1].id = "branch"; }, false},
        {"question ids equivalent as text",
         [&](Question &q) {
             q.questions[0].id = kComposed;
             q.questions[1].id = kDecomposed;
         },
         false},
        {"two choices of one id", [](Question &q) { q.questions[1].choices[1].id = "lint"; }, false},
        {"choice ids equivalent as text",
         [&](Question &q) {
             q.questions[1].choices[0].id = kComposed;
             q.questions[1].choices[1].id = kDecomposed;
         },
         false},
        {"one choice id under two questions", [](Question &q) { q.questions[1].choices[0].id = "main"; }, true},
        {"ids of 150 bytes",
         [](Question &q) {
             q.taskID = q.runID = q.requestID = q.questions[0].id = q.questions[0].choices[0].id =
                 std::string(150, 'i');
         },
         true},
        {"task id of 151 bytes", [](Question &q) { q.taskID = std::string(151, 'i'); }, false},
        {"run id of 151 bytes", [](Question &q) { q.runID = std::string(151, 'i'); }, false},
        {"request id of 151 bytes", [](Question &q) { q.requestID = std::string(151, 'i'); }, false},
        {"question id of 38 characters in 152 bytes", [&](Question &q) { q.questions[0].id = thirtyEight; }, false},
        {"choice id of 151 bytes", [](Question &q) { q.questions[0].choices[0].id = std::string(151, 'i'); }, false},
        {"empty task id", [](Question &q) { q.taskID.clear(); }, false},
        {"empty question id", [](Question &q) { q.questions[0].id.clear(); }, false},
        {"text of 4,800 bytes", [](Question &q) { q.questions[0].text = std::string(4800, 't'); }, true},
        {"text of 4,801 bytes", [](Question &q) { q.questions[0].text = std::string(4801, 't'); }, false},
        {"empty text", [](Question &q) { q.questions[0].text.clear(); }, false},
        {"text of spaces", [](Question &q) { q.questions[0].text = "   "; }, true},
        {"title of 600 bytes", [](Question &q) { q.questions[0].choices[0].title = std::string(600, 't'); }, true},
        {"title of 601 bytes", [](Question &q) { q.questions[0].choices[0].title = std::string(601, 't'); }, false},
        {"empty title", [](Question &q) { q.questions[0].choices[0].title.clear(); }, false},
        {"detail of 2,000 bytes", [](Question &q) { q.questions[0].choices[0].detail = std::string(2000, 'd'); }, true},
        {"detail of 2,001 bytes", [](Question &q) { q.questions[0].choices[0].detail = std::string(2001, 'd'); },
         false},
        {"permission title of 1,500 bytes",
         [](Question &q) {
             q = permissionRequest();
             q.permission->title = std::string(1500, 't');
         },
         true},
        {"permission title of 1,501 bytes",
         [](Question &q) {
             q = permissionRequest();
             q.permission->title = std::string(1501, 't');
         },
         false},
        {"permission details of 4,000 bytes",
         [](Question &q) {
             q = permissionRequest();
             q.permission->details = std::string(4000, 'd');
         },
         true},
        {"permission details of 4,001 bytes",
         [](Question &q) {
             q = permissionRequest();
             q.permission->details = std::string(4001, 'd');
         },
         false},
        {"empty permission details",
         [](Question &q) {
             q = permissionRequest();
             q.permission->details.clear();
         },
         false},
        {"task revision 1", [](Question &q) { q.taskRevision = 1; }, true},
        {"task revision 0", [](Question &q) { q.taskRevision = 0; }, false},
        {"digest of 31 bytes", [](Question &q) { q.requestDigest.pop_back(); }, false},
        {"digest of 33 bytes", [](Question &q) { q.requestDigest.push_back(0); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Question q = question();
        c.change(q);
        const Question before = q;
        EXPECT_EQ(refusal([&] { q.validate(); }), c.passes ? std::nullopt : std::optional(AuthCode::invalidPayload));
        EXPECT_EQ(q, before);
    }
}

TEST(CompanionPairedQuestion, CanAnswerOnlyEveryQuestionWithOfferedChoices)
{
    Question composed = question();
    composed.questions[0].id = kComposed;
    composed.questions[0].choices[0].id = kComposed;
    Question bare = question();
    bare.questions.clear();
    const struct
    {
        const char *why;
        Question question;
        Choices choices;
        bool accepted;
    } cases[] = {
        {"one each and two of three", question(), {{"branch", {"main"}}, {"checks", {"lint", "unit"}}}, true},
        {"all offered, in another order", question(), {{"branch", {"dev"}}, {"checks", {"e2e", "lint", "unit"}}},
         true},
        {"a key more", question(), {{"branch", {"main"}}, {"checks", {"lint"}}, {"other", {"x"}}}, false},
        {"a question left out", question(), {{"branch", {"main"}}}, false},
        {"two ids for a single choice", question(), {{"branch", {"main", "dev"}}, {"checks", {"lint"}}}, false},
        {"one id twice", question(), {{"branch", {"main"}}, {"checks", {"lint", "lint"}}}, false},
        {"an id not offered", question(), {{"branch", {"main"}}, {"checks", {"docs"}}}, false},
        {"an empty list", question(), {{"branch", {"main"}}, {"checks", {}}}, false},
        {"a key and a choice spelt otherwise", composed, {{kDecomposed, {kDecomposed}}, {"checks", {"lint"}}}, true},
        {"one choice spelt twice", question(), {{"branch", {"main"}}, {"checks", {kComposed, kDecomposed}}}, false},
        {"keys of one text", composed, {{kComposed, {"dev"}}, {kDecomposed, {"dev"}}}, false},
        {"a permission request", permissionRequest(), {{"branch", {"main"}}}, false},
        {"a permission request with nothing", permissionRequest(), {}, false},
        {"no questions and nothing", bare, {}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.question.canAnswer(c.choices), c.accepted) << c.why;
}

TEST(CompanionPairedQuestion, JsonFormsKeepEveryKeyTheyNeed)
{
    const std::string questionJson = json::write(encode(permissionRequest()));
    EXPECT_NE(questionJson.find(R"("questions":[])"), std::string::npos); // written even when empty
    EXPECT_EQ(json::write(encode(question())).find("permission"), std::string::npos);
    EXPECT_EQ(json::decodeAs<Question>(json::parse(questionJson)), permissionRequest());

    auto withNull = json::parse(json::write(encode(question())));
    withNull["permission"] = nullptr;
    EXPECT_EQ(json::decodeAs<Question>(withNull), question());
    for (const char *key : {"taskID", "taskRevision", "requestDigest", "questions"}) {
        auto missing = json::parse(json::write(encode(question())));
        missing.erase(key);
        EXPECT_THROW(json::decodeAs<Question>(missing), json::DecodeError) << key;
    }
    auto badDigest = json::parse(json::write(encode(question())));
    badDigest["requestDigest"] = "not base64!";
    EXPECT_THROW(json::decodeAs<Question>(badDigest), json::DecodeError);
    auto noDetail = json::parse(json::write(encode(question())));
    noDetail["questions"][0]["choices"][0].erase("detail");
    EXPECT_THROW(json::decodeAs<Question>(noDetail), json::DecodeError);
}

} // namespace runactionstest
