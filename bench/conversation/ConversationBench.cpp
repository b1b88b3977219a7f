// A conversation of 10,000 events and 500 comments: decoding a page beside
// merging it, building and sorting the time line, and the transcript's first
// paint and scrolling frame (offscreen), through the real view over a thread
// fed by an in-process stand-in for the service.
#include "app/WorkspaceGraph.h"
#include "model/WorkspaceModel.h"
#include "pairwell/json/Write.h"
#include "service/ServiceTransport.h"
#include "ui/conversation/ThreadSheets.h"
#include "ui/conversation/TranscriptView.h"
#include "ui/conversation/logic/ConversationTimeline.h"
#include "ui/conversation/logic/TaskConversationController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

using quillmere::conversation::TaskConversationController;
using quillmere::conversation::ThreadSheets;
using quillmere::conversation::TranscriptView;
using quillmere::conversation::mergeEvents;
using quillmere::conversation::timeline;

using namespace quillmere;
namespace json = pairwell::json;

namespace {

constexpr int kEvents = 10'000;
constexpr int kComments = 500;
constexpr int kPage = 200;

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
        benchmark::DoNotOptimize(mergeEvents(events, page.events));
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

// Answers the thread's reads from the conversation above (all of it in the
// first page, so loading is not what is timed) and every other request with
// null.
class ConversationTransport : public ServiceTransport
{
public:
    ConversationTransport()
    {
        Workspace ws;
        ws.agentConnectionReady = true;
        ws.boards = {Board{.id = "A", .name = "Board", .icon = {}, .position = 0, .revision = 1, .createdAt = {}}};
        WorkItem t;
        t.id = "t1";
        t.boardId = "A";
        t.title = "A long conversation";
        t.status = WorkStatus::working;
        t.revision = 1;
        t.createdAt = t.updatedAt = "2025-03-01T09:00:00.000Z";
        ws.tasks = {t};
        m_snapshot = encode(ws);
        ConversationPage page{.events = {}, .before = std::nullopt, .hasMore = false, .children = std::nullopt};
        for (const auto &[id, event] : allEvents())
            page.events.push_back(event);
        std::sort(page.events.begin(), page.events.end(), [](const auto &a, const auto &b) { return a.seq < b.seq; });
        m_firstPage = encode(page);
        m_comments = encode(ConversationComments{.comments = allComments(), .revision = 1, .composerAccepted = false});
    }

    bool start(const Launch &) override
    {
        m_running = true;
        return true;
    }
    QString errorString() const override { return {}; }
    bool write(const char *data, qint64 size) override
    {
        const json::Value request = json::Value::parse(std::string(data, static_cast<std::size_t>(size)));
        json::Value reply{{"id", request.at("id")}};
        const std::string name = request.at("name").get<std::string>();
        if (name == "snapshot")
            reply["data"] = m_snapshot;
        else if (name == "native_task_conversation")
            reply["data"] = request.at("input").contains("after") ? later(request.at("input").at("after"))
                                                                   : m_firstPage;
        else if (name == "native_task_comments")
            reply["data"] = m_comments;
        else if (name == "native_task_draft")
            reply["data"] = json::Value{{"text", ""}};
        else
            reply["data"] = nullptr;
        const QByteArray line = QByteArray::fromStdString(json::write(reply) + "\n");
        QTimer::singleShot(0, this, [this, line] { emit bytesArrived(line); });
        return true;
    }
    void closeInput() override {}
    bool isRunning() const override { return m_running; }
    qint64 processId() const override { return 1; }
    void ready() { emit bytesArrived("{\"event\":\"ready\"}\n"); }
    // A new event of the run, announced as the service does.
    void announce(ConversationEvent event)
    {
        m_later.push_back(std::move(event));
        emit bytesArrived("{\"event\":\"task-run\",\"task\":\"t1\"}\n");
    }

private:
    json::Value later(std::int64_t after) const
    {
        ConversationPage page{.events = {}, .before = std::nullopt, .hasMore = false, .children = std::nullopt};
        for (const auto &event : m_later)
            if (event.seq > after)
                page.events.push_back(event);
        return encode(page);
    }

    std::vector<ConversationEvent> m_later;
    json::Value m_snapshot, m_firstPage, m_comments;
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
        thread = std::make_unique<TaskConversationController>(*model, model->store().tasks().front());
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
                         [this] { view.update(); });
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
    static int next = kEvents;
    for (auto _ : state) {
        const int before = transcript.view.rowCount();
        loaded().transport->announce(eventAt(next++));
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
