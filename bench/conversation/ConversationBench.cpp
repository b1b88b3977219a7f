// A conversation of 10,000 events and 500 comments: decoding a page beside
// merging it, building and sorting the time line, and the transcript's first
// paint and scrolling frame (offscreen).
#include "pairwell/json/Write.h"
#include "ui/conversation/TranscriptRows.h"
#include "ui/conversation/logic/ConversationTimeline.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

using namespace quillmere;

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
    return WorkComment{.actedOnAt = {}, .activityID = {}, .activityState = {}, .source = "user",
                       .id = "c" + std::to_string(i), .text = "Please also look at this.",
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
    for (auto _ : state) {
        state.PauseTiming();
        auto events = allEvents();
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

// The transcript as the view builds it: a placeholder per entry, the last
// rows built, the first screen painted.
struct Transcript
{
    Transcript()
    {
        scroll.resize(720, 800);
        scroll.setWidgetResizable(true);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        for (const auto &entry : timeline(allEvents(), allComments()))
            column->addWidget(rows.emplace_back(new TranscriptRow(entry, {}, content)));
        scroll.setWidget(content);
        for (auto it = rows.rbegin(); it != rows.rend() && it - rows.rbegin() < 30; ++it)
            (*it)->build();
        scroll.show();
        QApplication::processEvents();
        scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
    }
    QScrollArea scroll;
    std::vector<TranscriptRow *> rows;
};

void FirstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        Transcript transcript;
        benchmark::DoNotOptimize(transcript.scroll.viewport()->grab());
    }
    state.SetLabel("10,500 rows, 30 built");
}
BENCHMARK(FirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

void ScrollFrame(benchmark::State &state)
{
    Transcript transcript;
    QScrollBar *bar = transcript.scroll.verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() > 800 ? bar->value() - 800 : bar->maximum());
        QApplication::processEvents(); // rows scrolled into view build here
        benchmark::DoNotOptimize(transcript.scroll.viewport()->grab());
    }
    state.SetLabel("one screen up per frame");
}
BENCHMARK(ScrollFrame)->Unit(benchmark::kMillisecond);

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
