#include "service/records/Responses.h"
#include "tests/service/ServiceHarness.h"
#include "tests/support/Deadlines.h"

#include <QThread>

namespace quillmere::test {
namespace {

using json::Value;

// Records the thread that decoded it.
struct ThreadProbe
{
    Qt::HANDLE decodedOn = nullptr;
    std::size_t padBytes = 0;
};

ThreadProbe decode(const Value &v, const json::Path &p, json::Tag<ThreadProbe>)
{
    return {.decodedOn = QThread::currentThreadId(), .padBytes = json::Object(v, p).required<std::string>("pad").size()};
}

class ServiceCall : public ServiceHarness
{
protected:
    // A call whose reply is `reply` with the request's id.
    template <class T> Outcome<T> callWithReply(Service &service, const Value &reply)
    {
        return awaitCall(service.call<T>("reply", Value{{"reply", reply}}));
    }
};

template <class T> bool threwDecodeError(const Outcome<T> &outcome)
{
    if (outcome.index() != 2)
        return false;
    try {
        std::rethrow_exception(std::get<2>(outcome));
    } catch (const json::DecodeError &) {
        return true;
    } catch (...) {
        return false;
    }
}

TEST_F(ServiceCall, DecodesTheReplyTypeAndItsOptionalForm)
{
    const Value noData = Value::object();
    const Value nullData = {{"data", nullptr}};
    Service &service = started();

    for (const Value &reply : {noData, nullData, Value{{"data", Value::object()}}, Value{{"data", {{"x", 1}}}},
                               Value{{"data", Value::array()}}, Value{{"data", 3}}}) {
        SCOPED_TRACE(reply.dump());
        EXPECT_EQ(callWithReply<EmptyResponse>(service, reply).index(), 1u);
    }
    for (const Value &reply : {noData, nullData}) {
        SCOPED_TRACE(reply.dump());
        const auto none = callWithReply<std::optional<EmptyResponse>>(service, reply);
        ASSERT_EQ(none.index(), 1u);
        EXPECT_FALSE(std::get<1>(none).has_value());
        const auto optionalValue = callWithReply<std::optional<ValueResponse>>(service, reply);
        ASSERT_EQ(optionalValue.index(), 1u);
        EXPECT_FALSE(std::get<1>(optionalValue).has_value());
        EXPECT_TRUE(threwDecodeError(callWithReply<ValueResponse>(service, reply)));
    }

    const auto value = callWithReply<ValueResponse>(service, {{"data", {{"value", "a/b"}, {"other", 1}}}});
    ASSERT_EQ(value.index(), 1u);
    EXPECT_EQ(std::get<1>(value).value, "a/b");
    const auto path = callWithReply<std::optional<PathResponse>>(service, {{"data", {{"path", "/tmp/x"}}}});
    ASSERT_EQ(path.index(), 1u);
    EXPECT_EQ(std::get<1>(path)->path, "/tmp/x");
    for (const Value &data : {Value::object(), Value{{"value", 1}}, Value{{"value", nullptr}}, Value("text")}) {
        SCOPED_TRACE(data.dump());
        EXPECT_TRUE(threwDecodeError(callWithReply<ValueResponse>(service, {{"data", data}})));
    }
}

TEST_F(ServiceCall, ThrowsTheServicesFailure)
{
    Service &service = started();
    const auto outcome = callWithReply<EmptyResponse>(
        service, {{"error", {{"code", "NOT_FOUND"}, {"message", "That task is gone."}, {"rejected", true}}}});
    ASSERT_EQ(outcome.index(), 2u);
    try {
        std::rethrow_exception(std::get<2>(outcome));
    } catch (const ServiceFailure &failure) {
        EXPECT_EQ(failure.code, "NOT_FOUND");
        EXPECT_STREQ(failure.what(), "That task is gone.");
        EXPECT_TRUE(failure.rejected);
    }
}

TEST_F(ServiceCall, FailsAtOnceBeforeTheServiceIsReady)
{
    Service &service = make(bundle(""));
    service.start(profile(), false);
    Outcome<EmptyResponse> outcome;
    auto waiter = catchInto(service.call<EmptyResponse>("reply"), &outcome);
    // Settled without the event loop running.
    ASSERT_EQ(outcome.index(), 2u);
    try {
        std::rethrow_exception(std::get<2>(outcome));
    } catch (const ServiceFailure &failure) {
        EXPECT_EQ(failure.code, "SERVICE_CLOSED");
    }
}

TEST_F(ServiceCall, CallsAnsweredInReverseOrderEachGetTheirOwnReply)
{
    Service &service = started();
    Outcome<ValueResponse> first, second;
    std::vector<std::string> order;
    const auto track = [&](Outcome<ValueResponse> *out, std::string label) -> QCoro::Task<> {
        Value input = {{"of", 2}, {"data", {{"value", label}}}};
        auto call = service.call<ValueResponse>("hold", std::move(input));
        co_await catchInto(std::move(call), out);
        order.push_back(label);
    };
    auto a = track(&first, "first");
    auto b = track(&second, "second");
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
    ASSERT_EQ(first.index(), 1u);
    ASSERT_EQ(second.index(), 1u);
    EXPECT_EQ(std::get<1>(first).value, "first");
    EXPECT_EQ(std::get<1>(second).value, "second");
}

TEST_F(ServiceCall, LongRepliesAreDecodedOffTheGuiThreadAndTakeEffectInOrder)
{
    Service &service = started();
    const std::string pad(Service::kOffThreadBytes, 'x');
    Outcome<ThreadProbe> longReply, shortReply;
    Outcome<ValueResponse> badReply;
    std::vector<std::string> order;
    const auto track = [&](auto task, auto *out, std::string label) -> QCoro::Task<> {
        co_await catchInto(std::move(task), out);
        order.push_back(label);
    };
    const auto reply = [](Value data) { return Value{{"reply", {{"data", std::move(data)}}}}; };
    auto a = track(service.call<ThreadProbe>("reply", reply({{"pad", pad}})), &longReply, "long");
    auto b = track(service.call<ValueResponse>("reply", reply({{"pad", pad}, {"value", 1}})), &badReply, "bad");
    auto c = track(service.call<ThreadProbe>("reply", reply({{"pad", "x"}})), &shortReply, "short");
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(order, (std::vector<std::string>{"long", "bad", "short"}));
    ASSERT_EQ(longReply.index(), 1u);
    EXPECT_EQ(std::get<1>(longReply).padBytes, pad.size());
    EXPECT_NE(std::get<1>(longReply).decodedOn, QThread::currentThreadId());
    EXPECT_TRUE(threwDecodeError(badReply));
    ASSERT_EQ(shortReply.index(), 1u);
    EXPECT_EQ(std::get<1>(shortReply).decodedOn, QThread::currentThreadId());
}

TEST_F(ServiceCall, ALongReplyArrivingInPiecesIsGatheredOffTheGuiThreadInItsPlace)
{
    Service &service = started();
    std::vector<std::string> order;
    QObject::connect(&service, &Service::backupChanged, [&] { order.push_back("event"); });
    // The line passes the off-thread length while still unfinished, so its
    // later pieces go to the worker as they come.
    const std::string piece(Service::kOffThreadBytes / 2 + 1, 'x');
    const std::string event = R"({"event":"backup-changed"})";
    const Value chunks = Value::array({event + "\n" + R"({"data":{"pad":")" + piece, piece, piece, piece,
                                       R"("},"id":"$ID"})" + std::string("\n") + event + "\n"});
    const Value input = {{"chunks", chunks}};
    Outcome<ThreadProbe> reply;
    const auto track = [&]() -> QCoro::Task<> {
        co_await catchInto(service.call<ThreadProbe>("raw", input), &reply);
        order.push_back("reply");
    };
    auto call = track();
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(order, (std::vector<std::string>{"event", "reply", "event"}));
    ASSERT_EQ(reply.index(), 1u);
    EXPECT_EQ(std::get<1>(reply).padBytes, 4 * piece.size());
    EXPECT_NE(std::get<1>(reply).decodedOn, QThread::currentThreadId());
}

