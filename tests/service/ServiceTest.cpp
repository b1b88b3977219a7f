#include "tests/service/ServiceHarness.h"
#include "tests/support/Deadlines.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Processes.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace quillmere::test {
namespace {

using json::Value;

class ServiceProtocol : public ServiceHarness
{
};

TEST_F(ServiceProtocol, RefusesRequestsAtOnceUnlessAReadyChildIsConnected)
{
    Service &service = make(bundle(R"({"event":"backup-changed"})"));
    const auto refusedNow = [&](const char *when) {
        SCOPED_TRACE(when);
        std::optional<ServiceResult> result;
        service.enqueue("reply", Value::object(), [&](ServiceResult r) { result = std::move(r); });
        ASSERT_TRUE(result.has_value()) << "the completion ran before enqueue returned";
        const auto failure = failureOf(*result);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, "SERVICE_CLOSED");
        EXPECT_EQ(failure->message, "The local workspace service disconnected.");
        EXPECT_FALSE(failure->rejected);
    };
    refusedNow("never started");
    service.start(profile(), true);
    refusedNow("started, not ready");
    service.stop();
    refusedNow("stopping");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.hasConnection(); }, quillmere::test::kProcessAnswerMs));
    refusedNow("exited");
}

TEST_F(ServiceProtocol, SendsARequestOfExactlyTheLimitAndRefusesOneByteMore)
{
    Service &service = started();
    // {"id":"<36>","input":{"pad":"<n>"},"name":"size"}
    const std::size_t envelope = std::string(R"({"id":"","input":{"pad":""},"name":"size"})").size() + 36;
    const Value exact = {{"pad", std::string(Service::kMaxRequestBytes - envelope, 'x')}};
    const ServiceResult sent = request(service, "size", exact);
    ASSERT_FALSE(sent.error);
    EXPECT_EQ(sent.data, Service::kMaxRequestBytes);

    const Value over = {{"pad", std::string(Service::kMaxRequestBytes - envelope + 1, 'x')}};
    Service idle;
    for (Service *target : {&service, &idle}) {
        std::optional<ServiceResult> result;
        target->enqueue("size", over, [&](ServiceResult r) { result = std::move(r); });
        ASSERT_TRUE(result);
        const auto failure = failureOf(*result);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, "INVALID_ARGUMENT");
        EXPECT_EQ(failure->message, "This request is too large.");
        EXPECT_TRUE(failure->rejected);
    }
}

TEST_F(ServiceProtocol, RefusesInputTheEncoderCannotWriteAtOnce)
{
    Service &service = started();
    Service idle;
    const Value cases[] = {
        {{"title", "caf\xe9"}},              // Latin-1, not UTF-8
        {{"title", "\xed\xa0\x80"}},         // a lone surrogate
        {{"caf\xe9", "key"}},                // in a key
        {{"list", {"ok", "\xff"}}},
        {{"x", std::nan("")}},
        {{"nested", {{"x", -HUGE_VAL}}}},
        {{"list", {1.0, HUGE_VAL}}},
    };
    for (const Value &input : cases) {
        for (Service *target : {&service, &idle}) {
            SCOPED_TRACE(target == &idle ? "no child" : "ready child");
            std::optional<ServiceResult> result;
            target->enqueue("reply", input, [&](ServiceResult r) { result = std::move(r); });
            ASSERT_TRUE(result.has_value()) << "the completion ran before enqueue returned";
            const auto failure = failureOf(*result);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->code, "INVALID_ARGUMENT");
            EXPECT_EQ(failure->message, "This request holds text that can’t be sent.");
            EXPECT_TRUE(failure->rejected);
        }
    }
    // Nothing was written: the child still answers in order, and text that
    // is UTF-8, a NUL included, goes through as it is.
    const std::string withNul("a\0b\xc3\xa9", 5);
    const ServiceResult echoed = request(service, "reply", {{"reply", {{"data", withNul}}}});
    EXPECT_FALSE(echoed.error);
    EXPECT_EQ(echoed.data, withNul);
}

