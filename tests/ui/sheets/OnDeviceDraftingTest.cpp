#include "ui/sheets/logic/TaskDrafting.h"

#include "pairwell/json/Write.h"

#include "platform/ondevice/LocalServerModel.h"
#include "platform/ondevice/LocalServerReply.h"
#include "tests/support/FakeModelServer.h"
#include "tests/support/Wait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quillmere::sheets {
namespace {

namespace json = pairwell::json;
using test::FakeModelServer;
using test::waitUntil;

// What a call gave: its value, or its error's sentence ("cancelled" for a cancellation).
template <class T> struct Result
{
    std::optional<T> value;
    std::string error;
    friend bool operator==(const Result &, const Result &) = default;
    friend std::ostream &operator<<(std::ostream &out, const Result &r)
    {
        return out << (r.value ? "a value" : "error: " + r.error);
    }
};
template <class T> Result<T> ok(T value)
{
    return {.value = std::move(value), .error = {}};
}
template <class T> Result<T> failure(std::string error)
{
    return {.value = std::nullopt, .error = std::move(error)};
}

class OnDeviceDraftingTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        model = std::make_unique<ondevice::LocalServerModel>(server.base(), std::nullopt);
        QSignalSpy probed(model.get(), &ondevice::LocalServerModel::probed);
        ASSERT_TRUE(probed.wait(10000));
        drafting = std::make_unique<OnDeviceDrafting>(*model);
    }

    template <class T> Result<T> outcome(QCoro::Task<T> task)
    {
        std::optional<T> value;
        const std::exception_ptr error = test::run(std::move(task), value);
        if (!error)
            return ok(std::move(*value));
        try {
            std::rethrow_exception(error);
        } catch (const ondevice::CancelledError &) {
            return failure<T>("cancelled");
        } catch (const DraftingError &e) {
            return failure<T>(e.description());
        }
    }

    FakeModelServer server;
    std::unique_ptr<ondevice::LocalServerModel> model;
    std::unique_ptr<OnDeviceDrafting> drafting;
};

json::Value drafted(std::string title, std::vector<std::string> steps, std::vector<std::string> checks,
                    json::Value project = nullptr)
{
    return {{"title", std::move(title)},
            {"summary", "  Make the export safe.  "},
            {"steps", std::move(steps)},
            {"checks", std::move(checks)},
            {"projectName", std::move(project)}};
}

TEST_F(OnDeviceDraftingTest, DetailsAreDraftedStrictlyOrNotAtAll)
{
    const auto failed = failure<SuggestedTaskDetails>(std::string(kDraftFailed));
    const std::vector<std::string> projects{"Web", "App"};
    const struct
    {
        const char *name;
        std::string content;
        std::optional<std::vector<std::string>> projects;
        Result<SuggestedTaskDetails> expected;
    } cases[] = {
        {"drafted, with a listed project",
         json::write(drafted("Quote CSV names", {"Find the writer", " ", "Quote fields"}, {"Commas survive"}, "Web")),
         projects,
         ok(SuggestedTaskDetails{.title = "Quote CSV names",
                              .notes = "Make the export safe.\n\nSteps\n1. Find the writer\n2. Quote fields",
                              .definitionOfDone = "• Commas survive",
                              .projectName = "Web"})},
        {"a project that is not listed",
         json::write(drafted("T", {"s"}, {"c1", "c2"}, "Secret")), projects,
         ok(SuggestedTaskDetails{.title = "T",
                              .notes = "Make the export safe.\n\nSteps\n1. s",
                              .definitionOfDone = "• c1\n• c2",
                              .projectName = std::nullopt})},
        {"a project without a list", json::write(drafted("T", {"s"}, {"c"}, "Web")), std::nullopt,
         ok(SuggestedTaskDetails{.title = "T",
                              .notes = "Make the export safe.\n\nSteps\n1. s",
                              .definitionOfDone = "• c",
                              .projectName = std::nullopt})},
        {"blank title", json::write(drafted(" ", {"s"}, {"c"})), std::nullopt, failed},
        {"no steps", json::write(drafted("T", {}, {"c"})), std::nullopt, failed},
        {"only blank checks", json::write(drafted("T", {"s"}, {"  "})), std::nullopt, failed},
        {"not JSON", "Here are your details: …", std::nullopt, failed},
        {"a key off the schema", R"({"title":"T","summary":"S","steps":["s"],"checks":["c"],"projectName":null,"x":1})",
         std::nullopt, failed},
        {"a required key missing", R"({"title":"T","summary":"S","steps":["s"],"checks":["c"]})", std::nullopt,
         failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.answerContent(c.content);
        EXPECT_EQ(outcome(drafting->expand("quote csv names", c.projects)), c.expected);
    }
    // The idea and the project names reach the model as data.
    const json::Value &first = server.chatRequests().front().body;
    EXPECT_EQ(first["messages"][1]["content"], "<idea>quote csv names</idea>\n<projects>[\"Web\",\"App\"]</projects>");
    EXPECT_EQ(first["response_format"]["json_schema"]["name"], "SuggestedTask");
}

TEST_F(OnDeviceDraftingTest, AnUnavailableModelIsNotAsked)
{
    server.loading = true;
    const auto loading = std::make_unique<ondevice::LocalServerModel>(server.base(), std::nullopt);
    QSignalSpy probed(loading.get(), &ondevice::LocalServerModel::probed);
    ASSERT_TRUE(probed.wait(10000));
    OnDeviceDrafting waiting(*loading);
    const std::string ready = "The on-device model is getting ready. Try again shortly or add details yourself.";
    EXPECT_EQ(waiting.unavailableReason(), ready);
    EXPECT_EQ(outcome(waiting.expand("idea", std::nullopt)), failure<SuggestedTaskDetails>(ready));
    EXPECT_EQ(outcome(waiting.revisePlan("", "Draft a plan.", "ctx")), failure<std::string>(ready));
    EXPECT_TRUE(server.chatRequests().empty());
}

TEST_F(OnDeviceDraftingTest, PlansAreRevisedByThePlanEditorsRevision)
{
    server.answer(json::Value{{"markdown", "\n# Plan\n\n- [ ] Step\n  "}});
    EXPECT_EQ(outcome(drafting->revisePlan("", "Draft a Markdown plan.", "Title")), ok(std::string("# Plan\n\n- [ ] Step")));
    EXPECT_EQ(server.chatRequests().back().body["response_format"]["json_schema"]["name"], "RevisedPlan");

    server.answer(json::Value{{"markdown", "# Plan"}, {"note", "extra"}});
    EXPECT_EQ(outcome(drafting->revisePlan("", "Draft a Markdown plan.", "Title")),
              failure<std::string>(ondevice::ModelFailedError().description()));
    EXPECT_EQ(outcome(drafting->revisePlan(std::string(9'001, 'a'), "Shorten it.", "")),
              failure<std::string>(
                  "This plan is too long for on-device AI editing. You can still edit the Markdown yourself."));
}

TEST_F(OnDeviceDraftingTest, CancellingStopsTheRunningDraft)
{
    server.answerRaw(200, {}, /*held=*/true);
    test::Started drafted(drafting->expand("idea", std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return server.waiting() == 1; }));
    drafting->cancel();
    const std::exception_ptr error = drafted.finish();
    EXPECT_TRUE(error) << "cancelled";
    if (error) {
        EXPECT_THROW(std::rethrow_exception(error), ondevice::CancelledError);
    }
    EXPECT_TRUE(waitUntil([&] { return server.abandoned() == 1; }));
}

} // namespace
} // namespace quillmere::sheets
