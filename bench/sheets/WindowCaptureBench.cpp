// Pick → attachment for a window whose longer side is 2,400 pixels: the
// picker's capture (through the window list's fake, so no X server is
// measured) and the PNG-then-JPEG encoding under the 10 MiB bound.
#include "ui/task/sheets/logic/CapturedTaskWindow.h"
#include "ui/task/sheets/logic/TaskWindowPicker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

using quillmere::platform::FakeWindowCapture;
using quillmere::platform::WindowCapture;
using quillmere::sheets::CapturedTaskWindow;
using quillmere::sheets::TaskWindowPicker;
using quillmere::sheets::WindowChooser;

namespace {

// Picks the first window as soon as it is shown.
class ChoosingChooser : public WindowChooser
{
public:
    bool active() const override { return false; }
    Configuration configuration() const override { return m_configuration; }
    void setConfiguration(Configuration configuration) override { m_configuration = configuration; }
    void present(std::vector<WindowCapture::Window> windows, Callbacks callbacks) override
    {
        callbacks.chosen(windows.front());
    }
    void dismiss() override {}

private:
    Configuration m_configuration;
};

// What a desktop window looks like to an encoder: flat panels, a gradient,
// lines of text and a few pictures' worth of noise.
QImage windowLike(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0xf4, 0xf1, 0xea));
    sky.setColorAt(1, QColor(0xdd, 0xe4, 0xee));
    painter.fillRect(image.rect(), sky);
    painter.fillRect(QRect(0, 0, size.width() / 5, size.height()), QColor(0x2b, 0x2d, 0x33));
    painter.setPen(Qt::black);
    QFont font;
    font.setPixelSize(18);
    painter.setFont(font);
    for (int y = 60; y < size.height(); y += 28)
        painter.drawText(size.width() / 5 + 24, y,
                         QStringLiteral("Line %1 of a document with words, numbers 0123456789 and punctuation.").arg(y));
    QRandomGenerator random(7);
    for (int p = 0; p < 3; ++p) {
        const QRect photo(size.width() / 2 + p * 220, 80 + p * 300, 200, 260);
        for (int y = photo.top(); y <= photo.bottom(); ++y)
            for (int x = photo.left(); x <= photo.right(); ++x)
                image.setPixel(x, y, random.generate() | 0xff000000u);
    }
    return image;
}

QImage noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    return image;
}

void pickAndEncode(benchmark::State &state, const QImage &content)
{
    FakeWindowCapture windows;
    windows.list = {{.id = 1, .pid = 42, .title = QStringLiteral("Editor"), .frame = QRect(0, 0, 2400, 1600)}};
    windows.image = content;
    ChoosingChooser chooser;
    TaskWindowPicker picker(windows, chooser, 1);
    CapturedTaskWindow::Attachment attachment;
    for (auto _ : state) {
        picker.choose();
        while (!picker.capture())
            QCoreApplication::processEvents();
        attachment = picker.capture()->attachment();
        benchmark::DoNotOptimize(attachment.bytes.data());
        picker.reset();
    }
    if (attachment.bytes.size() > CapturedTaskWindow::kMaxBytes)
        state.SkipWithError("over the bound");
    state.counters["encoded_MB"] = double(attachment.bytes.size()) / 1e6;
    state.SetLabel(attachment.type.toStdString());
}

void WindowLike2400(benchmark::State &state)
{
    pickAndEncode(state, windowLike(QSize(2400, 1600)));
}
BENCHMARK(WindowLike2400)->Unit(benchmark::kMillisecond)->Iterations(5);

// A PNG over the bound: the encoder tries PNG, then JPEG at quality 88.
void Noise2400(benchmark::State &state)
{
    pickAndEncode(state, noise(QSize(2400, 1600)));
}
BENCHMARK(Noise2400)->Unit(benchmark::kMillisecond)->Iterations(3);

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
