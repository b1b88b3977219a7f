#include "app/LaunchModes.h"
#include "app/RestartRule.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignal.h"
#include "app/UpdateHooks.h"
#include "service/ServiceFailure.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <csignal>
#include <future>
#include <gtest/gtest.h>

using namespace quillmere;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until `done` holds or five seconds pass.
template <class Predicate> bool spinUntil(Predicate done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void spinFor(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(RestartRule, AllowsOneAutomaticRestartPer30Seconds)
{
    std::chrono::nanoseconds now = 100s;
    RestartRule rule([&] { return now; });
    EXPECT_TRUE(rule.takeAutomaticRestart());
    now += 29s;
    EXPECT_FALSE(rule.takeAutomaticRestart());
    now += 1s;
    EXPECT_TRUE(rule.takeAutomaticRestart());

    // A retry from the window starts the 30 seconds again.
    now += 60s;
    rule.noteRestart();
    now += 10s;
    EXPECT_FALSE(rule.takeAutomaticRestart());
}

TEST(RelaunchEnvironment, ForwardsPreviewSwitchesOnlyForTheDevelopmentRelay)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QUILLMERE_NEARBY_PREVIEW"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QUILLMERE_AGENT_COUNCIL_PREVIEW"), QStringLiteral("yes"));
    environment.insert(QStringLiteral("QUILLMERE_PROFILE"), QStringLiteral("/old"));
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/u"));

    const QProcessEnvironment closed = relaunchEnvironment(environment, QStringLiteral("/p"), false);
    EXPECT_FALSE(closed.contains(QStringLiteral("QUILLMERE_NEARBY_PREVIEW")));
    EXPECT_FALSE(closed.contains(QStringLiteral("QUILLMERE_AGENT_COUNCIL_PREVIEW")));
    EXPECT_EQ(closed.value(QStringLiteral("QUILLMERE_PROFILE")), QStringLiteral("/p"));
    EXPECT_EQ(closed.value(QStringLiteral("HOME")), QStringLiteral("/home/u"));

    const QProcessEnvironment open = relaunchEnvironment(environment, QStringLiteral("/p"), true);
    EXPECT_EQ(open.value(QStringLiteral("QUILLMERE_NEARBY_PREVIEW")), QStringLiteral("1"));
    EXPECT_FALSE(open.contains(QStringLiteral("QUILLMERE_AGENT_COUNCIL_PREVIEW")));
}

TEST(SingleInstance, HandsRequestsToTheRunningInstance)
{
    QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("instance"));
    SingleInstance later(name);
    // Nobody listens yet: the launch goes on by itself.
    EXPECT_FALSE(later.handOver(SingleInstance::Request::ping));

    SingleInstance running(name);
    ASSERT_TRUE(running.listen());
    QSignalSpy reopened(&running, &SingleInstance::reopenRequested);
    QSignalSpy linked(&running, &SingleInstance::linkRequested);

    // The asking side blocks, so it runs on its own thread while this one
    // serves.
    auto ask = [&](SingleInstance::Request request, QString link) {
        auto answer = std::async(std::launch::async, [&later, request, link] { return later.handOver(request, link); });
        EXPECT_TRUE(spinUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }));
        return answer.get();
    };
    EXPECT_TRUE(ask(SingleInstance::Request::reopen, {}));
    EXPECT_TRUE(ask(SingleInstance::Request::openLink, QStringLiteral("quillmere://task/T-1")));
    EXPECT_TRUE(ask(SingleInstance::Request::ping, {}));
    spinUntil([&] { return reopened.size() == 1 && linked.size() == 1; });
    EXPECT_EQ(reopened.size(), 1);
    ASSERT_EQ(linked.size(), 1);
    EXPECT_EQ(linked.at(0).at(0).toString(), QStringLiteral("quillmere://task/T-1"));
}

TEST(SingleInstance, NamesOneSocketPerProfileFolder)
{
    QTemporaryDir base;
    QDir(base.path()).mkpath(QStringLiteral("a"));
    QFile::link(base.filePath(QStringLiteral("a")), base.filePath(QStringLiteral("link")));
    EXPECT_EQ(SingleInstance::serverNameFor(base.filePath(QStringLiteral("a"))),
              SingleInstance::serverNameFor(base.filePath(QStringLiteral("link"))));
    EXPECT_NE(SingleInstance::serverNameFor(base.filePath(QStringLiteral("a"))),
              SingleInstance::serverNameFor(base.filePath(QStringLiteral("b"))));
}

TEST(TerminationSignal, DeliversSigtermOnTheEventLoop)
{
    TerminationSignal termination;
    QSignalSpy received(&termination, &TerminationSignal::received);
    ::raise(SIGTERM);
    EXPECT_TRUE(spinUntil([&] { return received.size() == 1; }));
}

namespace {

class FakeWork : public UpdateWorkSource
{
public:
    bool dirty = false;
    bool chatBusy = false;
    bool reconnectingNow = false;
    bool submitting = false;
    bool ready = true;
    bool activeRun = false;
    // What the service answers: a reply, null, or a failure.
    enum class Answer { idle, pending, null, failure } answer = Answer::idle;
    int asked = 0;

    bool draftDirty() const override { return dirty; }
    bool agentChatBusy() const override { return chatBusy; }
    bool reconnecting() const override { return reconnectingNow; }
    bool submissionInFlight() const override { return submitting; }
    bool serviceReady() const override { return ready; }
    bool snapshotHasActiveRun() const override { return activeRun; }
    QCoro::Task<std::optional<UpdateWork>> askUpdateWork() override
    {
        ++asked;
        const Answer now = answer;
        QTimer timer;
        timer.start(1);
        co_await timer;
        if (now == Answer::failure)
            throw ServiceFailure(error_code::serviceClosed, "gone");
        if (now == Answer::null)
            co_return std::nullopt;
        co_return UpdateWork{.pending = now == Answer::pending};
    }
};

struct Fixture
{
    FakeWork work;
    int sleeps = 0;
    // Each "second" is one turn of the event loop; tests change the
    // source between turns.
    UpdateHooks hooks{work, [this](std::chrono::milliseconds) -> QCoro::Task<> {
                          ++sleeps;
                          QTimer timer;
                          timer.start(5);
                          co_await timer;
                      }};
    int proceeded = 0;
    bool postpone()
    {
        return hooks.postponeRelaunch([this] { ++proceeded; });
    }
};

} // namespace

TEST(UpdateHooks, RelaunchesAtOnceWhenNothingRuns)
{
    Fixture f;
    f.work.ready = false;
    EXPECT_FALSE(f.postpone());
    EXPECT_EQ(f.work.asked, 0);
}

TEST(UpdateHooks, ReleasesAnIdleServiceOnTheFirstCheck)
{
    Fixture f;
    EXPECT_TRUE(f.postpone());
    EXPECT_TRUE(spinUntil([&] { return f.proceeded == 1; }));
    EXPECT_EQ(f.sleeps, 0);
}

TEST(UpdateHooks, HoldsTheRelaunchWhileWorkIsPending)
{
    const struct
    {
        const char *why;
        std::function<void(FakeWork &)> hold;
        std::function<void(FakeWork &)> release;
    } cases[] = {
        {"dirty draft", [](FakeWork &w) { w.dirty = true; }, [](FakeWork &w) { w.dirty = false; }},
        {"chat busy", [](FakeWork &w) { w.chatBusy = true; }, [](FakeWork &w) { w.chatBusy = false; }},
        {"submission in flight", [](FakeWork &w) { w.submitting = true; }, [](FakeWork &w) { w.submitting = false; }},
        {"service says pending", [](FakeWork &w) { w.answer = FakeWork::Answer::pending; },
         [](FakeWork &w) { w.answer = FakeWork::Answer::idle; }},
        {"null reply, run needs input",
         [](FakeWork &w) {
             w.answer = FakeWork::Answer::null;
             w.activeRun = true;
         },
         [](FakeWork &w) { w.activeRun = false; }},
        {"failed reply, run working",
         [](FakeWork &w) {
             w.answer = FakeWork::Answer::failure;
             w.activeRun = true;
         },
         [](FakeWork &w) { w.activeRun = false; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        c.hold(f.work);
        EXPECT_TRUE(f.postpone());
        EXPECT_TRUE(spinUntil([&] { return f.sleeps >= 3; }));
        EXPECT_EQ(f.proceeded, 0);
        c.release(f.work);
        EXPECT_TRUE(spinUntil([&] { return f.proceeded == 1; }));
        // Exactly once, however long the loop keeps turning.
        spinFor(50);
        EXPECT_EQ(f.proceeded, 1);
    }
}

TEST(UpdateHooks, StopsWaitingWhenTheControllerIsGone)
{
    auto f = std::make_unique<Fixture>();
    f->work.dirty = true;
    int proceeded = 0;
    EXPECT_TRUE(f->hooks.postponeRelaunch([&] { ++proceeded; }));
    spinUntil([&] { return f->sleeps >= 1; });
    f.reset();
    spinFor(100);
    EXPECT_EQ(proceeded, 0);
}

TEST(UpdateHooks, StartsTheUpdaterOnlyWithAFeedAndOutsideTheDevelopmentRelay)
{
    struct Recorder : Updater
    {
        int *started;
        explicit Recorder(int *s) : started(s) {}
        void start() override { ++*started; }
        void checkForUpdates() override {}
    };
    int started = 0;
    const auto factory = [&] { return std::make_unique<Recorder>(&started); };
    FakeWork work;
    UpdateHooks hooks(work);
    EXPECT_FALSE(hooks.startUpdaterIfConfigured(false, false, factory));
    EXPECT_FALSE(hooks.startUpdaterIfConfigured(true, true, factory));
    // Linux ships no backend: a feed alone starts nothing.
    EXPECT_FALSE(hooks.startUpdaterIfConfigured(false, true, {}));
    EXPECT_EQ(hooks.updater(), nullptr);
    EXPECT_TRUE(hooks.startUpdaterIfConfigured(false, true, factory));
    EXPECT_FALSE(hooks.startUpdaterIfConfigured(false, true, factory));
    EXPECT_EQ(started, 1);
}
