// A conversation of 10,000 events and 500 comments: decoding a page beside
// merging it, building and sorting the time line, the transcript's first
// paint and scrolling frame (offscreen), and what one new or growing agent
// event costs the GUI thread of an open thread, through the real views over
// a thread fed by an in-process stand-in for the service.
#include "app/WorkspaceGraph.h"
#include "bench/Spread.h"
#include "model/WorkspaceModel.h"
#include "pairwell/json/Write.h"
#include "service/ServiceTransport.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/ThreadSheets.h"
#include "ui/conversation/TranscriptRows.h"
#include "ui/conversation/TranscriptView.h"
#include "ui/conversation/logic/ConversationTimeline.h"
#include "ui/conversation/logic/TaskConversationController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <ctime>

using quillmere::conversation::mergePage;
using quillmere::conversation::TaskConversationController;
using quillmere::conversation::TaskConversationView;
using quillmere::conversation::ThreadSheets;
using quillmere::conversation::timeline;
using quillmere::conversation::TranscriptRow;
using quillmere::conversation::TranscriptView;

using namespace quillmere;
namespace json = pairwell::json;

namespace {

constexpr int kEvents = 10'000;
constexpr int kComments = 500;
constexpr int kPage = 200;
constexpr int kShortEvents = 100;

std::string timeOf(int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "2025-03-%02dT%02d:%02d:%02dZ", 1 + i / 3600 % 28, i / 60 % 24, i % 60, i % 60);
    return text;
}

ConversationEvent eventAt(int i)
{
    return ConversationEvent{.id = "run:message:" + std::to_string(i),
                             .runId = "run",
                             .seq = i + 1,
                             .kind = i % 4 == 0 ? "command" : "message",
                             .title = "Claude",
                             .text = "A reply of a few words, **some bold**, and a list:\n- one\n- two\n",
                             .createdAt = timeOf(i)};
}

// The next event to arrive after the conversation was read: newer than any
// before it, as an agent's next event is, and with a higher seq.
ConversationEvent nextArrival()
{
    static int k = 0;
    ++k;
    char time[32];
    std::snprintf(time, sizeof time, "2025-04-%02dT%02d:%02d:%02dZ", 1 + k / 86400, k / 3600 % 24, k / 60 % 60, k % 60);
    return ConversationEvent{.id = "run:live:" + std::to_string(k),
                             .runId = "run",
                             .seq = kEvents + k,
                             .kind = "message",
                             .title = "Claude",
                             .text = "A new reply, **in bold**, with a list:\n- one\n- two\n",
                             .createdAt = time};
}

WorkComment commentAt(int i)
{
    // Appended in steps: g++ 12 at -O2 warns falsely on "c" + a string.
    std::string id = "c";
    id += std::to_string(i);
    return WorkComment{.actedOnAt = {}, .activityID = {}, .activityState = {}, .source = "user",
                       .id = std::move(id), .text = "Please also look at this.",
                       .createdAt = timeOf(i * 20), .delivery = "delivered", .pickedUpAt = {}, .steering = {},
                       .steerTurnId = {}, .agent = {}, .images = {}};
}

const std::map<std::string, ConversationEvent> &allEvents()
{
    static const auto events = [] {
        std::map<std::string, ConversationEvent> out;
        for (int i = 0; i < kEvents; ++i)
            out.emplace(eventAt(i).id, eventAt(i));
        return out;
    }();
    return events;
}

const std::vector<WorkComment> &allComments()
{
    static const auto comments = [] {
        std::vector<WorkComment> out;
        for (int i = 0; i < kComments; ++i)
            out.push_back(commentAt(i));
        return out;
    }();
    return comments;
}

std::string pageText()
{
    ConversationPage page{.events = {}, .before = 9800, .hasMore = false, .children = std::nullopt};
    for (int i = kEvents - kPage; i < kEvents; ++i)
        page.events.push_back(eventAt(i));
    return pairwell::json::write(encode(page));
}

void DecodePage(benchmark::State &state)
{
    const std::string text = pageText();
    for (auto _ : state)
        benchmark::DoNotOptimize(pairwell::json::decodeAs<ConversationPage>(pairwell::json::parse(text)));
    state.SetLabel("200 events");
}
BENCHMARK(DecodePage)->Unit(benchmark::kMicrosecond);

void MergePage(benchmark::State &state)
{
    const ConversationPage page = pairwell::json::decodeAs<ConversationPage>(pairwell::json::parse(pageText()));
    // The copy is made, and the previous one freed, outside the timing.
    std::map<std::string, ConversationEvent> events;
    for (auto _ : state) {
        state.PauseTiming();
        events = allEvents();
        state.ResumeTiming();
        benchmark::DoNotOptimize(mergePage(events, page.events));
    }
    state.SetLabel("200 events into 10,000");
}
BENCHMARK(MergePage)->Unit(benchmark::kMicrosecond);

