// Dictation decodes faster than the user speaks; a captured window becomes an
// attachment under the size bound quickly enough to follow the pick.
#include "platform/speech/PocketsphinxDecoder.h"
#include "tests/support/SpokenSamples.h"
#include "ui/task/sheets/logic/CapturedTaskWindow.h"

#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <chrono>

using quillmere::task::CapturedTaskWindow;

using quillmere::platform::PocketsphinxDecoder;
using quillmere::task::CapturedTaskWindow;

namespace {

// About ten seconds of speech, said once for every run.
const std::vector<std::int16_t> &clip()
{
    static const std::vector<std::int16_t> samples = quillmere::test::spoken(QStringLiteral(
        "Please open the settings page and check that the agent can reach the project folder. Then write a short "
        "summary of what changed in the last run, and add a test for the empty board."));
    return samples;
}

// Decoding a clip through the full US English model, fed as the microphone
// feeds it. rtf: seconds of decoding per second of speech.
void BM_DictationRealTimeFactor(benchmark::State &state)
{
    const auto model = PocketsphinxDecoder::installedEnglish();
    const auto &samples = clip();
    if (!PocketsphinxDecoder::installed(model) || samples.empty()) {
        state.SkipWithError("needs pocketsphinx-en-us and espeak-ng");
        return;
    }
    PocketsphinxDecoder decoder(model);
    const double audioSeconds = double(samples.size()) / PocketsphinxDecoder::kSampleRate;
    double decoding = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        decoder.start();
        for (std::size_t at = 0; at < samples.size(); at += 1024)
            benchmark::DoNotOptimize(decoder.feed(samples.data() + at, std::min<std::size_t>(1024, samples.size() - at)));
        benchmark::DoNotOptimize(decoder.finish());
        decoding += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["audio_s"] = audioSeconds;
    state.counters["rtf"] = decoding / double(state.iterations()) / audioSeconds;
}
BENCHMARK(BM_DictationRealTimeFactor)->Unit(benchmark::kMillisecond)->Iterations(3);

// A window-like picture: flat panels, lines of "text" and a photo-like
// corner of noise, so PNG has real work and stays under the bound.
QImage windowLike(QSize size, int noisyPercent)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(250, 247, 241));
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width() / 5, size.height(), QColor(232, 228, 220));
    QRandomGenerator random(7);
    for (int y = 40; y < size.height(); y += 22)
        for (int x = size.width() / 5 + 24; x < size.width() - 40; x += 6 + int(random.bounded(30)))
            painter.fillRect(x, y, 4 + int(random.bounded(20)), 10, QColor(40, 40, 45));
    painter.end();
    const int noisy = size.width() * noisyPercent / 100;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = size.width() - noisy; x < size.width(); ++x)
            line[x] = qRgb(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)));
    }
    return image;
}

// The picked window's pixels (2,400 px on the longer side) to the bytes
// that are attached: scaled to the capture size, then PNG, or JPEG 88 when
// the PNG is over 10 MiB. Reading the pixels from the X server is left out
// (it needs a display; the x11 tests do it).
void BM_CaptureToAttachment(benchmark::State &state)
{
    const int noisyPercent = int(state.range(0));
    const QImage picked = windowLike(QSize(3000, 2000), noisyPercent);
    const auto size = CapturedTaskWindow::pixelSize(QSizeF(3000, 2000), 1.0);
    qsizetype bytes = 0;
    bool jpeg = false;
    for (auto _ : state) {
        CapturedTaskWindow capture{.image = picked.scaled(*size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                                   .source = std::nullopt,
                                   .capturedAt = QDateTime::currentDateTimeUtc(),
                                   .requestKey = QStringLiteral("bench")};
        const auto attachment = capture.attachment();
        bytes = attachment.bytes.size();
        jpeg = attachment.type == QLatin1String("image/jpeg");
        benchmark::DoNotOptimize(attachment.bytes.constData());
    }
    state.counters["width"] = size->width();
    state.counters["bytes_MB"] = double(bytes) / 1e6;
    state.counters["jpeg"] = jpeg ? 1 : 0;
}
// A window of text and panels stays PNG; one that is mostly a photo falls
// back to JPEG.
BENCHMARK(BM_CaptureToAttachment)->Arg(5)->Arg(90)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // Offscreen: the images need a Qt GUI application, not a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
