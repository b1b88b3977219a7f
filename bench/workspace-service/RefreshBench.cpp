// End to end in the app: a write through the workspace model to the real
// quillmere-service until the refreshed snapshot is the model's, and the
// longest the GUI thread went without turning its event loop meanwhile.
#include "app/WorkspaceGraph.h"
#include "bench/Spread.h"
#include "bench/workspace-service/PopulatedProfile.h"
#include "model/WorkspaceModel.h"
#include "pairwell/json/Write.h"
#include "service/ops/Operations.h"
#include "ui/board/ColumnView.h"
#include "ui/board/ColumnWell.h"
#include "ui/board/KanbanView.h"
#include "ui/theme/QuillmereStyle.h"
#include "workspace-service/McpClient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <functional>
#include <simdjson.h>
#include <sqlite3.h>
#include <vector>

namespace {

using namespace quillmere;
using bench::spreadOf;

std::unique_ptr<Service> stagedService()
{
    const QString share = QStringLiteral(QUILLMERE_SERVICE_SHARE);
    return std::make_unique<Service>(ServiceBundle{.executable = QStringLiteral(QUILLMERE_SERVICE_EXE),
                                                   .runtime = QStringLiteral(QUILLMERE_SERVICE_EXE),
                                                   .resources = share,
                                                   .script = share + QStringLiteral("/service.json"),
                                                   .info = {}});
}

// Waits in the event loop; a timer wakes it at least every 10 ms to look.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The longest the GUI thread worked on one event, in its own CPU time: what
// blocks the thread, apart from the scheduler giving its core to others.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const double start = threadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        longestEventMs = std::max(longestEventMs, threadCpuMs() - start);
        return handled;
    }

    static inline double longestEventMs = 0;
};

bool spinUntil(const std::function<bool()> &done)
{
    QTimer wake;
    wake.start(10);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 120000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A 1 ms timer on the GUI thread: the longest gap between two of its ticks,
// less the millisecond it waits, is the longest the thread was blocked.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }

    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }

    double stop()
    {
        m_timer.stop();
        return std::max(0.0, static_cast<double>(m_longest) / 1e6 - 1.0);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The floor of a write's refresh: the snapshot's rows read straight from
// SQLite and its text parsed by simdjson, the same bytes the service sends.
class RefreshFloor
{
public:
    RefreshFloor(const std::string &database, std::string text) : m_text(std::move(text))
    {
        sqlite3_open_v2(database.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(m_db,
                           "SELECT id, task_key, board_id, title, notes, plan_markdown, issue_type, status, priority, "
                           "definition_of_done, due_date, position, all_order, deleted, deleted_at, archived_at, "
                           "revision, created_at, updated_at, recorded_completion_at, comment_count, image_count FROM "
                           "tasks ORDER BY all_order, id",
                           -1, &m_rows, nullptr);
    }
    ~RefreshFloor()
    {
        sqlite3_finalize(m_rows);
        sqlite3_close(m_db);
    }
    RefreshFloor(const RefreshFloor &) = delete;
    RefreshFloor &operator=(const RefreshFloor &) = delete;

    double measureMs()
    {
        QElapsedTimer clock;
        clock.start();
        std::size_t bytes = 0;
        while (sqlite3_step(m_rows) == SQLITE_ROW)
            for (int c = 0; c < 22; ++c)
                bytes += std::size_t(sqlite3_column_bytes(m_rows, c));
        sqlite3_reset(m_rows);
        benchmark::DoNotOptimize(bytes);
        simdjson::dom::element root;
        if (m_parser.parse(m_text).get(root) != simdjson::SUCCESS)
            std::abort();
        benchmark::DoNotOptimize(root);
        return static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }

private:
    std::string m_text;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_rows = nullptr;
    simdjson::dom::parser m_parser;
};

QCoro::Task<> moveInto(WorkspaceModel *model, WorkItem task, WorkStatus status, bool *done)
{
    try {
        co_await model->send(ops::moveTask(task, status));
    } catch (...) {
    }
    *done = true;
}

// `name`_median_ms and _p90_ms of `ms`, and, beside the floor's, the floor's
// own and the ratios.
void reportBesideFloor(benchmark::State &state, const std::string &name, const std::vector<double> &ms,
                       const std::vector<double> &floorMs)
{
    const auto [median, p90] = spreadOf(ms);
    const auto [floorMedian, floorP90] = spreadOf(floorMs);
    state.counters[name + "_median_ms"] = median;
    state.counters[name + "_p90_ms"] = p90;
    state.counters["floor_median_ms"] = floorMedian;
    state.counters["floor_p90_ms"] = floorP90;
    state.counters["ratio_median"] = floorMedian > 0 ? median / floorMedian : 0;
    state.counters["ratio_p90"] = floorP90 > 0 ? p90 / floorP90 : 0;
}

// The model on the staged service over a populated profile of `tasks`
// tasks, with its first snapshot; none (and the benchmark skipped) without.
std::unique_ptr<WorkspaceModel> startedModel(benchmark::State &state, QString &profile)
{
    profile = QString::fromStdString(bench::populatedProfile(int(state.range(0))).string());
    WorkspaceSetup setup;
    setup.service = stagedService();
    std::unique_ptr<WorkspaceModel> model = makeWorkspaceModel(profile, false, std::move(setup));
    model->store().service().start(profile, false);
    if (!spinUntil([&] { return model->store().workspace().has_value(); })
        || model->store().workspace()->tasks.empty()) {
        state.SkipWithError("no first snapshot with tasks");
        return nullptr;
    }
    return model;
}

QCoro::Task<> retitle(WorkspaceModel *model, WorkItem task, std::string title, bool *done)
{
    try {
        ops::TaskChanges changes;
        changes.title = std::move(title);
        co_await model->send(ops::updateTask(task.id, task.revision, changes));
    } catch (...) {
    }
    *done = true;
}

// One burst of 20 moves of one task between two columns, each until the
// model holds the refreshed workspace that shows it. A move across columns
// puts the task last in the order of all tasks, so the order comes whole
// with it; with a second argument of 1 the write is a new title instead,
// which moves no order.
void BM_WriteToRefreshedModel(benchmark::State &state)
{
    QString profile;
    const std::unique_ptr<WorkspaceModel> owned = startedModel(state, profile);
    if (!owned)
        return;
    WorkspaceModel &model = *owned;
    const std::string id = model.store().workspace()->tasks.front().id;
    const auto current = [&] {
        const auto &tasks = model.store().workspace()->tasks;
        return *std::find_if(tasks.begin(), tasks.end(), [&](const WorkItem &t) { return t.id == id; });
    };
    RefreshFloor floor(profile.toStdString() + "/quillmere.sqlite",
                       pairwell::json::write(encode(*model.store().workspace()), {.escapeSlashes = false}));
    std::vector<double> writeMs, floorMs;
    StallMeter stalls;
    double longestWrite = 0, longestStall = 0, longestEvent = 0, total = 0;
    int writes = 0;
    for (auto _ : state) {
        stalls.start();
        TimedApplication::longestEventMs = 0;
        QElapsedTimer burst;
        burst.start();
        for (int i = 0; i < 20; ++i) {
            const WorkItem task = current();
            const WorkStatus to = task.status == WorkStatus::todo ? WorkStatus::working : WorkStatus::todo;
            const std::string title = "Retitled " + std::to_string(writes);
            QElapsedTimer one;
            one.start();
            bool sent = false;
            if (state.range(1) == 1)
                retitle(&model, task, title, &sent);
            else
                moveInto(&model, task, to, &sent);
            const auto shown = [&] {
                return sent && (state.range(1) == 1 ? current().title == title : current().status == to);
            };
            if (!spinUntil(shown)) {
                state.SkipWithError("the move never reached the model");
                return;
            }
            writeMs.push_back(static_cast<double>(one.nsecsElapsed()) / 1e6);
            longestWrite = std::max(longestWrite, writeMs.back());
            ++writes;
        }
        total += static_cast<double>(burst.nsecsElapsed()) / 1e9;
        state.SetIterationTime(static_cast<double>(burst.nsecsElapsed()) / 1e9 / 20);
        longestStall = std::max(longestStall, stalls.stop());
        longestEvent = std::max(longestEvent, TimedApplication::longestEventMs);
        // After the burst, so its stalls hold none of it.
        for (int i = 0; i < 20; ++i)
            floorMs.push_back(floor.measureMs());
    }
    reportBesideFloor(state, "write", writeMs, floorMs);
    state.counters["gui_event_cpu_ms_max"] = longestEvent;
    state.counters["write_ms_mean"] = total * 1e3 / std::max(1, writes);
    state.counters["write_ms_max"] = longestWrite;
    state.counters["gui_stall_ms_max"] = longestStall;
    model.store().service().stop();
    spinUntil([&] { return !model.store().service().hasConnection(); });
}
BENCHMARK(BM_WriteToRefreshedModel)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

QCoro::Task<> connectAgents(WorkspaceModel *model, bool *done)
{
    try {
        co_await model->store().setConnection(true);
    } catch (...) {
    }
    *done = true;
}

// A change made elsewhere: an agent's MCP `update_task` retitles a task, and
// the model shows it. `reach` runs from the tool's answer (the change is
// made) to the model holding it; `tool` is the tool call itself, the
// service's work on the agent's behalf. With a second argument of 1 the
// board of all tasks is open (offscreen), and the model's change reaches it
// in the same event: `gui_event_cpu_ms_max` is then that event's cost; with
// 2 the agent changes the task's priority instead, which reads the board's
// columns again (what any change cost the board before).
void BM_ChangeElsewhereReachesModel(benchmark::State &state)
{
    QString profile;
    const std::unique_ptr<WorkspaceModel> owned = startedModel(state, profile);
    if (!owned)
        return;
    WorkspaceModel &model = *owned;
    std::unique_ptr<board::KanbanView> shownBoard;
    if (state.range(1) >= 1) {
        model.window().setPage(WorkspacePage::all());
        shownBoard = std::make_unique<board::KanbanView>(model);
        shownBoard->resize(1400, 900);
        shownBoard->show();
        QApplication::processEvents();
    }
    bool connected = false;
    connectAgents(&model, &connected);
    if (!spinUntil([&] { return connected && model.store().agentConnectionReady(); })) {
        state.SkipWithError("the agent connection did not start");
        return;
    }
    const auto connection = workspace::readConnectionFile(profile.toStdString());
    if (!connection || !connection->port) {
        state.SkipWithError("no connection file");
        return;
    }
    // On the board, a card it shows: the first of "To do".
    const std::string id = shownBoard ? shownBoard->column(WorkStatus::todo)->well().tasks().front().id
                                      : model.store().workspace()->tasks.back().id;
    const auto current = [&] {
        const auto &tasks = model.store().workspace()->tasks;
        return *std::find_if(tasks.begin(), tasks.end(), [&](const WorkItem &t) { return t.id == id; });
    };
    // The control: a priority that swings, which the board takes as a move
    // and answers by reading its columns again.
    const bool moves = state.range(1) == 2;
    RefreshFloor floor(profile.toStdString() + "/quillmere.sqlite",
                       pairwell::json::write(encode(*model.store().workspace()), {.escapeSlashes = false}));
    std::vector<double> reachMs, toolMs, floorMs;
    double longestEvent = 0;
    int n = 0;
    for (auto _ : state) {
        TimedApplication::longestEventMs = 0;
        QElapsedTimer burst;
        burst.start();
        for (int i = 0; i < 20; ++i) {
            const std::string wanted =
                moves ? (++n % 2 ? "High" : "Low") : "Retitled by an agent " + std::to_string(++n);
            const json::Value body{
                {"jsonrpc", "2.0"},
                {"id", n},
                {"method", "tools/call"},
                {"params",
                 {{"name", "update_task"}, {"arguments", {{"task", id}, {moves ? "priority" : "title", wanted}}}}}};
            QElapsedTimer tool;
            tool.start();
            const auto reply = workspace::postToLocalServer(*connection->port, connection->key, json::write(body),
                                                            std::chrono::seconds(60));
            toolMs.push_back(static_cast<double>(tool.nsecsElapsed()) / 1e6);
            if (reply.status != 200) {
                state.SkipWithError("the tool call failed");
                return;
            }
            QElapsedTimer reach;
            reach.start();
            const auto reached = [&] {
                const WorkItem task = current();
                return moves ? std::string(json::textOf(task.priority)) == wanted : task.title == wanted;
            };
            if (!spinUntil(reached)) {
                state.SkipWithError("the change never reached the model");
                return;
            }
            reachMs.push_back(static_cast<double>(reach.nsecsElapsed()) / 1e6);
        }
        state.SetIterationTime(static_cast<double>(burst.nsecsElapsed()) / 1e9 / 20);
        longestEvent = std::max(longestEvent, TimedApplication::longestEventMs);
        for (int i = 0; i < 20; ++i)
            floorMs.push_back(floor.measureMs());
    }
    state.counters["gui_event_cpu_ms_max"] = longestEvent;
    shownBoard.reset();
    const auto [toolMedian, toolP90] = spreadOf(toolMs);
    state.counters["tool_median_ms"] = toolMedian;
    state.counters["tool_p90_ms"] = toolP90;
    reportBesideFloor(state, "reach", reachMs, floorMs);
    model.store().service().stop();
    spinUntil([&] { return !model.store().service().hasConnection(); });
}
BENCHMARK(BM_ChangeElsewhereReachesModel)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

// The control: the same meter over an idle event loop for as long as a
// burst takes. On a loaded machine the scheduler alone makes gaps this long,
// and a burst's figure means something only beside this one.
void BM_IdleEventLoop(benchmark::State &state)
{
    StallMeter stalls;
    double longestStall = 0;
    for (auto _ : state) {
        stalls.start();
        QElapsedTimer idle;
        idle.start();
        spinUntil([&] { return idle.elapsed() >= state.range(0); });
        longestStall = std::max(longestStall, stalls.stop());
    }
    state.counters["gui_stall_ms_max"] = longestStall;
}
BENCHMARK(BM_IdleEventLoop)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    QApplication::setStyle(new theme::QuillmereStyle);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