void DecodeComments(benchmark::State &state)
{
    ConversationComments comments{.comments = allComments(), .revision = 3, .composerAccepted = false};
    const std::string text = pairwell::json::write(encode(comments));
    for (auto _ : state)
        benchmark::DoNotOptimize(pairwell::json::decodeAs<ConversationComments>(pairwell::json::parse(text)));
    state.SetLabel("500 comments");
}
BENCHMARK(DecodeComments)->Unit(benchmark::kMicrosecond);

void SortTimeline(benchmark::State &state)
{
    const auto &events = allEvents();
    const auto &comments = allComments();
    for (auto _ : state)
        benchmark::DoNotOptimize(timeline(events, comments));
    state.SetLabel("10,000 events + 500 comments");
}
BENCHMARK(SortTimeline)->Unit(benchmark::kMillisecond);

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Answers every task's reads from the conversation above (all of it in the
// first page, so loading is not what is timed) and every other request with
// null. Each comments read carries a new revision, so a reader can tell when
// the thread has taken the last one. What it does itself on the GUI thread,
// the service's part, is counted in `ownMs` for the timings to leave out.
class ConversationTransport : public ServiceTransport
{
public:
    ConversationTransport()
    {
        Workspace ws;
        ws.agentConnectionReady = true;
        ws.boards = {Board{.id = "A", .name = "Board", .icon = {}, .position = 0, .revision = 1, .createdAt = {}}};
        // "t1" for the transcript's figures; for one event's, "t2" open in a
        // thread view, "t3" read by a thread no view draws and "t4", a short
        // conversation, open in another.
        for (const char *id : {"t1", "t2", "t3", "t4"}) {
            WorkItem t;
            t.id = id;
            t.boardId = "A";
            t.title = "A long conversation";
            t.status = WorkStatus::working;
            t.revision = 1;
            t.createdAt = t.updatedAt = "2025-03-01T09:00:00.000Z";
            ws.tasks.push_back(t);
        }
        m_snapshot = encode(ws);
        ConversationPage page{.events = {}, .before = std::nullopt, .hasMore = false, .children = std::nullopt};
        for (const auto &[id, event] : allEvents())
            page.events.push_back(event);
        std::sort(page.events.begin(), page.events.end(), [](const auto &a, const auto &b) { return a.seq < b.seq; });
        m_firstPage = encode(page);
        page.events.erase(page.events.begin(), page.events.end() - kShortEvents);
        m_shortPage = encode(page);
        // The comments' text with its revision cut out, to be put back per read.
        const std::string comments = json::write(
            encode(ConversationComments{.comments = allComments(), .revision = 0, .composerAccepted = false}));
        const std::size_t revision = comments.rfind("\"revision\":0");
        m_commentsHead = comments.substr(0, revision) + "\"revision\":";
        m_commentsTail = comments.substr(revision + std::string("\"revision\":0").size());
    }

    bool start(const Launch &) override
    {
        m_running = true;
        return true;
    }
    QString errorString() const override { return {}; }
    bool write(const char *data, qint64 size) override
    {
        const double started = threadCpuMs();
        const json::Value request = json::Value::parse(std::string(data, static_cast<std::size_t>(size)));
        const std::string name = request.at("name").get<std::string>();
        std::string line;
        if (name == "native_task_comments") {
            line = "{\"id\":" + json::write(request.at("id")) + ",\"data\":" + m_commentsHead
                   + std::to_string(++m_commentsRevision) + m_commentsTail + "}\n";
        } else {
            json::Value reply{{"id", request.at("id")}};
            if (name == "snapshot") {
                reply["data"] = m_snapshot;
            } else if (name == "native_task_conversation") {
                const json::Value &input = request.at("input");
                const std::string task = input.at("task").get<std::string>();
                reply["data"] = input.contains("after") ? later(task, input.at("after"))
                                : task == "t4"          ? m_shortPage
                                                        : m_firstPage;
            } else if (name == "native_task_draft") {
                reply["data"] = json::Value{{"text", ""}};
            } else {
                reply["data"] = nullptr;
            }
            line = json::write(reply) + "\n";
        }
        QTimer::singleShot(0, this, [this, bytes = QByteArray::fromStdString(line)] { emit bytesArrived(bytes); });
        ownMs += threadCpuMs() - started;
        return true;
    }
    void closeInput() override {}
    bool isRunning() const override { return m_running; }
    qint64 processId() const override { return 1; }
    void ready() { emit bytesArrived("{\"event\":\"ready\"}\n"); }
    // A new or changed event of a task's run, announced as the service does.
    void announce(ConversationEvent event, const std::string &task = "t1")
    {
        m_later[task].push_back(std::move(event));
        const QByteArray line = QByteArray::fromStdString("{\"event\":\"task-run\",\"task\":\"" + task + "\"}\n");
        emit bytesArrived(line);
    }
    std::int64_t commentsRevision() const { return m_commentsRevision; }