TEST_F(ServiceProtocol, ARequestWithoutAReplyTimesOutAndItsLateReplyIsDropped)
{
    Service &service = started();
    std::vector<ServiceResult> first;
    QElapsedTimer clock;
    clock.start();
    // The child holds "hold" requests until two have come.
    service.enqueue("hold", {{"of", 2}, {"data", "first"}}, [&](ServiceResult r) { first.push_back(std::move(r)); },
                    std::chrono::milliseconds(200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.empty(); }, quillmere::test::kProcessAnswerMs));
    // A coarse timer may fire a little early (by 5 %, and the clock rounds):
    // the bound only tells the timeout from an answer at once.
    EXPECT_GE(clock.elapsed(), 150);
    const auto failure = failureOf(first.front());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, "SERVICE_TIMEOUT");
    EXPECT_EQ(failure->message, "The local workspace service didn\u2019t answer in time.");
    EXPECT_FALSE(failure->rejected) << "the service may still have done the work";

    // Both are answered now, the second first: the first one's late reply
    // completes nothing, and the service goes on answering.
    const ServiceResult second = request(service, "hold", {{"of", 2}, {"data", "second"}});
    EXPECT_FALSE(second.error);
    EXPECT_EQ(second.data, "second");
    EXPECT_FALSE(request(service, "reply", {{"reply", Value::object()}}).error);
    EXPECT_EQ(first.size(), 1u);
}

TEST_F(ServiceProtocol, RefusesAnInputThatIsNotAnObjectAsABug)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Service idle;
    const auto send = [&](const Value &input) {
        std::optional<ServiceResult> result;
        idle.enqueue("reply", input, [&](ServiceResult r) { result = std::move(r); });
        return result;
    };
    // Null is no input at all, not a malformed one.
    EXPECT_EQ(failureOf(*send(Value()))->code, "SERVICE_CLOSED");
#ifdef QT_NO_DEBUG
    const auto refused = send(Value::array());
    ASSERT_TRUE(refused);
    EXPECT_EQ(failureOf(*refused)->code, "INVALID_ARGUMENT");
    EXPECT_TRUE(failureOf(*refused)->rejected);
#else
    EXPECT_DEATH(send(Value("text")), "input must be a JSON object");
#endif
}

