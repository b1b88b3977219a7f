// Parsing plans into blocks, and laying them out and painting them once, for
// a plan at the 100,000-unit limit and a plan of 2,000 short lines.

#include "pairwell/markdown/MarkdownResultBlock.h"
#include "ui/task/MarkdownPlanPreview.h"
#include "ui/theme/Palette.h"

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

std::string longPlan()
{
    std::string plan = "# Release plan\n\n";
    for (int i = 0; plan.size() < 99'000; ++i) {
        switch (i % 6) {
        case 0:
            plan += "## Step " + std::to_string(i) + "\n";
            break;
        case 1:
            plan += "- [ ] Check **item** " + std::to_string(i) + " with `code` and [a link](https://example.com)\n";
            break;
        case 2:
            plan += "| Column | Value |\n|---|---:|\n| a | " + std::to_string(i) + " |\n\n";
            break;
        case 3:
            plan += "```\nlet x = " + std::to_string(i) + ";\n```\n";
            break;
        default:
            plan += "A paragraph line that explains the step in plain words, number " + std::to_string(i) + ".\n";
        }
    }
    plan.resize(100'000);
    return plan;
}

std::string shortLines()
{
    std::string plan;
    for (int i = 0; i < 2'000; ++i)
        plan += i % 3 == 0 ? "- [x] Done " + std::to_string(i) + "\n" : "Step *" + std::to_string(i) + "*\n";
    return plan;
}

const std::string &planOf(int which)
{
    static const std::string big = longPlan();
    static const std::string lines = shortLines();
    return which == 0 ? big : lines;
}

void Parse(benchmark::State &state)
{
    const std::string &plan = planOf(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(pairwell::MarkdownResultBlock::parse(plan));
    state.SetLabel(state.range(0) == 0 ? "100,000 units" : "2,000 lines");
}
BENCHMARK(Parse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Time to first paint: parse, build the document, lay it out at a panel's
// width and paint the first screen.
void FirstPaint(benchmark::State &state)
{
    const QString plan = QString::fromStdString(planOf(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        quillmere::task::MarkdownPlanPreview preview(plan, true, 12);
        preview.resize(560, preview.heightForWidth(560) > 800 ? 800 : preview.heightForWidth(560));
        benchmark::DoNotOptimize(preview.grab());
    }
    state.SetLabel(state.range(0) == 0 ? "100,000 units" : "2,000 lines");
}
BENCHMARK(FirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