// Each gathered line is sized for the last one: a shorter or a longer one
// after it still arrives whole.
TEST_F(ServiceCall, LongRepliesInPiecesOneAfterAnotherArriveWholeWhateverTheirLength)
{
    Service &service = started();
    const std::string piece(Service::kOffThreadBytes / 2 + 1, 'x');
    for (const std::size_t pieces : {std::size_t(4), std::size_t(2), std::size_t(7)}) {
        SCOPED_TRACE(pieces);
        Value chunks = Value::array({R"({"data":{"pad":")" + piece});
        for (std::size_t i = 1; i < pieces; ++i)
            chunks.push_back(piece);
        chunks.push_back(R"("},"id":"$ID"})" + std::string("\n"));
        Outcome<ThreadProbe> reply;
        auto call = catchInto(service.call<ThreadProbe>("raw", {{"chunks", chunks}}), &reply);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply.index() != 0; }, quillmere::test::kProcessAnswerMs));
        ASSERT_EQ(reply.index(), 1u);
        EXPECT_EQ(std::get<1>(reply).padBytes, pieces * piece.size());
    }
}

TEST_F(ServiceCall, AnExitInTheMiddleOfALongLineFailsItsRequestRatherThanHanging)
{
    Service &service = started();
    const std::string piece(Service::kOffThreadBytes + 1, 'x');
    std::optional<ServiceResult> unfinished;
    service.enqueue("raw", {{"chunks", {R"({"data":{"pad":")" + piece, piece}}},
                    [&](ServiceResult r) { unfinished = std::move(r); });
    service.enqueue("exit", {{"status", 0}}, [](ServiceResult) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return unfinished.has_value() && !service.hasConnection(); },
                                quillmere::test::kProcessAnswerMs));
    EXPECT_EQ(failureOf(*unfinished).value_or(ServiceFailure::malformed()).code, ServiceFailure::closed().code);
}

TEST_F(ServiceCall, ALongReplyWrittenBeforeTheExitStillAnswers)
{
    Service &service = started();
    Outcome<ThreadProbe> longReply;
    auto call = catchInto(
        service.call<ThreadProbe>("reply", {{"reply", {{"data", {{"pad", std::string(1 << 20, 'x')}}}}}}), &longReply);
    const ServiceResult exit = request(service, "exit", {{"status", 0}});
    EXPECT_EQ(failureOf(exit).value_or(ServiceFailure::malformed()).code, ServiceFailure::closed().code);
    ASSERT_TRUE(QTest::qWaitFor([&] { return longReply.index() != 0; }, quillmere::test::kProcessAnswerMs));
    ASSERT_EQ(longReply.index(), 1u);
    EXPECT_EQ(std::get<1>(longReply).padBytes, std::size_t(1) << 20);
}

} // namespace
} // namespace quillmere::test