TEST_F(ServiceProtocol, GatesReadyAndChangedOnTheChildsState)
{
    const LogCapture logs;
    Service &service = make(bundle(R"({"event":"changed"}
{"event":"ready"}
{"event":"changed"}
{"event":"ready"}
--eof--
{"event":"ready"}
{"event":"changed"}
{"event":"backup-changed"})"));
    std::vector<std::string> seen;
    QObject::connect(&service, &Service::ready, [&] { seen.push_back("ready"); });
    QObject::connect(&service, &Service::changed, [&] { seen.push_back("changed"); });
    QObject::connect(&service, &Service::backupChanged, [&] { seen.push_back("backup"); });
    QObject::connect(&service, &Service::exited, [&] { seen.push_back("exit"); });
    service.start(profile(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 3; }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(seen, (std::vector<std::string>{"ready", "changed", "ready"}));

    // Once stopped, "ready" is ignored; a child that was ready still reports
    // changes until it exits, and its exit is not logged.
    service.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.hasConnection(); }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(seen, (std::vector<std::string>{"ready", "changed", "ready", "changed", "backup", "exit"}));
    EXPECT_FALSE(service.isReady());
    EXPECT_TRUE(logs.lines().isEmpty()) << logs.lines().join(u'\n').toStdString();
}

TEST_F(ServiceProtocol, HandsEachEventLineToItsCallback)
{
    const struct
    {
        const char *line;
        const char *seen; // nullptr: no callback runs
    } cases[] = {
        {R"({"event":"backup-changed"})", "backup"},
        {R"({"event":"conversation-reset"})", "reset"},
        {R"({"event":"agent-chat-activity","name":"codex","title":"Planning"})", "chat codex Planning"},
        {R"({"event":"agent-chat-activity","name":"codex","title":7})", "chat codex -"},
        {R"({"event":"agent-chat-activity","title":"Planning"})", nullptr},
        {R"({"event":"task-run","task":"T-1","sentAt":12.5})", "run T-1 12"},
        {R"({"event":"task-run","task":"T-1","sentAt":"soon"})", "run T-1 -"},
        {R"({"event":"task-run","sentAt":1})", nullptr},
        {R"({"event":"failed"})", "failed SERVICE_ERROR The local workspace service disconnected."},
        {R"({"event":"failed","error":{"code":"DISK","message":"Full.","rejected":true}})",
         "failed DISK Full. rejected"},
        {R"({"event":"request-failed","error":{"code":"INVALID_ARGUMENT","message":"Unreadable.","rejected":true}})",
         "request INVALID_ARGUMENT Unreadable. rejected"},
        {R"({"event":"request-failed"})", "request SERVICE_ERROR The local workspace service disconnected."},
        {R"({"event":"Ready"})", nullptr},
        {R"({"event":"changed"})", "changed"},
        {"", nullptr},
        {"plain words", nullptr},
        {"[1,2]", nullptr},
    };
    Service &service = started();
    std::vector<std::string> log;
    QObject::connect(&service, &Service::backupChanged, [&] { log.push_back("backup"); });
    QObject::connect(&service, &Service::changed, [&] { log.push_back("changed"); });
    QObject::connect(&service, &Service::conversationReset, [&] { log.push_back("reset"); });
    QObject::connect(&service, &Service::chatActivity, [&](const std::string &name, const std::optional<std::string> &title) {
        log.push_back("chat " + name + " " + title.value_or("-"));
    });
    QObject::connect(&service, &Service::taskRun, [&](const std::string &task, std::optional<double> sentAt) {
        log.push_back("run " + task + " " + (sentAt ? std::to_string(static_cast<int>(*sentAt)) : "-"));
    });
    QObject::connect(&service, &Service::failed, [&](const ServiceFailure &f) {
        log.push_back("failed " + f.code + " " + f.message + (f.rejected ? " rejected" : ""));
    });
    QObject::connect(&service, &Service::requestFailed, [&](const ServiceFailure &f) {
        log.push_back("request " + f.code + " " + f.message + (f.rejected ? " rejected" : ""));
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        log.clear();
        // The event, then the reply that tells the test it has been read.
        const Value input = {{"chunks",
                              {std::string(c.line) + "\n", R"({"id":"$ID"})"
                                                           "\n"}}};
        ASSERT_FALSE(request(service, "raw", input).error);
        EXPECT_EQ(log, c.seen ? std::vector<std::string>{c.seen} : std::vector<std::string>{});
    }
}

TEST_F(ServiceProtocol, MatchesRepliesToTheirRequests)
{
    const struct
    {
        Value reply; // sent with the request's id
        std::optional<Value> data;
        const char *code;
    } cases[] = {
        {Value::object(), Value(), nullptr},
        {{{"data", {{"a", 1}}}}, Value{{"a", 1}}, nullptr},
        {{{"error", "text"}, {"data", Value::object()}}, Value::object(), nullptr},
        {{{"event", "not-ours"}, {"data", 1}}, Value(1), nullptr},
        {{{"error", Value::object()}}, std::nullopt, "SERVICE_ERROR"},
        {{{"error", {{"code", "CONFLICT"}, {"message", "Changed elsewhere."}}}, {"data", 1}}, std::nullopt, "CONFLICT"},
    };
    Service &service = started();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply.dump());
        const ServiceResult result = request(service, "reply", {{"reply", c.reply}, {"times", 2}});
        if (c.data) {
            EXPECT_FALSE(result.error);
            EXPECT_EQ(result.data, *c.data);
        } else {
            const auto failure = failureOf(result);
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->code, c.code);
        }
    }
    // Each reply above came twice: the second of each was ignored, and the
    // service still answers.
    EXPECT_FALSE(request(service, "reply", {{"reply", Value::object()}}).error);
}

TEST_F(ServiceProtocol, ReadsLinesSplitAcrossWritesAndSeveralInOneWrite)
{
    Service &service = started();
    int backups = 0;
    QObject::connect(&service, &Service::backupChanged, [&] { ++backups; });
    const Value input = {{"chunks",
                          {R"({"event":"backup-)", "changed\"}\n\nnoise\n{\"event\":\"backup-changed\"}\n{\"id\":",
                           R"("$ID","da)", "ta\":[1,2,3]}", "\n"}}};
    const ServiceResult result = request(service, "raw", input);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.data, Value({1, 2, 3}));
    EXPECT_EQ(backups, 2);
}

TEST_F(ServiceProtocol, AnExitFailsEveryPendingRequestBeforeTellingTheOwner)
{
    const LogCapture logs;
    Service &service = started();
    std::vector<std::string> seen;
    QObject::connect(&service, &Service::exited, [&] { seen.push_back("exit"); });
    for (const char *name : {"hold", "hold", "exit"}) {
        service.enqueue(name, {{"of", 3}, {"status", 1}}, [&, name](ServiceResult r) {
            const auto failure = failureOf(r);
            seen.push_back(std::string(name) + " " + (failure ? failure->code : "answered"));
        });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.hasConnection(); }, quillmere::test::kProcessAnswerMs));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back(), "exit");
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(seen[i].ends_with(" SERVICE_CLOSED")) << seen[i];
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("Quillmere workspace service exited with status 1")))
        << logs.lines().join(u'\n').toStdString();
    EXPECT_TRUE(service.isClosed());
    EXPECT_FALSE(service.isReady());

    // The same Service starts a new child.
    service.start(profile(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.isReady(); }, quillmere::test::kProcessAnswerMs));
    EXPECT_FALSE(request(service, "reply", {{"reply", Value::object()}}).error);
}

