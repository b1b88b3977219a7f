// Preparing an attachment preview: the time from the open to the prepared
// preview, and the longest the GUI thread's event loop went without a turn
// meanwhile (it must stay under one frame, 16 ms).
#include "ui/task/details/preview/AttachmentPreview.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

using quillmere::details::AttachmentPreview;

namespace {

pairwell::TaskFile record(const QByteArray &bytes, std::string name, std::string type)
{
    return {.id = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427",
            .taskId = "t1",
            .name = std::move(name),
            .contentType = std::move(type),
            .byteCount = bytes.size(),
            .sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString(),
            .createdAt = "2026-01-01T00:00:00Z"};
}

QByteArray pdfOfPages(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i)
            writer.newPage();
        for (int line = 0; line < 40; ++line)
            painter.drawText(200, 200 + line * 220, QStringLiteral("Page %1, line %2 of the report").arg(i).arg(line));
    }
    return bytes;
}

void measure(benchmark::State &state, const pairwell::TaskFile &file, const QByteArray &bytes)
{
    QTemporaryDir dir;
    double longestStall = 0;
    for (auto _ : state) {
        bool done = false;
        QElapsedTimer sinceTurn;
        sinceTurn.start();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, double(sinceTurn.nsecsElapsed()) / 1e6);
            sinceTurn.restart();
        });
        ticker.start();
        [](pairwell::TaskFile file, QByteArray bytes, std::filesystem::path folder, bool &done) -> QCoro::Task<> {
            co_await AttachmentPreview::load(file, bytes, folder);
            done = true;
        }(file, bytes, dir.path().toStdString(), done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ticker.stop();
    }
    state.counters["longest_stall_ms"] = longestStall;
}

void TextOf10MiB(benchmark::State &state)
{
    QByteArray bytes(10 * 1024 * 1024, 'a');
    for (qsizetype i = 80; i < bytes.size(); i += 81)
        bytes[i] = '\n';
    measure(state, record(bytes, "log.txt", "text/plain"), bytes);
}
BENCHMARK(TextOf10MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

void PdfOf50Pages(benchmark::State &state)
{
    const QByteArray bytes = pdfOfPages(50);
    measure(state, record(bytes, "report.pdf", "application/pdf"), bytes);
}
BENCHMARK(PdfOf50Pages)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
