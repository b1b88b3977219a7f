// The transcript in the real main window over the fake service while an
// agent's events arrive: a reader scrolled up keeps their place and the
// keyboard stays where it was; at the end, each new row comes into view.
#include "tests/ui/conversation/ShownPixels.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/conversation/logic/TaskConversationController.h"
#include "ui/conversation/TranscriptRows.h"
#include "ui/conversation/TranscriptView.h"

#include <QPushButton>
#include <QScrollBar>

#include <string>

using quillmere::conversation::ComposerTextField;
using quillmere::conversation::TranscriptRow;
using quillmere::conversation::TranscriptView;

using namespace quillmere;
using namespace quillmere::test;

namespace {

Workspace threadWorkspace()
{
    WorkItem work = test::task("work", "Fix the stale cache", "2026-03-01T09:00:00.000Z");
    work.status = WorkStatus::working;
    Workspace snapshot = test::workspace({work});
    addWorkingRun(snapshot, "work", "/work/project");
    snapshot.agentConnectionReady = true;
    return snapshot;
}

// Reply `n` of the agent, three lines long, at minute n.
ConversationEvent reply(int n, std::int64_t seq, std::string text = "")
{
    char time[32];
    std::snprintf(time, sizeof time, "2026-03-01T10:%02d:00Z", n);
    if (text.empty())
        text = "Reply " + std::to_string(n) + ".\n\nThe cache keeps entries past their expiry.\n\nClear it on start.";
    return ConversationEvent{.id = "r" + std::to_string(n),
                             .runId = std::nullopt,
                             .seq = seq,
                             .kind = "message",
                             .title = "Claude",
                             .text = std::move(text),
                             .createdAt = time};
}

class TranscriptInWindow : public MainWindowFixture<>
{
protected:
    TranscriptInWindow() : MainWindowFixture(threadWorkspace()) {}
    void SetUp() override
    {
        ASSERT_TRUE(openWindow(QSize(1100, 700), Until::active));
        json::Value events = json::Value::array();
        for (int n = 1; n <= 40; ++n)
            events.push_back(encode(reply(n, ++seq)));
        model().select(model().store().workspace()->tasks.front());
        QApplication::processEvents();
        ASSERT_TRUE(taskScreen());
        live.answerThreadReads(events);
        ASSERT_TRUE(waitUntil([&] { return transcript()->rowCount() == 40 && field()->isEnabled(); }));
        QApplication::processEvents();
        field()->setFocus();
        QTest::keyClicks(field(), QStringLiteral("Half a thought"));
        ASSERT_EQ(QApplication::focusWidget(), field());
    }

    TranscriptView *transcript() const { return taskScreen()->thread()->transcript(); }
    ComposerTextField *field() const { return taskScreen()->thread()->composer()->textField(); }
    QScrollBar *bar() const { return transcript()->verticalScrollBar(); }
    // The service says the run changed; the reads that sets off find `event`.
    void arrive(const ConversationEvent &event)
    {
        live.fake->sendLine({{"event", "task-run"}, {"task", "work"}});
        live.answerThreadReads(json::Value::array({encode(event)}));
        ASSERT_TRUE(waitUntil([&] {
            const auto &entries = taskScreen()->thread()->thread().entries();
            return transcript()->rowCount() == int(entries.size()) && entries.back().event()
                   && *entries.back().event() == event;
        }));
        QApplication::processEvents();
    }
    // The entry id of the row under the top of the view.
    std::string rowAtTop() const
    {
        for (int n = 40; n >= 1; --n)
            if (transcript()->rowTop("event:r" + std::to_string(n)) <= bar()->value())
                return "event:r" + std::to_string(n);
        return {};
    }

    std::int64_t seq = 0;
};

} // namespace

TEST_F(TranscriptInWindow, ANewOrGrowingReplyKeepsAReaderScrolledUpWhereTheyAre)
{
    bar()->setValue(bar()->maximum() / 2);
    QApplication::processEvents();
    ASSERT_FALSE(transcript()->followsLatest());
    const int value = bar()->value();
    const std::string reading = rowAtTop();
    ASSERT_NE(transcript()->row(reading), nullptr);
    const int shownAt = transcript()->row(reading)->y();
    const int typedTo = field()->textCursor().position();
    for (const auto &[what, event] : {std::pair{"a new reply", reply(41, ++seq)},
                                      std::pair{"the reply growing", reply(41, ++seq, "Reply 41, and more of it.")}}) {
        SCOPED_TRACE(what);
        arrive(event);
        EXPECT_EQ(bar()->value(), value);
        ASSERT_NE(transcript()->row(reading), nullptr);
        EXPECT_EQ(transcript()->row(reading)->y(), shownAt);
        EXPECT_FALSE(transcript()->followsLatest());
        EXPECT_TRUE(transcript()->latestButton()->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), field());
        EXPECT_EQ(field()->toPlainText(), "Half a thought");
        EXPECT_EQ(field()->textCursor().position(), typedTo);
        const auto [shown, fresh] = shownAndFresh(transcript());
        EXPECT_TRUE(shown == fresh) << "the transcript shows stale pixels";
    }
}

TEST_F(TranscriptInWindow, AtTheEndEachNewOrGrowingReplyComesIntoViewWhole)
{
    ASSERT_TRUE(transcript()->followsLatest());
    std::string longer = "Reply 42";
    for (int i = 0; i < 120; ++i)
        longer += " grows";
    for (const auto &[what, event] :
         {std::pair{"a new reply", reply(41, ++seq)}, std::pair{"another", reply(42, ++seq)},
          std::pair{"the newest growing", reply(42, ++seq, longer)}}) {
        SCOPED_TRACE(what);
        arrive(event);
        EXPECT_EQ(bar()->value(), bar()->maximum());
        EXPECT_TRUE(transcript()->followsLatest());
        EXPECT_FALSE(transcript()->latestButton()->isVisible());
        const TranscriptRow *newest = transcript()->row("event:" + event.id);
        ASSERT_NE(newest, nullptr);
        EXPECT_GE(newest->y(), 0);
        EXPECT_LE(newest->geometry().bottom(), transcript()->viewport()->height()) << "shown whole";
        EXPECT_EQ(QApplication::focusWidget(), field());
        // The rows above moved up by blitting what was painted of them.
        const auto [shown, fresh] = shownAndFresh(transcript());
        EXPECT_TRUE(shown == fresh) << "the transcript shows stale pixels";
    }
}