TEST_F(ServiceProtocol, AChildThatClosesItsOutputKeepsRequestsWaitingUntilItExits)
{
    Service &service = started();
    std::optional<ServiceResult> result;
    service.enqueue("close-output", Value::object(), [&](ServiceResult r) { result = std::move(r); });
    // The child has closed its output, and the loop has met the pipe's end.
    const std::filesystem::path output = "/proc/" + std::to_string(service.processId()) + "/fd/1";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(std::filesystem::symlink_status(output)); },
                                kProcessAnswerMs));
    ASSERT_TRUE(processEventsPast());
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(service.hasConnection());
    service.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(failureOf(*result)->code, "SERVICE_CLOSED");
}

TEST_F(ServiceProtocol, AFailedWriteFailsOnlyItsRequest)
{
    Service &service = started();
    ASSERT_FALSE(request(service, "close-input", Value::object()).error);
    const ServiceResult refused = request(service, "reply", {{"reply", Value::object()}});
    ASSERT_TRUE(failureOf(refused));
    EXPECT_EQ(failureOf(refused)->code, "SERVICE_CLOSED");
    // The child still runs: nothing but that request has ended.
    EXPECT_TRUE(service.hasConnection());
    EXPECT_TRUE(service.isReady());
    ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.hasConnection(); }, quillmere::test::kProcessAnswerMs));
}

TEST_F(ServiceProtocol, StartingAgainWhileConnectedDoesNothing)
{
    Service &service = started();
    const qint64 pid = service.processId();
    service.start(m_dir.filePath(QStringLiteral("elsewhere")), false);
    EXPECT_EQ(service.processId(), pid);
    EXPECT_TRUE(service.isReady());
}

TEST_F(ServiceProtocol, ReleasingTheServiceLeavesTheChildRunning)
{
    auto service = std::make_unique<Service>(bundle());
    service->start(profile(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->isReady(); }, quillmere::test::kProcessAnswerMs));
    const auto pid = static_cast<pid_t>(service->processId());
    std::optional<ServiceResult> result;
    service->enqueue("hold", {{"of", 2}}, [&](ServiceResult r) { result = std::move(r); });
    service.reset();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(failureOf(*result)->code, "SERVICE_CLOSED");
    // What the release left posted (deletions too) has had its turn.
    ASSERT_TRUE(processEventsPast());
    EXPECT_FALSE(processEnded(pid)) << "the child was ended";
    ::kill(pid, SIGTERM);
    // Once reaped, its process object goes too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::kill(pid, 0) != 0; }, kProcessAnswerMs));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ServiceFailure, ReadsErrorObjectsWithDefaults)
{
    WorkItem current;
    current.id = "T-1";
    current.title = "Fix the build";
    current.revision = 4;
    const Value task = encode(current);
    const struct
    {
        std::optional<Value> object;
        const char *code;
        const char *message;
        bool rejected;
        bool current;
    } cases[] = {
        {std::nullopt, "SERVICE_ERROR", "The local workspace service disconnected.", false, false},
        {Value::object(), "SERVICE_ERROR", "The local workspace service disconnected.", false, false},
        {Value{{"code", 4}, {"message", false}, {"rejected", "yes"}}, "SERVICE_ERROR",
         "The local workspace service disconnected.", false, false},
        {Value{{"code", "CONFLICT"}, {"message", "Changed."}, {"rejected", true}, {"details", {{"current", 5}}}},
         "CONFLICT", "Changed.", true, false},
        {Value{{"code", "CONFLICT"}, {"message", "Changed."}, {"details", {{"current", task}}}}, "CONFLICT", "Changed.",
         false, true},
        {Value{{"code", "CONFLICT"}, {"rejected", true}, {"details", {{"current", Value::object()}}}}, "CONFLICT",
         "The local workspace service disconnected.", true, false},
        {Value{{"code", "X"}, {"details", "current"}}, "X", "The local workspace service disconnected.", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.object ? c.object->dump() : "none");
        const ServiceFailure failure = ServiceFailure::fromErrorObject(c.object ? &*c.object : nullptr);
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(failure.description(), c.message);
        EXPECT_EQ(failure.rejected, c.rejected);
        EXPECT_EQ(failure.current, c.current ? std::optional<WorkItem>(current) : std::nullopt);
    }
}

} // namespace
} // namespace quillmere::test
