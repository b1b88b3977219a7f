// The web preview: the time from an accepted address to the first paint of
// a loopback page in a new preview (its own off-the-record profile each
// time), the memory one open preview adds, and whether 20 previews built
// and dropped in turn (as toggling the Preview tab's layout does) leave the
// memory where it was. Memory is the proportional set size of this process
// and every process under it (the engine's zygote, renderers and helpers).
//
// As root, run with QTWEBENGINE_DISABLE_SANDBOX=1 and
// QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking --disable-component-update".
#include "tests/ui/task/preview/PreviewPageServer.h"
#include "ui/task/preview/TaskPreviewView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QWebEnginePage>

#include <benchmark/benchmark.h>
#include <map>
#include <memory>

using quillmere::task::TaskPreviewView;

using quillmere::task::TaskPreviewView;
using quillmere::task::previewProblemMessage;
using quillmere::test::PreviewPageServer;

namespace {

// Two animation frames after the page starts: the first frame has been
// painted by then, and the title carries the news to this process.
const QByteArray kPage = "<html><head><title>loading</title></head><body><h1>Preview</h1>"
                         "<script>requestAnimationFrame(() => requestAnimationFrame(() => "
                         "document.title = 'painted'))</script></body></html>";

bool waitFor(const std::function<bool()> &done, int milliseconds = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

// The set size in KiB of a process, shared pages split among their users.
double pssKiB(const QString &pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : rollup.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toDouble();
    return 0;
}

// This process and all under it.
double treeMiB()
{
    std::multimap<QString, QString> children;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The parent is the second field after the name, which may hold blanks.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        children.emplace(QString::fromLatin1(fields.value(1)), pid);
    }
    double total = 0;
    std::vector<QString> pending{QString::number(QCoreApplication::applicationPid())};
    while (!pending.empty()) {
        const QString pid = pending.back();
        pending.pop_back();
        total += pssKiB(pid);
        const auto [first, last] = children.equal_range(pid);
        for (auto it = first; it != last; ++it)
            pending.push_back(it->second);
    }
    return total / 1024;
}

// A new preview, shown, with the page's address typed and accepted; returns
// once the page's first frame is painted.
std::unique_ptr<TaskPreviewView> openPreview(const QString &url, double *millisecondsToPaint = nullptr)
{
    auto preview = std::make_unique<TaskPreviewView>(QStringLiteral("task-1"), [] { return std::nullopt; });
    preview->resize(640, 480);
    preview->show();
    auto *field = preview->findChild<QLineEdit *>(QStringLiteral("previewAddress"));
    field->setText(url);
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(field, Qt::Key_Return);
    if (!preview->browser())
        qFatal("Qt WebEngine cannot start here: %s", qPrintable(previewProblemMessage(*preview->problem())));
    if (!waitFor([&] { return preview->browser()->page()->title() == QLatin1String("painted"); }))
        qFatal("the preview never painted %s", qPrintable(url));
    if (millisecondsToPaint)
        *millisecondsToPaint = double(timer.nsecsElapsed()) / 1e6;
    return preview;
}

// Lets the engine's processes go after a preview is dropped.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(1500);
}

void AcceptedAddressToFirstPaint(benchmark::State &state)
{
    PreviewPageServer server;
    server.setPage("/", {.headers = {}, .body = kPage});
    openPreview(server.url("/")).reset(); // the engine's own start is not a preview's
    settle();
    for (auto _ : state) {
        double milliseconds = 0;
        auto preview = openPreview(server.url("/"), &milliseconds);
        state.SetIterationTime(milliseconds / 1e3);
        state.PauseTiming();
        preview.reset();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(AcceptedAddressToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void MemoryOfOpenAndRebuiltPreviews(benchmark::State &state)
{
    PreviewPageServer server;
    server.setPage("/", {.headers = {}, .body = kPage});
    openPreview(server.url("/")).reset();
    settle();
    for (auto _ : state) {
        const double before = treeMiB();
        {
            auto preview = openPreview(server.url("/"));
            settle();
            state.counters["one_open_preview_MiB"] = treeMiB() - before;
        }
        settle();
        const double start = treeMiB();
        const double startOwn = pssKiB(QStringLiteral("self")) / 1024;
        for (int i = 1; i <= 20; ++i) {
            openPreview(server.url("/")).reset();
            settle();
            // Halfway and at the end: a leak grows between them, a cache
            // filled once does not.
            if (i == 10)
                state.counters["after_10_rebuilds_delta_MiB"] = treeMiB() - start;
        }
        state.counters["before_MiB"] = start;
        state.counters["after_20_rebuilds_delta_MiB"] = treeMiB() - start;
        state.counters["of_which_this_process_MiB"] = pssKiB(QStringLiteral("self")) / 1024 - startOwn;
    }
}
BENCHMARK(MemoryOfOpenAndRebuiltPreviews)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