    double ownMs = 0;

private:
    json::Value later(const std::string &task, std::int64_t after) const
    {
        ConversationPage page{.events = {}, .before = std::nullopt, .hasMore = false, .children = std::nullopt};
        if (const auto it = m_later.find(task); it != m_later.end())
            for (const auto &event : it->second)
                if (event.seq > after)
                    page.events.push_back(event);
        return encode(page);
    }

    std::map<std::string, std::vector<ConversationEvent>> m_later;
    json::Value m_snapshot, m_firstPage, m_shortPage;
    std::string m_commentsHead, m_commentsTail;
    std::int64_t m_commentsRevision = 0;
    bool m_running = false;
};

// A model and a thread with the whole conversation loaded.
struct Loaded
{
    QTemporaryDir dir;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<TaskConversationController> thread;
    ConversationTransport *transport = nullptr;

    Loaded()
    {
        WorkspaceSetup setup;
        const QString exe = QCoreApplication::applicationFilePath();
        setup.service = std::make_unique<Service>(
            ServiceBundle{.executable = exe, .runtime = exe, .resources = dir.path(), .script = exe, .info = {}},
            [this] {
                auto t = std::make_unique<ConversationTransport>();
                transport = t.get();
                return t;
            });
        setup.sleep = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        model = makeWorkspaceModel(dir.path(), false, std::move(setup));
        model->store().service().start(dir.path(), true);
        transport->ready();
        waitFor([&] { return model->store().workspace().has_value(); });
        thread = std::make_unique<TaskConversationController>(*model, *model->store().liveTask("t1"));
        thread->start();
        waitFor([&] { return thread->state().hasLoadedConversation; });
        if (thread->entries().size() != std::size_t(kEvents + kComments))
            qFatal("the conversation did not load: %zu entries", thread->entries().size());
    }

    static void waitFor(const std::function<bool()> &done)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

Loaded &loaded()
{
    static Loaded *l = new Loaded; // outlives the application on purpose: nothing to tear down
    return *l;
}

// The transcript as the task screen shows it, at the newest entry.
struct Transcript
{
    Transcript() : sheets(*loaded().thread, {}), view(*loaded().thread, sheets)
    {
        // As the thread view does: the transcript redraws on every change.
        QObject::connect(loaded().thread.get(), &TaskConversationController::changed, &view,
                         [this] { view.showThreadState(); });
        view.resize(720, 800);
        view.show();
        QApplication::processEvents();
    }
    // The transcript opens no composer sheet: it needs no devices.
    ThreadSheets sheets;
    TranscriptView view;
};

void FirstPaint(benchmark::State &state)
{
    loaded();
    int built = 0;
    for (auto _ : state) {
        Transcript transcript;
        benchmark::DoNotOptimize(transcript.view.viewport()->grab());
        built = transcript.view.builtRowCount();
    }
    state.SetLabel("10,500 entries, " + std::to_string(built) + " rows built");
}
BENCHMARK(FirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void ScrollFrame(benchmark::State &state)
{
    loaded();
    Transcript transcript;
    QScrollBar *bar = transcript.view.verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() > 800 ? bar->value() - 800 : bar->maximum());
        QApplication::processEvents(); // rows scrolled into view build here
        benchmark::DoNotOptimize(transcript.view.viewport()->grab());
    }
    state.SetLabel("one screen up per frame, " + std::to_string(transcript.view.builtRowCount()) + " rows built");
}
BENCHMARK(ScrollFrame)->Unit(benchmark::kMillisecond);

// A thumb drag far up: the rows of the new place are built at once.
void JumpFrame(benchmark::State &state)
{
    loaded();
    Transcript transcript;
    QScrollBar *bar = transcript.view.verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        bar->setValue(++step % 2 ? bar->maximum() / 3 : bar->maximum());
        QApplication::processEvents();
        benchmark::DoNotOptimize(transcript.view.viewport()->grab());
    }
    state.SetLabel("between the end and a third of the way");
}
BENCHMARK(JumpFrame)->Unit(benchmark::kMillisecond);

// A reply arrives while the user follows the end: from the service's event
// to the new row painted (refresh, merge, time line, rows, paint).
void LiveReply(benchmark::State &state)
{
    loaded();
    Transcript transcript;
    for (auto _ : state) {
        const int before = transcript.view.rowCount();
        loaded().transport->announce(nextArrival());
        QElapsedTimer waited;
        waited.start();
        while (transcript.view.rowCount() == before && waited.elapsed() < 10'000)
            QApplication::processEvents();
        if (transcript.view.rowCount() == before)
            state.SkipWithError("the reply never arrived");
        benchmark::DoNotOptimize(transcript.view.viewport()->grab());
    }
    state.SetLabel("one new reply at the end of " + std::to_string(transcript.view.rowCount()) + " entries");
}
BENCHMARK(LiveReply)->Unit(benchmark::kMillisecond);

// Task "t2" open in the real thread view, as the task screen shows it; task
// "t3" read by a thread no view draws: the floor, what the read of an event
// costs before anything is drawn (the round trips, the page and the comments
// decoded and merged); task "t4", 100 events and the same comments, open in
// another view: the baseline, what the same event costs where the
// conversation is short.
struct OpenThreads
{
    static WorkItem taskOf(const std::string &id) { return *loaded().model->store().liveTask(id); }

    OpenThreads()
        : view(std::make_unique<TaskConversationController>(*loaded().model, taskOf("t2")), {}),
          floor(*loaded().model, taskOf("t3")),
          shortView(std::make_unique<TaskConversationController>(*loaded().model, taskOf("t4")), {})
    {
        for (TaskConversationView *shown : {&view, &shortView}) {
            shown->resize(900, 800);
            shown->show();
        }
        floor.start();
        Loaded::waitFor([&] {
            return view.transcript()->rowCount() == kEvents + kComments && floor.state().hasLoadedConversation
                   && shortView.transcript()->rowCount() == kShortEvents + kComments;
        });
        if (view.transcript()->rowCount() != kEvents + kComments
            || floor.entries().size() != std::size_t(kEvents + kComments)
            || shortView.transcript()->rowCount() != kShortEvents + kComments)
            qFatal("the conversations did not load");
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
    }

    // Both views at the newest entry, following it, or halfway up, where the
    // user has scrolled to read.
    void place(bool followsLatest)
    {
        for (TaskConversationView *shown : {&view, &shortView}) {
            TranscriptView *transcript = shown->transcript();
            if (followsLatest)
                transcript->latestButton()->click();
            else
                transcript->verticalScrollBar()->setValue(transcript->verticalScrollBar()->maximum() / 2);
            for (int i = 0; i < 20; ++i)
                QApplication::processEvents();
            if (transcript->followsLatest() != followsLatest)
                qFatal("the transcript is not where the benchmark put it");
        }
    }

    // The GUI thread's own time from an announcement until `shown` holds and
    // `reader` has taken the comments read after every page, and then the
    // work that was posted meanwhile (a paint) for 20 ms more, in which an
    // idle thread spends nothing; the stand-in's part left out. Beside it,
    // the time on the wall until `shown` and the comments.
    static std::pair<double, double> arrival(const TaskConversationController &reader,
                                             const std::function<void()> &announce, const std::function<bool()> &shown)
    {
        ConversationTransport &service = *loaded().transport;
        const std::int64_t reads = service.commentsRevision() + 1;
        const double standIn = service.ownMs;
        // Wakes the wait now and then to look at the clock; what the thread
        // waits on (a reply, a decoded page) wakes it anyway.
        QTimer wake;
        wake.start(50);
        QElapsedTimer wall;
        wall.start();
        const double cpu = threadCpuMs();
        announce();
        while (!(shown() && reader.state().commentsRevision >= reads) && wall.elapsed() < 10'000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double onWall = double(wall.nsecsElapsed()) / 1e6;
        bool drained = false;
        QTimer::singleShot(20, [&] { drained = true; });
        while (!drained)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return {threadCpuMs() - cpu - (service.ownMs - standIn), onWall};
    }

    // Milliseconds of each round: the GUI thread's and the wall's for the
    // long thread's view, the floor's, the baseline's.
    struct Rounds
    {
        std::vector<double> gui, wall, floor, baseline;

        void report(benchmark::State &state) const
        {
            const auto put = [&](const std::string &name, const std::vector<double> &ms) {
                const auto [median, p90] = bench::spreadOf(ms);
                state.counters[name + "_median_ms"] = median;
                state.counters[name + "_p90_ms"] = p90;
            };
            put("gui_cpu", gui);
            put("wall", wall);
            put("floor_cpu", floor);
            put("baseline_cpu", baseline);
        }
    };

    // One round: `event` announced to each of the three threads in turn,
    // each timed until `shows` holds for its view (or thread).
    bool round(Rounds &rounds, const ConversationEvent &event,
               const std::function<bool(const TaskConversationController &, const TranscriptView *)> &shows)
    {
        ConversationTransport &service = *loaded().transport;
        const auto [cpu, onWall] = arrival(
            view.thread(), [&] { service.announce(event, "t2"); },
            [&] { return shows(view.thread(), view.transcript()); });
        if (!shows(view.thread(), view.transcript()))
            return false;
        rounds.gui.push_back(cpu);
        rounds.wall.push_back(onWall);
        rounds.floor.push_back(arrival(
                                   floor, [&] { service.announce(event, "t3"); }, [&] { return shows(floor, nullptr); })
                                   .first);
        rounds.baseline.push_back(arrival(
                                      shortView.thread(), [&] { service.announce(event, "t4"); },
                                      [&] { return shows(shortView.thread(), shortView.transcript()); })
                                      .first);
        return true;
    }

    // A benchmark's rounds, each with the event `next` gives, until `shows`
    // holds for it; then their figures, and where the view was and what it
    // held.
    void measure(benchmark::State &state, bool following, const std::function<ConversationEvent()> &next,
                 const std::function<bool(const ConversationEvent &, const TaskConversationController &,
                                          const TranscriptView *)> &shows)
    {
        Rounds rounds;
        for (auto _ : state) {
            const ConversationEvent event = next();
            const auto showsEvent = [&](const TaskConversationController &thread, const TranscriptView *transcript) {
                return shows(event, thread, transcript);
            };
            if (!round(rounds, event, showsEvent)) {
                state.SkipWithError("the event did not show");
                return;
            }
            state.SetIterationTime(rounds.wall.back() / 1e3);
        }
        rounds.report(state);
        state.SetLabel(std::string(following ? "following the end, " : "scrolled up, ")
                       + std::to_string(view.transcript()->rowCount()) + " entries, "
                       + std::to_string(view.transcript()->builtRowCount()) + " rows built");
    }

    TaskConversationView view;
    TaskConversationController floor;
    TaskConversationView shortView;
};

OpenThreads &openThreads()
{
    static OpenThreads *threads = new OpenThreads; // as loaded(): nothing to tear down
    return *threads;
}

// A new agent event reaches an open thread of 10,000 events (and 500
// comments): from the service's "task-run" to the view up to date, on the GUI
// thread. Following the end (argument 1) that is the new row built, measured
// and painted at the foot; scrolled up (0), the row counted below the view.
void NewEventInOpenThread(benchmark::State &state)
{
    OpenThreads &threads = openThreads();
    const bool following = state.range(0) != 0;
    threads.place(following);
    threads.measure(state, following, nextArrival,
                    [&](const ConversationEvent &event, const TaskConversationController &thread,
                        const TranscriptView *transcript) {
                        if (!transcript)
                            return thread.state().events.contains(event.id);
                        const std::string id = "event:" + event.id;
                        return transcript->rowTop(id) >= 0 && (transcript->row(id) != nullptr) == following;
                    });
}
BENCHMARK(NewEventInOpenThread)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

// The newest agent event grows, as a streamed reply does: the same event,
// a higher seq and a longer text, followed at the end (1) or scrolled away
// from (0).
void GrowingEventInOpenThread(benchmark::State &state)
{
    OpenThreads &threads = openThreads();
    const bool following = state.range(0) != 0;
    threads.place(true);
    // The event the rounds grow, shown first.
    ConversationEvent growing = nextArrival();
    OpenThreads::Rounds first;
    threads.round(first, growing, [&](const TaskConversationController &thread, const TranscriptView *transcript) {
        return thread.state().events.contains(growing.id) && (!transcript || transcript->row("event:" + growing.id));
    });
    threads.place(following);
    int words = 0;
    const auto grow = [&] {
        growing.seq = nextArrival().seq;
        growing.text += " word" + std::to_string(++words);
        return growing;
    };
    threads.measure(state, following, grow,
                    [&](const ConversationEvent &event, const TaskConversationController &thread,
                        const TranscriptView *transcript) {
                        const auto it = thread.state().events.find(event.id);
                        if (it == thread.state().events.end() || it->second.text != event.text)
                            return false;
                        const TranscriptRow *row = transcript ? transcript->row("event:" + event.id) : nullptr;
                        return !transcript
                               || ((row != nullptr) == following && (!row || row->entry().event()->text == event.text));
                    });
}
BENCHMARK(GrowingEventInOpenThread)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
