// Showing an attachment preview: the time from the open to the preview on
// screen (prepared off the GUI thread, then the sheet's content built, shown
// and painted once), and the longest the GUI thread's event loop went without
// a turn meanwhile (it must stay under one frame, 16 ms). `Idle` is the same
// loop with nothing to do, the control for a loaded machine.
#include "bench/GuiStalls.h"
#include "ui/task/details/preview/AttachmentPreview.h"
#include "ui/task/details/preview/PreviewContent.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

using quillmere::bench::Stalls;
using quillmere::task::details::AttachmentPreview;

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

// What the sheet puts on screen for the prepared content.
QWidget *contentOf(const AttachmentPreview &preview, QWidget *parent)
{
    if (const auto *text = std::get_if<AttachmentPreview::Text>(&preview.content))
        return quillmere::task::details::previewTextView(text->text, QFont(QStringLiteral("monospace"), 13), parent);
    if (const auto *page = std::get_if<AttachmentPreview::Document>(&preview.content))
        return quillmere::task::details::previewPicture(page->shown, QStringLiteral("First page"), parent);
    return new QLabel(QStringLiteral("Preview unavailable for this file."), parent);
}

void measure(benchmark::State &state, const pairwell::TaskFile &file, const QByteArray &bytes)
{
    QTemporaryDir dir;
    double longestStall = 0;
    for (auto _ : state) {
        QWidget sheet;
        sheet.resize(660, 520);
        new QVBoxLayout(&sheet);
        bool done = false;
        Stalls stalls;
        [](pairwell::TaskFile file, QByteArray bytes, std::filesystem::path folder, QWidget *sheet,
           bool &done) -> QCoro::Task<> {
            const AttachmentPreview preview = co_await AttachmentPreview::load(file, bytes, folder);
            sheet->layout()->addWidget(contentOf(preview, sheet));
            sheet->show();
            done = true;
        }(file, bytes, dir.path().toStdString(), &sheet, done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Shown once it has painted.
        sheet.grab();
        // The gap that ends with the paint counts once the loop turns again.
        for (const int seen = stalls.ticks; stalls.ticks == seen;)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestStall = std::max(longestStall, stalls.longest);
    }
    state.counters["longest_stall_ms"] = longestStall;
}

void Idle(benchmark::State &state)
{
    quillmere::bench::idleLoop(state);
}
BENCHMARK(Idle)->Unit(benchmark::kMillisecond)->Iterations(5);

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
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
