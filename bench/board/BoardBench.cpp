// The board page over 2,000 tasks of one project: how long until its first
// paint, and what one frame costs while a card is dragged across columns.
// Offscreen, with a model fed by an in-process stand-in for the service.
#include "app/WorkspaceGraph.h"
#include "model/WorkspaceModel.h"
#include "pairwell/json/Write.h"
#include "service/ServiceTransport.h"
#include "ui/board/ColumnView.h"
#include "ui/board/ColumnWell.h"
#include "ui/board/KanbanView.h"
#include "ui/theme/QuillmereStyle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <memory>

using quillmere::board::ColumnWell;
using quillmere::board::KanbanView;
using quillmere::theme::QuillmereStyle;

namespace {

using namespace quillmere;
namespace json = pairwell::json;

// Answers "snapshot" with the workspace it holds and every write with {}.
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

Workspace boardOf(int count)
{
    Workspace ws;
    ws.agentConnectionReady = true;
    ws.boards = {
        Board{.id = "A", .name = "Quillmere desktop", .icon = {}, .position = 0, .revision = 1, .createdAt = {}}};
    const WorkStatus statuses[] = {WorkStatus::todo, WorkStatus::sent, WorkStatus::working, WorkStatus::done};
    for (int i = 0; i < count; ++i) {
        WorkItem t;
        t.id = "task-" + std::to_string(i);
        t.taskKey = "QM-" + std::to_string(i + 1);
        t.boardId = "A";
        t.title = "Task number " + std::to_string(i) + " with a title long enough to wrap onto a second line";
        t.notes = "Notes that say what to do and why, long enough to fill the two lines a card shows of them.";
        t.status = statuses[i % 4];
        t.priority = kAllPriorities[static_cast<std::size_t>(i % 5)];
        t.position = i;
        t.commentCount = i % 3;
        t.revision = 1;
        t.createdAt = "2026-03-01T09:00:00.000Z";
        t.updatedAt = t.createdAt;
        if (i % 3 == 0)
            t.dueDate = "2026-12-31";
        ws.tasks.push_back(std::move(t));
    }
    return ws;
}

struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<WorkspaceModel> model;
    SnapshotTransport *transport = nullptr;

    explicit Fixture(int tasks)
    {
        const Workspace workspace = boardOf(tasks);
        WorkspaceSetup setup;
        const QString exe = QCoreApplication::applicationFilePath();
        setup.service = std::make_unique<Service>(
            ServiceBundle{.executable = exe, .runtime = exe, .resources = dir.path(), .script = exe, .info = {}},
            [this, workspace] {
                auto t = std::make_unique<SnapshotTransport>(workspace);
                transport = t.get();
                return t;
            });
        setup.sleep = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        model = makeWorkspaceModel(dir.path(), false, std::move(setup));
        model->store().service().start(dir.path(), true);
        transport->ready();
        QElapsedTimer waited;
        waited.start();
        while (!model->store().workspace() && waited.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        model->window().setPage(WorkspacePage::board("A"));
    }
};

QApplication &application()
{
    static int argc = 1;
    static char name[] = "bench_board";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto *a = new QApplication(argc, argv);
        QApplication::setStyle(new QuillmereStyle);
        return a;
    }();
    return *app;
}

void sendMove(ColumnWell &well, QPointF at, Qt::MouseButtons held, QEvent::Type type = QEvent::MouseMove)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, well.viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(well.viewport(), &event);
}

void BM_BoardFirstPaint(benchmark::State &state)
{
    application();
    Fixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        KanbanView view(*fixture.model);
        view.resize(1440, 900);
        view.show();
        const QPixmap frame = view.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        state.PauseTiming();
        view.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BoardFirstPaint)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_DragFrame(benchmark::State &state)
{
    application();
    Fixture fixture(static_cast<int>(state.range(0)));
    KanbanView view(*fixture.model);
    view.resize(1440, 900);
    view.show();
    QCoreApplication::processEvents();
    ColumnWell &source = view.column(WorkStatus::todo)->well();
    const QPointF start = source.cardRect(source.tasks().front().id)->center();
    sendMove(source, start, Qt::LeftButton, QEvent::MouseButtonPress);
    sendMove(source, start + QPointF(0, 10), Qt::LeftButton);
    // Back and forth across all four columns, at mid height.
    const qreal across = view.width() - 120.0;
    int step = 0;
    for (auto _ : state) {
        const qreal t = (step++ % 80) / 79.0;
        const qreal x = 60 + across * (t < 0.5 ? 2 * t : 2 - 2 * t);
        sendMove(source, source.viewport()->mapFromGlobal(view.mapToGlobal(QPoint(qRound(x), 450))), Qt::LeftButton);
        // One frame: the updates the move asked for, painted.
        QCoreApplication::processEvents();
    }
    if (!view.drag().lifted())
        state.SkipWithError("the card was not lifted");
    sendMove(source, start, Qt::NoButton, QEvent::MouseButtonRelease);
}
BENCHMARK(BM_DragFrame)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace
