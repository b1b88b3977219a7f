#include "platform/ondevice/LocalServerModel.h"
#include "platform/ondevice/LocalServerReply.h"

#include "tests/support/FakeModelServer.h"
#include "tests/support/Wait.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace quillmere::ondevice {
namespace {

namespace json = pairwell::json;
using test::FakeModelServer;
using test::waitUntil;

const GenerationSchema kSchema{
    .name = "Details",
    .schema = json::Value{{"type", "object"},
                          {"properties",
                           {{"title", {{"type", "string"}, {"maxLength", 10}}},
                            {"steps", {{"type", "array"}, {"items", {{"type", "string"}}}}},
                            {"project", {{"type", {"string", "null"}}}}}},
                          {"required", {"title", "steps", "project"}}}};

// A model over `server` whose first probe has answered.
std::unique_ptr<LocalServerModel> probedModel(const QUrl &base, std::optional<std::string> name = std::nullopt,
                                              LocalServerModel::Limits limits = {})
{
    auto model = std::make_unique<LocalServerModel>(base, std::move(name), limits);
    QSignalSpy probed(model.get(), &LocalServerModel::probed);
    EXPECT_TRUE(probed.wait(10000));
    return model;
}

QUrl closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
}

struct Outcome
{
    std::optional<json::Value> answer;
    std::string error; // the failure's sentence
    bool cancelled = false;
};

Outcome ask(OnDeviceSession &session, std::string prompt = "the idea")
{
    Outcome outcome;
    const std::exception_ptr error = test::run(
        [](OnDeviceSession &session, std::string prompt, Outcome &outcome) -> QCoro::Task<> {
            outcome.answer = co_await session.respond(std::move(prompt), kSchema);
        }(session, std::move(prompt), outcome));
    if (!error)
        return outcome;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        outcome.cancelled = true;
    } catch (const pairwell::Error &e) {
        outcome.error = e.description();
    }
    return outcome;
}

TEST(LocalServerModel, AvailabilityAndItsSentenceFollowTheServer)
{
    const std::string unavailable = "On-device model drafting is unavailable on this device.";
    const std::string gettingReady = "The on-device model is getting ready. Try again shortly or add details yourself.";
    struct Case
    {
        const char *name;
        std::function<void(FakeModelServer &)> setup;
        bool serverRunning;
        std::optional<std::string> sentence;
    };
    const std::vector<Case> cases{
        {"answering", [](FakeModelServer &) {}, true, std::nullopt},
        {"model still loading", [](FakeModelServer &s) { s.loading = true; }, true, gettingReady},
        {"no model listed", [](FakeModelServer &s) { s.models.clear(); }, true, unavailable},
        {"no server", [](FakeModelServer &) {}, false, unavailable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeModelServer server;
        c.setup(server);
        const auto model = probedModel(c.serverRunning ? server.base() : closedPort());
        EXPECT_EQ(unavailableReason(model->availability()), c.sentence);
        if (c.sentence) {
            // A session on an unavailable model fails with the same sentence, without a request.
            EXPECT_EQ(ask(*model->makeSession("i")).error, *c.sentence);
            EXPECT_TRUE(server.chatRequests().empty());
        }
    }
}

TEST(LocalServerModel, OnlyALoopbackAddressSetByTheUserIsUsed)
{
    const struct
    {
        const char *url;
        bool used;
    } cases[] = {
        {"", false},
        {"http://127.0.0.1:11434/v1", true},
        {"http://localhost:8080/v1", true},
        {"http://[::1]:8080/v1", true},
        {"http://192.168.1.20:11434/v1", false},
        {"http://example.com/v1", false},
        {"https://127.0.0.1:8080/v1", false},
        {"http://user:pw@127.0.0.1:8080/v1", false},
        {"not an address", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        qputenv("QUILLMERE_ONDEVICE_URL", c.url);
        const std::unique_ptr<OnDeviceModel> model = makeConfiguredModel();
        EXPECT_EQ(dynamic_cast<LocalServerModel *>(model.get()) != nullptr, c.used);
        if (!c.used) {
            EXPECT_EQ(model->availability(), Availability::notEligible);
        }
    }
    qunsetenv("QUILLMERE_ONDEVICE_URL");
}

TEST(LocalServerModel, AsksForStrictStructuredOutputFromTheChosenModel)
{
    FakeModelServer server;
    server.models = {"first", "second"};
    const json::Value good{{"title", "Fix it"}, {"steps", {"one"}}, {"project", nullptr}};
    server.answer(good);
    server.answer(good);
    const auto listed = probedModel(server.base());
    const Outcome first = ask(*listed->makeSession("be brief"));
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.answer, good);
    const auto configured = probedModel(server.base(), "second");
    EXPECT_EQ(ask(*configured->makeSession("be brief")).answer, good);

    ASSERT_EQ(server.chatRequests().size(), 2u);
    const json::Value &body = server.chatRequests()[0].body;
    EXPECT_EQ(body["model"], "first");
    EXPECT_EQ(server.chatRequests()[1].body["model"], "second");
    EXPECT_EQ(body["messages"][0], (json::Value{{"role", "system"}, {"content", "be brief"}}));
    EXPECT_EQ(body["messages"][1], (json::Value{{"role", "user"}, {"content", "the idea"}}));
    const json::Value &format = body["response_format"];
    EXPECT_EQ(format["type"], "json_schema");
    EXPECT_EQ(format["json_schema"]["strict"], true);
    EXPECT_EQ(format["json_schema"]["name"], "Details");
    EXPECT_EQ(format["json_schema"]["schema"]["additionalProperties"], false);
}

TEST(LocalServerModel, AnAnswerOffTheSchemaIsTheModelFailing)
{
    const std::string failed = ModelFailedError().description();
    const std::string gettingReady = "The on-device model is getting ready. Try again shortly or add details yourself.";
    const auto deep = std::string(40, '[') + std::string(40, ']');
    const struct
    {
        const char *name;
        int status;
        std::string body;    // raw envelope, when set
        std::string content; // the message content otherwise
        std::string error;
    } cases[] = {
        {"envelope not JSON", 200, "{\"choices\": [", "", failed},
        {"no choices", 200, R"({"choices":[]})", "", failed},
        {"content not a string", 200, R"({"choices":[{"message":{"content":{"title":"x"}}}]})", "", failed},
        {"content not JSON", 200, "", "Sure! Here is your task: Fix it", failed},
        {"required key missing", 200, "", R"({"title":"Fix","steps":[]})", failed},
        {"key the schema does not name", 200, "", R"({"title":"Fix","steps":[],"project":null,"run":"rm"})", failed},
        {"wrong type inside an array", 200, "", R"({"title":"Fix","steps":[1],"project":null})", failed},
        {"string over its bound", 200, "", R"({"title":"Fix it now please","steps":[],"project":null})", failed},
        {"nested past the depth limit", 200, "", deep, failed},
        {"server error", 500, R"({"error":{"message":"boom"}})", "", failed},
        {"model loading meanwhile", 503, R"({"error":{"message":"Loading model"}})", "", gettingReady},
        {"reply too large", 200, std::string(kMaxReplyBytes + 10, ' '), "", failed},
    };
    FakeModelServer server;
    const auto model = probedModel(server.base());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.body.empty())
            server.answerContent(c.content);
        else
            server.answerRaw(c.status, QByteArray::fromStdString(c.body));
        const Outcome outcome = ask(*model->makeSession("i"));
        EXPECT_FALSE(outcome.answer);
        EXPECT_EQ(outcome.error, c.error);
    }
}

TEST(LocalServerModel, CancellingOrRunningOutOfTimeStopsTheRequest)
{
    FakeModelServer server;
    server.answerRaw(200, {}, /*held=*/true);
    const auto model = probedModel(server.base());
    std::unique_ptr<OnDeviceSession> session = model->makeSession("i");
    const test::Started responding(session->respond("the idea", kSchema));
    ASSERT_TRUE(waitUntil([&] { return server.waiting() == 1; }));
    session->cancel();
    const std::exception_ptr error = responding.finish();
    EXPECT_TRUE(error) << "cancelled";
    if (error) {
        EXPECT_THROW(std::rethrow_exception(error), CancelledError);
    }
    EXPECT_TRUE(waitUntil([&] { return server.abandoned() == 1; }));

    server.answerRaw(200, {}, /*held=*/true);
    const auto impatient = probedModel(server.base(), std::nullopt, {.requestLimit = std::chrono::milliseconds(300)});
    EXPECT_EQ(ask(*impatient->makeSession("i")).error, "The on-device model took too long to answer. Try again.");
    EXPECT_TRUE(waitUntil([&] { return server.abandoned() == 2; }));
}

TEST(LocalServerModel, AvailabilityIsProbedAgainAfterTheInterval)
{
    FakeModelServer server;
    server.loading = true;
    const auto model = probedModel(server.base(), std::nullopt, {.probeInterval = std::chrono::milliseconds(400)});
    EXPECT_EQ(model->availability(), Availability::notReady);
    server.loading = false;
    // Asked again at once, the kept state answers; asked on, it is probed again.
    EXPECT_EQ(model->availability(), Availability::notReady);
    EXPECT_TRUE(waitUntil([&] { return model->availability() == Availability::available; }));
    // Each probe came no sooner than the interval after the one before was
    // answered: one asked at once would have reached the server sooner.
    const auto &probes = server.listings();
    ASSERT_GE(probes.size(), 2u);
    for (std::size_t i = 1; i < probes.size(); ++i)
        EXPECT_GE(probes[i] - probes[i - 1], std::chrono::milliseconds(400)) << i;
}

TEST(LocalServerModel, ASubscriberHearsEachChangeOfTheAvailability)
{
    FakeModelServer server;
    server.loading = true;
    const std::chrono::milliseconds interval(300);
    LocalServerModel model(server.base(), std::nullopt, {.probeInterval = interval});
    QSignalSpy probed(&model, &LocalServerModel::probed);
    QObject view;
    int changes = 0;
    model.onAvailabilityChanged(&view, [&] { ++changes; });
    const auto probeAgain = [&] {
        QTest::qWait(static_cast<int>(interval.count()) + 50);
        static_cast<void>(model.availability());
        return probed.wait(10000);
    };

    ASSERT_TRUE(probed.wait(10000));
    EXPECT_EQ(model.availability(), Availability::notReady);
    EXPECT_EQ(changes, 1) << "the first probe replaces the state the model started with";
    ASSERT_TRUE(probeAgain());
    EXPECT_EQ(changes, 1) << "the same state again is no change";
    server.loading = false;
    ASSERT_TRUE(probeAgain());
    EXPECT_EQ(model.availability(), Availability::available);
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace quillmere::ondevice
