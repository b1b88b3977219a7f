// What a snapshot refresh costs the dashboard: every figure, one attention
// list filtered and sorted, and the agent activity's entries with one tab
// sorted and searched, beside decoding the same snapshot; and the page's
// first paint offscreen.

#include "app/WorkspaceGraph.h"
#include "pairwell/json/Write.h"
#include "service/ServiceTransport.h"
#include "service/records/FastReply.h"
#include "tests/service/records/WorkspaceFixture.h"
#include "model/WorkspaceModel.h"
#include "ui/dashboard/DashboardView.h"
#include "ui/dashboard/logic/AgentActivity.h"
#include "ui/dashboard/logic/DashboardFigures.h"
#include "ui/theme/QuillmereStyle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace quillmere;
namespace json = pairwell::json;

constexpr int kTasks = 10000;
constexpr int kRuns = 2000;

const Workspace &bigWorkspace()
{
    static const Workspace workspace = [] {
        Workspace w = fixtures::generatedWorkspace({.tasks = kTasks, .boards = 12, .runs = kRuns});
        // Give the runs the states the panel sorts into its three tabs.
        const char *states[] = {"waiting-input", "working", "completed", "needs-input"};
        for (std::size_t i = 0; i < w.agentRuns.size(); ++i)
            w.agentRuns[i].state = states[i % 4];
        return w;
    }();
    return workspace;
}

const std::string &bigSnapshotText()
{
    static const std::string text = json::write(encode(bigWorkspace()));
    return text;
}

void BM_DashboardDecodeSnapshot(benchmark::State &state)
{
    const std::string &text = bigSnapshotText();
    for (auto _ : state) {
        Workspace workspace = decodeFast<Workspace>(text);
        benchmark::DoNotOptimize(workspace.tasks.data());
    }
}
BENCHMARK(BM_DashboardDecodeSnapshot)->Unit(benchmark::kMillisecond);

void BM_DashboardDerivations(benchmark::State &state)
{
    const Workspace &workspace = bigWorkspace();
    const std::string today = "2026-03-10";
    const dashboard::PageChoice choice{.scope = {},
                                       .filter = dashboard::Attention::all,
                                       .priority = std::nullopt,
                                       .sort = pairwell::OpenTaskSort::dueDate};
    const auto name = [&](const std::string &id) {
        for (const Board &board : workspace.boards)
            if (board.id == id)
                return QString::fromStdString(board.name);
        return QStringLiteral("Project");
    };
    const dashboard::Instant now{std::chrono::milliseconds(1773100800000)};
    for (auto _ : state) {
        const auto active = dashboard::active(&workspace, choice.scope);
        const auto figures = dashboard::figures(active, today);
        const auto list = dashboard::attention(active, choice, today);
        const auto entries = dashboard::activityEntries(&workspace, active);
        const auto content =
            dashboard::activity(entries, {.selected = dashboard::Phase::working, .query = QStringLiteral("task")},
                                now, name);
        benchmark::DoNotOptimize(figures.open);
        benchmark::DoNotOptimize(list.data());
        benchmark::DoNotOptimize(content.list.data());
    }
}
BENCHMARK(BM_DashboardDerivations)->Unit(benchmark::kMillisecond);

// Answers "snapshot" with the workspace it holds and every other request with {}.
class SnapshotTransport : public ServiceTransport
{
public:
    explicit SnapshotTransport(const Workspace &workspace) : m_snapshot(encode(workspace)) {}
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
        reply["data"] = request.at("name") == "snapshot" ? m_snapshot : json::Value::object();
        const QByteArray line = QByteArray::fromStdString(json::write(reply) + "\n");
        QTimer::singleShot(0, this, [this, line] { emit bytesArrived(line); });
        return true;
    }
    void closeInput() override {}
    bool isRunning() const override { return m_running; }
    qint64 processId() const override { return 1; }
    void ready() { emit bytesArrived("{\"event\":\"ready\"}\n"); }

private:
    json::Value m_snapshot;
    bool m_running = false;
};

QApplication &application()
{
    static int argc = 1;
    static char name[] = "bench_dashboard";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto *a = new QApplication(argc, argv);
        QApplication::setStyle(new theme::QuillmereStyle);
        return a;
    }();
    return *app;
}

void BM_DashboardFirstPaint(benchmark::State &state)
{
    application();
    QTemporaryDir dir;
    SnapshotTransport *transport = nullptr;
    WorkspaceSetup setup;
    const QString exe = QCoreApplication::applicationFilePath();
    const Workspace &workspace = bigWorkspace();
    setup.service = std::make_unique<Service>(
        ServiceBundle{.executable = exe, .runtime = exe, .resources = dir.path(), .script = exe, .info = {}},
        [&transport, &workspace] {
            auto t = std::make_unique<SnapshotTransport>(workspace);
            transport = t.get();
            return t;
        });
    setup.sleep = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
    auto model = makeWorkspaceModel(dir.path(), false, std::move(setup));
    model->store().service().start(dir.path(), true);
    transport->ready();
    QElapsedTimer waited;
    waited.start();
    while (!model->store().workspace() && waited.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (auto _ : state) {
        dashboard::DashboardView view(*model);
        view.resize(1440, 900);
        view.show();
        const QPixmap frame = view.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        state.PauseTiming();
        view.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DashboardFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace
