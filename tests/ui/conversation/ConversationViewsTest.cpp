#include "model/WorkspaceSheet.h"
#include "platform/speech/Speech.h"
#include "platform/windows/WindowCapture.h"
#include "tests/support/AppStyle.h"
#include "tests/support/Screenshot.h"
#include "tests/ui/conversation/ControllerHarness.h"
#include "tests/ui/conversation/ShownPixels.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/conversation/ThreadSheets.h"
#include "ui/conversation/TranscriptRows.h"
#include "ui/conversation/TranscriptView.h"
#include "ui/council/TaskAgentCouncilSheet.h"
#include "ui/task/details/DesktopTaskFiles.h"
#include "ui/task/details/TaskActivitySection.h"
#include "ui/task/details/TaskComments.h"
#include "ui/task/sheets/TaskProviderHandoff.h"
#include "ui/task/sheets/TaskWindowCaptureSheet.h"
#include "ui/task/tools/TaskComposerDictation.h"
#include "ui/task/tools/TaskConversationQuote.h"
#include "ui/task/tools/TaskConversationSearch.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Palette.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <random>

using quillmere::conversation::AgentQuestionCard;
using quillmere::conversation::ComposerTextField;
using quillmere::conversation::ConversationComposer;
using quillmere::conversation::TaskConversationController;
using quillmere::conversation::TaskConversationView;
using quillmere::conversation::TaskConversationWorkspace;
using quillmere::task::TaskWorkTab;
using quillmere::conversation::ThreadSheets;
using quillmere::conversation::ToolDisclosure;
using quillmere::conversation::TranscriptRow;
using quillmere::conversation::TranscriptView;
using quillmere::task::DesktopTaskFiles;
using quillmere::task::TaskActivitySection;
using quillmere::task::TaskComments;
using quillmere::task::TaskComposerDictation;
using quillmere::task::TaskConversationQuote;
using quillmere::task::TaskConversationSearch;
using quillmere::task::TaskProviderHandoff;
using quillmere::task::TaskWindowCaptureSheet;
using quillmere::theme::IconButton;

using namespace quillmere;
using namespace quillmere::test;

namespace {

struct Screen
{
    explicit Screen(ControllerHarness &t)
        : screen(
            t.h.model(), &t.h.settings(),
            {.speech = [this]() -> platform::SpeechRecognition & { return speech; },
             .session = {},
             .windows = [this]() -> platform::WindowCapture & { return windows; },
             .controls = {},
             .toolSwitches = {},
             .editor = {},
             .revealer = {},
             .screenReader = {}},
            // The window's inspector and web preview are not what these tests look at.
            {.details = [](const quillmere::WorkItem &) { return new QWidget; },
             .preview = [](const quillmere::WorkItem &, const std::optional<std::string> &) { return new QWidget; },
             .reportPreview = {},
             .ask = {}})
    {
        screen.resize(1300, 800);
        screen.show();
        screen.showTask(t.h.store().tasks().front());
        t.h.settle();
        QCoreApplication::processEvents();
    }
    platform::FakeSpeechRecognition speech;
    platform::FakeWindowCapture windows;
    TaskConversationWorkspace screen;
};

} // namespace

TEST(TaskScreen, WithoutAMicrophoneOrDisplayTheToolSheetsSayTheyAreUnavailable)
{
    ControllerHarness t;
    const ThreadSheets sheets(t.open(), {});
    std::unique_ptr<QWidget> dictation(sheets.dictation(100, [](const std::string &) {}, [] {}, nullptr));
    auto *speech = qobject_cast<TaskComposerDictation *>(dictation.get());
    ASSERT_TRUE(speech);
    speech->startButton()->click();
    EXPECT_EQ(speech->statusText(), "On-device dictation is unavailable for the current language.");

    std::unique_ptr<QWidget> capture(sheets.windowCapture(100, [](const std::string &) { return true; }, [] {}, nullptr));
    auto *windows = qobject_cast<TaskWindowCaptureSheet *>(capture.get());
    ASSERT_TRUE(windows);
    windows->chooseButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !windows->messageText().isEmpty(); }));
    EXPECT_EQ(windows->messageText(), "The computer window picker could not open.");
}

TEST(TaskScreen, ANewConversationEpochBuildsAFreshThread)
{
    ControllerHarness t;
    Screen s(t);
    TaskConversationView *first = s.screen.thread();
    first->thread().updateDraft("kept?");
    s.screen.showTask(t.h.store().tasks().front());
    EXPECT_EQ(s.screen.thread(), first) << "the same identity keeps its thread";

    t.h.event({{"event", "conversation-reset"}});
    t.h.settle();
    ASSERT_NE(s.screen.thread(), nullptr);
    EXPECT_EQ(s.screen.thread()->thread().state().draft, "stored") << "a fresh thread reads the draft again";
}

TEST(TaskScreen, TheComposerTakesTextOnlyOnceTheDraftHasLoaded)
{
    ControllerHarness t;
    t.h.handlers.erase("native_task_draft");
    Screen s(t);
    ComposerTextField *field = s.screen.thread()->composer()->textField();
    // The tools that write into the draft wait for it too: an insert before
    // it loads would be refused as too long.
    QAbstractButton *skills = nullptr, *council = nullptr;
    for (auto *b : s.screen.thread()->composer()->findChildren<QAbstractButton *>()) {
        if (b->accessibleName() == "Skills and commands")
            skills = b;
        if (b->objectName() == "openAgentCouncil")
            council = b;
    }
    ASSERT_TRUE(skills && council);
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(skills->isEnabled());
    EXPECT_FALSE(council->isEnabled());
    t.h.reply("native_task_draft", data({{"text", "from the service"}}));
    t.h.settle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->isEnabled());
    EXPECT_TRUE(skills->isEnabled());
    EXPECT_TRUE(council->isEnabled());
    EXPECT_EQ(field->toPlainText(), "from the service");
    // Enter adds a line; nothing is sent from the keyboard.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(t.h.requests("add_user_comment").empty());
    EXPECT_EQ(s.screen.thread()->thread().state().draft, "from the service\n");
}

TEST(TaskScreen, LatestShowsAfterScrollingUpAndReturnsToTheEnd)
{
    ControllerHarness t;
    t.h.handlers["native_task_conversation"] = [](const json::Value &) {
        std::vector<ConversationEvent> events;
        for (int i = 0; i < 80; ++i)
            events.push_back(event("e" + std::to_string(100 + i), i + 1, "2025-03-01T09:" + std::to_string(10 + i / 60) + ":00Z",
                                   "message", std::string(300, 'w') + " line"));
        return page(events);
    };
    Screen s(t);
    TranscriptView *transcript = s.screen.thread()->transcript();
    ASSERT_TRUE(waitUntil([&] { return transcript->verticalScrollBar()->maximum() > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(transcript->rowCount(), 80);
    EXPECT_LT(transcript->builtRowCount(), 80) << "rows far from the viewport are not built";
    QScrollBar *bar = transcript->verticalScrollBar();
    bar->setValue(bar->maximum());
    EXPECT_FALSE(transcript->latestButton()->isVisible());
    bar->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(transcript->followsLatest());
    EXPECT_TRUE(transcript->latestButton()->isVisible());
    QTest::mouseClick(transcript->latestButton(), Qt::LeftButton);
    EXPECT_TRUE(transcript->followsLatest());
    EXPECT_EQ(bar->value(), bar->maximum());
}

// A long conversation: events seq 1001..3000 in the first page, 200 older
// ones behind "Earlier messages"; every tenth event a command with output.
struct LongConversation
{
    static ConversationEvent at(int seq)
    {
        char time[32];
        std::snprintf(time, sizeof time, "2025-03-01T%02d:%02d:%02dZ", seq / 3600, seq / 60 % 60, seq % 60);
        return seq % 10 == 0 ? event("e" + std::to_string(seq), seq, time, "command", "line\nline\nline")
                             : event("e" + std::to_string(seq), seq, time, "message",
                                     "Reply " + std::to_string(seq) + std::string(std::size_t(seq % 7) * 40, 'x'));
    }
    explicit LongConversation(ControllerHarness &t)
    {
        t.h.handlers["native_task_conversation"] = [this](const json::Value &input) {
            std::vector<ConversationEvent> events;
            if (input.contains("before")) {
                ++earlierReads;
                for (int seq = 801; seq <= 1000; ++seq)
                    events.push_back(at(seq));
                return page(events);
            }
            if (input.contains("after"))
                return page({});
            for (int seq = 1001; seq <= 3000; ++seq)
                events.push_back(at(seq));
            return page(events, false, 1001);
        };
    }
    int earlierReads = 0;
};

// Two thousand entries read and laid out under the sanitizers: a loaded
// two-core machine took up to twelve seconds for one of these tests in all.
constexpr int kLongConversationWait = 30000;

TEST(TaskScreen, ALongConversationBuildsOnlyTheRowsNearTheViewport)
{
    ControllerHarness t;
    LongConversation conversation(t);
    Screen s(t);
    TranscriptView *transcript = s.screen.thread()->transcript();
    QScrollBar *bar = transcript->verticalScrollBar();
    ASSERT_TRUE(waitUntil(
        [&] {
            return s.screen.thread()->thread().state().hasLoadedConversation && transcript->rowCount() == 2000;
        },
        kLongConversationWait));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum()) << "the first load shows the newest entry";
    EXPECT_LT(transcript->builtRowCount(), 80);
    ASSERT_NE(transcript->row("event:e3000"), nullptr);

    // A tool's output opened by the user stays open after its row was
    // dropped far up the conversation and built again.
    TranscriptRow *tool = transcript->row("event:e2990");
    ASSERT_NE(tool, nullptr);
    auto *toggle = tool->findChild<ToolDisclosure *>();
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    bar->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(transcript->row("event:e2990"), nullptr) << "rows far from the viewport are dropped";
    EXPECT_NE(transcript->row("event:e1001"), nullptr);
    EXPECT_LT(transcript->builtRowCount(), 80);
    EXPECT_FALSE(transcript->followsLatest());
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    tool = transcript->row("event:e2990");
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->findChild<ToolDisclosure *>()->isChecked());

    // A refresh with a new event keeps the rows that exist.
    TranscriptRow *newest = transcript->row("event:e3000");
    t.h.handlers["native_task_conversation"] = [](const json::Value &) {
        return page({LongConversation::at(3001)});
    };
    t.h.event({{"event", "task-run"}, {"task", "t1"}});
    ASSERT_TRUE(waitUntil([&] { return transcript->rowCount() == 2001; }, kLongConversationWait));
    QCoreApplication::processEvents();
    EXPECT_EQ(transcript->row("event:e3000"), newest);
    EXPECT_EQ(bar->value(), bar->maximum()) << "following: the new entry is shown";
}

TEST(TaskScreen, EarlierMessagesKeepTheRowInViewWhereItWas)
{
    ControllerHarness t;
    LongConversation conversation(t);
    Screen s(t);
    TranscriptView *transcript = s.screen.thread()->transcript();
    QScrollBar *bar = transcript->verticalScrollBar();
    ASSERT_TRUE(waitUntil(
        [&] {
            return s.screen.thread()->thread().state().hasLoadedConversation && transcript->rowCount() == 2000;
        },
        kLongConversationWait));
    QCoreApplication::processEvents(); // the view draws the loaded thread
    bar->setValue(0);
    QCoreApplication::processEvents();
    TranscriptRow *first = transcript->row("event:e1001");
    ASSERT_NE(first, nullptr);
    const int shownAt = first->y();
    auto *earlier = transcript->findChild<QPushButton *>("transcriptEarlier");
    ASSERT_TRUE(earlier && earlier->isVisible());
    earlier->click();
    ASSERT_TRUE(waitUntil([&] { return transcript->rowCount() == 2200; }, kLongConversationWait));
    QCoreApplication::processEvents();
    EXPECT_EQ(conversation.earlierReads, 1);
    EXPECT_EQ(transcript->row("event:e1001"), first);
    EXPECT_NEAR(first->y(), shownAt, 1) << "the older page went above what the user was reading";
    EXPECT_GT(transcript->rowTop("event:e1001"), transcript->rowTop("event:e1000"));
    EXPECT_FALSE(earlier->isVisible()) << "no older page is left";
}

// Events added (some stamped before the newest) and changed (the newest
// streamed, some emptied), comments added and changed and an older page, in a
// random order while the user scrolls: the transcript that took each change
// as it came shows what one built afresh on the final conversation shows, row
// for row, and the thread's time line is the one sorted from what it holds.
TEST(TaskScreen, ATranscriptKeptUpToDateMatchesOneBuiltAfresh)
{
    ControllerHarness t;
    std::mt19937 random(20250301);
    const auto at = [](int minute) {
        char time[32];
        std::snprintf(time, sizeof time, "2025-03-01T%02d:%02d:00Z", 10 + minute / 60, minute % 60);
        return std::string(time);
    };
    const auto words = [&](int count) {
        std::string text = "Reply";
        for (int i = 0; i < count; ++i)
            text += " more";
        return text;
    };
    std::vector<ConversationEvent> older;
    for (int i = 0; i < 15; ++i)
        older.push_back(event("old" + std::to_string(i), i + 1, "2025-03-01T09:" + std::to_string(10 + i) + ":00Z",
                              i % 3 == 0 ? "command" : "message", words(i * 7)));
    std::map<std::string, ConversationEvent> served; // by id, as the service holds them
    std::vector<WorkComment> said;
    std::int64_t seq = 100, revision = 1;
    int minute = 0;
    const auto add = [&](std::string kind) {
        const std::string id = "e" + std::to_string(minute);
        served[id] = event(id, ++seq, at(minute), std::move(kind), words(int(random() % 40)));
        ++minute;
    };
    for (int i = 0; i < 40; ++i)
        add(i % 4 == 0 ? "command" : "message");
    t.h.handlers["native_task_conversation"] = [&](const json::Value &input) {
        if (input.contains("before"))
            return page(older);
        const std::int64_t after = input.contains("after") ? input.at("after").get<std::int64_t>() : 0;
        std::vector<ConversationEvent> events;
        for (const auto &[id, e] : served)
            if (e.seq > after)
                events.push_back(e);
        return page(events, false, input.contains("after") ? std::nullopt : std::optional<std::int64_t>(1));
    };
    t.h.handlers["native_task_comments"] = [&](const json::Value &) { return comments(revision, false, said); };
    Screen s(t);
    TaskConversationController &thread = s.screen.thread()->thread();
    TranscriptView *transcript = s.screen.thread()->transcript();
    QScrollBar *bar = transcript->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return thread.state().hasLoadedConversation && transcript->rowCount() == 40; }));

    // After each change: the time line sorted as if afresh, a row per entry,
    // the built ones showing their entry as it is now, measured as it is now
    // if in view, and one under another.
    const auto shownAsHeld = [&] {
        const auto &entries = thread.entries();
        ASSERT_TRUE(entries == conversation::timeline(thread.state().events, thread.state().comments))
            << "the thread's time line is the one sorted afresh";
        ASSERT_EQ(transcript->rowCount(), int(entries.size()));
        const TranscriptRow *above = nullptr;
        std::optional<int> gap;
        for (const auto &entry : entries) {
            const TranscriptRow *row = transcript->row(entry.id());
            if (!row) {
                above = nullptr;
                continue;
            }
            EXPECT_TRUE(row->entry() == entry) << entry.id() << " shows another copy of its entry";
            if (row->geometry().intersects(transcript->viewport()->rect())) {
                const int height = row->hasHeightForWidth() ? row->heightForWidth(row->width()) : -1;
                EXPECT_EQ(row->height(), height >= 0 ? height : row->sizeHint().height()) << entry.id();
            }
            if (above) {
                const int between = row->y() - above->geometry().bottom();
                EXPECT_EQ(between, gap.value_or(between)) << entry.id();
                gap = between;
            }
            above = row;
        }
        // Rows moved by blitting what was painted, the strip uncovered and
        // the rows that changed painted again, and the bar beside them: the
        // picture of a paint afresh.
        const auto [shown, fresh] = shownAndFresh(transcript);
        EXPECT_TRUE(shown == fresh) << "the transcript shows stale pixels";
    };
    const auto any = [&] { return std::next(served.begin(), long(random() % served.size())); };
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(step);
        switch (random() % 8) {
        case 0:
            add("message");
            break;
        case 1:
            add("command");
            break;
        case 2: { // a change in place; now and then a message emptied, or filled again
            ConversationEvent &changed = any()->second;
            changed.seq = ++seq;
            changed.text = random() % 5 == 0 ? "  " : words(int(random() % 40));
            break;
        }
        case 3: { // the newest grows, as a streamed reply does
            ConversationEvent &newest =
                std::max_element(served.begin(), served.end(), [](const auto &a, const auto &b) {
                    return a.second.createdAt < b.second.createdAt;
                })->second;
            newest.seq = ++seq;
            newest.text += " and more";
            break;
        }
        case 4:
            said.push_back(comment("c" + std::to_string(minute), at(minute), "pending"));
            ++minute;
            ++revision;
            break;
        case 5:
            if (said.empty())
                continue;
            said[random() % said.size()].delivery = "delivered";
            ++revision;
            break;
        case 6: { // an event stamped before the newest: it goes in between
            const std::string id = "late" + std::to_string(step);
            served[id] = event(id, ++seq, at(minute - 1 - int(random() % 10)), "message", words(3));
            break;
        }
        default: // the user scrolls
            bar->setValue(int(random() % std::uint32_t(bar->maximum() + 1)));
            QCoreApplication::processEvents();
            continue;
        }
        if (step == 30)
            transcript->findChild<QPushButton *>("transcriptEarlier")->click();
        t.h.event({{"event", "task-run"}, {"task", "t1"}});
        t.h.settle();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents(); // a row measured again after its layout changed
        shownAsHeld();
    }
    ASSERT_EQ(thread.state().events.size(), served.size() + older.size()) << "the older page was read";

    ThreadSheets sheets(thread, {});
    const std::unique_ptr<TranscriptView> fresh(new TranscriptView(thread, sheets, transcript->parentWidget()));
    fresh->setBottomClearance(transcript->bottomClearance());
    fresh->setGeometry(transcript->geometry());
    fresh->show();
    QCoreApplication::processEvents();
    // Every row built once, so that both hold measured heights, not estimates.
    for (TranscriptView *view : {transcript, fresh.get()}) {
        QScrollBar *b = view->verticalScrollBar();
        for (int value = 0; value < b->maximum(); value += b->pageStep() / 2) {
            b->setValue(value);
            QCoreApplication::processEvents();
        }
        b->setValue(0);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(transcript->rowCount(), fresh->rowCount());
    EXPECT_EQ(bar->maximum(), fresh->verticalScrollBar()->maximum());
    const std::vector<const TranscriptView *> views{transcript, fresh.get()};
    for (const auto &entry : thread.entries()) {
        const std::string id = entry.id();
        EXPECT_EQ(transcript->rowTop(id), fresh->rowTop(id)) << id;
        for (const TranscriptView *view : views) {
            if (const TranscriptRow *row = view->row(id)) {
                EXPECT_TRUE(row->entry() == entry) << id;
            }
        }
    }
}

TEST(TaskScreen, AQuotedReplyGoesIntoTheDraftFromItsPopover)
{
    ControllerHarness t;
    // The quote links back to the reply through the task's id, a UUID.
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    t.publish([&](Workspace &w) {
        w.tasks.front().id = id;
        w.agentRuns.front().taskId = id;
        w.agentAssignments = {{id, "r1"}};
    });
    t.h.handlers["native_task_conversation"] = [](const json::Value &) {
        return page({event("r1:message:1", 1, "2025-03-01T09:00:00Z", "message", "Use the cache.\nThen retry.", "r1")});
    };
    t.h.handlers["native_task_verify_quote"] = [](const json::Value &) { return data({{"author", "Codex"}}); };
    t.storedDraft = "My note";
    Screen s(t);
    TranscriptView *transcript = s.screen.thread()->transcript();
    ASSERT_TRUE(waitUntil([&] { return transcript->row("event:r1:message:1") != nullptr; }));
    // The header's accessible action, as a screen reader would use it.
    QWidget *header = transcript->row("event:r1:message:1")->replyHeader();
    ASSERT_NE(header, nullptr);
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(header);
    ASSERT_TRUE(element && element->actionInterface());
    ASSERT_EQ(element->actionInterface()->actionNames(), QStringList{"Quote this reply"});
    element->actionInterface()->doAction("Quote this reply");
    QCoreApplication::processEvents();
    QFrame *popover = transcript->quotePopover();
    ASSERT_TRUE(popover && popover->isVisible());
    auto *quote = popover->findChild<TaskConversationQuote *>();
    ASSERT_NE(quote, nullptr);
    quote->reviewButton()->click(); // nothing selected: the short reply whole
    quote->insertButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !transcript->quotePopover(); })) << "a taken quote closes its popover";
    const QString draft = s.screen.thread()->composer()->textField()->toPlainText();
    EXPECT_TRUE(draft.startsWith("My note\n\n[Codex · ")) << draft.toStdString();
    EXPECT_TRUE(draft.endsWith("\n> Use the cache.\n> Then retry.\n\n")) << draft.toStdString();
}

TEST(TaskScreen, SearchOpensOverTheActivityTabAndClosesFromItsButton)
{
    ControllerHarness t;
    Screen s(t);
    QTest::mouseClick(s.screen.thread()->findChild<QPushButton *>("taskActivityTab"), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_FALSE(s.screen.thread()->transcript()->isVisible());
    QTest::mouseClick(s.screen.thread()->searchButton(), Qt::LeftButton);
    QPointer<QWidget> popover = s.screen.thread()->searchPopover();
    ASSERT_TRUE(popover && popover->isVisible());
    EXPECT_NE(popover->findChild<TaskConversationSearch *>(), nullptr);
    s.screen.thread()->openSearch();
    EXPECT_TRUE(waitUntil([&] { return !s.screen.thread()->searchPopover(); })) << "the button closes an open search";
    EXPECT_FALSE(popover && popover->isVisible());
}

TEST(TaskScreen, ThePromptOfATaskLinkIsInsertedIntoTheDraft)
{
    ControllerHarness t;
    Screen s(t);
    ConversationComposer *composer = s.screen.thread()->composer();
    EXPECT_FALSE(composer->suggestedPromptRow()->isVisible());
    t.h.window().setLinkedPrompt(pairwell::QuillmereTaskLink{
        .taskId = t.h.store().tasks().front().id, .suggestedPrompt = "Check the logs", .messageId = {}});
    QCoreApplication::processEvents();
    ASSERT_TRUE(composer->suggestedPromptRow()->isVisible());
    composer->insertPromptButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(composer->textField()->toPlainText(), "stored\n\nCheck the logs");
    EXPECT_FALSE(composer->suggestedPromptRow()->isVisible());
}

TEST(TaskScreen, TheActivityTabShowsTheTasksActivityInPlaceOfTheTranscript)
{
    ControllerHarness t;
    t.h.handlers["list_task_comments"] = [](const json::Value &) {
        return data({{"comments", json::Value::array()}, {"revision", 1}});
    };
    Screen s(t);
    TaskConversationView *thread = s.screen.thread();
    QTest::mouseClick(thread->findChild<QPushButton *>("taskActivityTab"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(thread->activityPane()->isVisible());
    EXPECT_FALSE(thread->transcript()->isVisible());
    EXPECT_FALSE(thread->composer()->textField()->isVisible());
    EXPECT_TRUE(thread->findChild<QWidget *>("taskMarkDone")->isVisible()) << "the footer stays";
    EXPECT_NE(thread->activityPane()->findChild<TaskActivitySection *>(), nullptr);
    EXPECT_NE(thread->activityPane()->findChild<TaskComments *>(), nullptr);
    QTest::mouseClick(thread->findChild<QPushButton *>("taskThreadTab"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(thread->transcript()->isVisible());
}

TEST(TaskScreen, TheHandOffReviewAndTaskFilesOpenOverTheWindowAndCloseWithTheirState)
{
    ControllerHarness t;
    t.publish([](Workspace &w) { w.agentRuns[0].state = "review"; }); // a finished run can be handed off
    Screen s(t);
    TaskConversationController &thread = s.screen.thread()->thread();
    // The one on show: a closed card lingers until the loop deletes it.
    const auto sheetNamed = [&](const char *name) {
        for (QWidget *sheet : s.screen.findChildren<QWidget *>(QString::fromLatin1(name)))
            if (sheet->isVisible())
                return QPointer<QWidget>(sheet);
        return QPointer<QWidget>();
    };
    const auto shown = [&](const char *name) {
        QPointer<QWidget> sheet;
        waitUntil([&] { return (sheet = sheetNamed(name)) != nullptr; });
        return sheet;
    };
    thread.reviewHandoff();
    QPointer<QWidget> review = shown("providerHandoffSheet");
    ASSERT_TRUE(review);
    auto *handoff = review->findChild<TaskProviderHandoff *>();
    ASSERT_NE(handoff, nullptr);
    handoff->cancelButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !review || !review->isVisible(); }));
    EXPECT_FALSE(thread.handoffReview()) << "closing the sheet ends the review";

    thread.reviewHandoff();
    review = shown("providerHandoffSheet");
    ASSERT_TRUE(review);
    thread.closeHandoffReview();
    EXPECT_TRUE(waitUntil([&] { return !review || !review->isVisible(); }))
        << "the review ended elsewhere takes its sheet away";

    QPushButton *files = s.screen.thread()->composer()->taskFilesButton();
    ASSERT_TRUE(files->isVisible());
    ASSERT_TRUE(waitUntil([&] { return files->isEnabled(); })) << "the window is free again once the sheet went";
    files->click();
    QPointer<QWidget> sheet = shown("taskFilesSheet");
    ASSERT_TRUE(sheet);
    EXPECT_NE(sheet->findChild<DesktopTaskFiles *>(), nullptr);
}

TEST(TaskScreen, TheToolRowShowsOnceItsFirstItemDoes)
{
    // No run and no agent options yet: "Task files" is the row's only item,
    // and it shows only once the draft has loaded.
    ControllerHarness t(false);
    t.h.handlers.erase("native_agent_options");
    t.h.handlers.erase("native_task_draft");
    Screen s(t);
    QPushButton *files = s.screen.thread()->composer()->taskFilesButton();
    EXPECT_FALSE(files->isVisible());
    t.h.reply("native_task_draft", data({{"text", ""}}));
    t.h.settle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(files->isVisible()) << "the hidden row brings its item back with it";
}

TEST(TaskScreen, TheSharedProjectFolderOpensItsProjectsFolderSheet)
{
    ControllerHarness t(false);
    Screen s(t);
    QPushButton *folder = s.screen.thread()->composer()->sharedFolderButton();
    ASSERT_TRUE(waitUntil([&] { return folder->isVisible(); })) << "Claude shares the project folder";
    EXPECT_EQ(folder->accessibleName(), "Selected project folder /work/project");
    // Symbols from the app's icon set, not emoji in the text.
    EXPECT_EQ(folder->text(), "project");
    EXPECT_FALSE(folder->icon().isNull());
    QPushButton *files = s.screen.thread()->composer()->taskFilesButton();
    EXPECT_TRUE(files->text().isEmpty());
    EXPECT_FALSE(files->icon().isNull());
    EXPECT_EQ(files->accessibleName(), "Task files");
    auto *search = qobject_cast<IconButton *>(s.screen.thread()->searchButton());
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->symbol(), "magnifyingglass");
    EXPECT_EQ(search->accessibleName(), "Search this task");
    folder->click();
    ASSERT_TRUE(t.h.window().sheet());
    const auto *shown = std::get_if<WorkspaceSheet::ProjectFolder>(&t.h.window().sheet()->value);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->board.id, "A");
}

TEST(TaskScreen, TheQuestionCardKeepsItsPicksAcrossARefreshOfTheSameRequest)
{
    ControllerHarness t;
    AgentRun::Approval approval{.id = "a1", .title = "Which way?", .details = "", .canApprove = false,
                                .questions = std::vector<AgentRun::Approval::Question>{
                                    {.id = "q1", .text = "Pick", .multiple = false,
                                     .options = {{.id = "o1", .title = "One", .details = ""},
                                                 {.id = "o2", .title = "Two", .details = ""}}}},
                                .requestDigest = {}, .canReviewRemotely = {}};
    t.publish([&](Workspace &w) {
        w.agentRuns[0].state = "needs-input";
        w.agentRuns[0].approval = approval;
    });
    t.h.handlers["native_task_answer"] = [](const json::Value &) { return data(json::Value::object()); };
    Screen s(t);
    AgentQuestionCard *card = s.screen.thread()->transcript()->questionCard();
    ASSERT_NE(card, nullptr);
    card->choose("q1", "o2");
    t.publish([](Workspace &w) { w.agentRuns[0].summary = "Waiting"; });
    QCoreApplication::processEvents();
    ASSERT_EQ(s.screen.thread()->transcript()->questionCard(), card);
    EXPECT_EQ(card->chosen().at("q1"), std::vector<std::string>{"o2"});
    emit card->respond(card->chosen());
    t.h.settle();
    EXPECT_EQ(t.h.lastRequest("native_task_answer").at("input"),
              (json::Value{{"runId", "r1"}, {"approvalId", "a1"}, {"answers", {{"q1", {"o2"}}}}}));
}

// The status row shows the run's summary on one line: the agent's Markdown
// reads as its words, not as its marks.
TEST(TaskScreen, TheRunSummaryShowsWithoutItsMarkdown)
{
    ControllerHarness t;
    t.publish([](Workspace &w) {
        w.agentRuns[0].state = "review";
        w.agentRuns[0].summary = "Created **hello.html** with `<h1>`";
    });
    Screen s(t);
    auto *summary = s.screen.thread()->composer()->findChild<QLabel *>(QStringLiteral("composerRunSummary"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->text(), QStringLiteral("Created hello.html with <h1>"));
    EXPECT_EQ(summary->textFormat(), Qt::PlainText);
}

TEST(TaskScreen, TabShortcutsToggleTheWorkPaneAndItsWidthDecidesTheList)
{
    ControllerHarness t;
    Screen s(t);
    s.screen.thread()->composer()->textField()->setFocus();
    QTest::keyClick(s.screen.thread()->composer()->textField(), Qt::Key_J, Qt::ControlModifier);
    EXPECT_TRUE(s.screen.settings().showsInspector);
    EXPECT_EQ(s.screen.settings().tab, TaskWorkTab::logs);
    EXPECT_EQ(t.h.settings().value("taskWorkPane.tab").toString(), "logs");
    EXPECT_FALSE(s.screen.taskList()->isVisible()) << "1300 − 520 < 844";
    QTest::keyClick(s.screen.thread()->composer()->textField(), Qt::Key_J, Qt::ControlModifier);
    EXPECT_FALSE(s.screen.settings().showsInspector);
    EXPECT_TRUE(s.screen.taskList()->isVisible());
}

// A live conversation as the user sees it: its rows whole inside the
// transcript, the composer's split control while a Codex turn can be
// steered, then the agent's question card with its question.
// QUILLMERE_SCREENSHOTS=docs/screenshots keeps the pictures.
TEST(TaskScreen, ALiveConversationShowsItsRowsTheSplitControlAndTheQuestionCard)
{
    ControllerHarness t;
    t.h.handlers["native_task_conversation"] = [](const json::Value &) {
        return page({event("r1:message:1", 1, "2025-03-01T09:00:00Z", "message",
                           "I looked at the failing build. The **linker** misses `libfoo`:\n\n- add it to the "
                           "target\n- rerun the tests",
                           "r1"),
                     event("r1:command:2", 2, "2025-03-01T09:01:00Z", "command", "cmake --build build", "r1"),
                     event("r1:child:thread:3", 3, "2025-03-01T09:02:00Z", "child",
                           R"({"name":"Explorer","state":"working","model":"gpt-5","effort":"xhigh"})", "r1"),
                     event("r1:message:4", 4, "2025-03-01T09:04:00Z", "message",
                           "The build passes now. Shall I also update the docs?", "r1")});
    };
    t.h.handlers["native_task_comments"] = [](const json::Value &) {
        WorkComment c = comment("c1", "2025-03-01T09:03:00Z", "queued");
        c.text = "Please keep the old flag working.";
        return comments(1, false, {c});
    };
    // The app's own style and colours, as the window gives them.
    useAppStyle();
    Screen s(t);
    theme::applyPalette(&s.screen, theme::Palette{});
    s.screen.resize(1200, 760);
    QCoreApplication::processEvents();
    TranscriptView *transcript = s.screen.thread()->transcript();
    const auto inside = [](const QWidget *w, const QWidget *in) {
        return in->rect().contains(QRect(w->mapTo(in, QPoint(0, 0)), w->size()));
    };
    for (const char *id : {"event:r1:message:1", "event:r1:command:2", "user:c1", "event:r1:message:4"}) {
        SCOPED_TRACE(id);
        TranscriptRow *row = transcript->row(id);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->isVisible());
        EXPECT_TRUE(inside(row, transcript->viewport())) << "whole on screen";
    }
    // A tool's row and a helper agent's row show the app's symbols beside
    // their titles, which the screen reader reads without a glyph.
    const struct
    {
        const char *row;
        const char *symbol;
        const char *title;
    } tools[] = {{"event:r1:command:2", "terminal", "Claude"},
                 {"event:r1:child:thread:3", "person.2", "Explorer · Working"}};
    for (const auto &tool : tools) {
        SCOPED_TRACE(tool.row);
        auto *label = transcript->row(tool.row)->findChild<ToolDisclosure *>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->symbol(), tool.symbol);
        EXPECT_EQ(label->text(), tool.title);
        EXPECT_EQ(label->accessibleName(), tool.title);
    }
    s.screen.thread()->thread().updateDraft("Yes, and mention the flag in the changelog.");
    QCoreApplication::processEvents();
    ConversationComposer *composer = s.screen.thread()->composer();
    for (QWidget *half : {static_cast<QWidget *>(composer->queueButton()),
                          static_cast<QWidget *>(composer->sendOptionsButton())}) {
        SCOPED_TRACE(half->accessibleName().toStdString());
        EXPECT_TRUE(half->isVisible() && half->isEnabled());
        EXPECT_GE(half->width(), half->sizeHint().width());
        EXPECT_TRUE(inside(half, composer));
    }
    EXPECT_FALSE(composer->sendButton()->isVisible()) << "the split control takes the send button's place";
    keepScreenshot(&s.screen, QStringLiteral("conversation.png"));
    keepScreenshot(composer, QStringLiteral("conversation-split-control.png"));

    t.publish([](Workspace &w) {
        w.agentRuns[0].state = "needs-input";
        w.agentRuns[0].approval = AgentRun::Approval{
            .id = "a1", .title = "Which docs?", .details = "", .canApprove = false,
            .questions = std::vector<AgentRun::Approval::Question>{
                {.id = "q1", .text = "Which documents should I update?", .multiple = true,
                 .options = {{.id = "readme", .title = "README", .details = ""},
                             {.id = "changelog", .title = "CHANGELOG", .details = ""}}}},
            .requestDigest = {}, .canReviewRemotely = {}};
    });
    QCoreApplication::processEvents();
    AgentQuestionCard *card = transcript->questionCard();
    ASSERT_TRUE(card);
    card->choose("q1", "changelog");
    QCoreApplication::processEvents();
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(inside(card, transcript->viewport())) << "the request is in view";
    QStringList texts;
    for (const QLabel *label : card->findChildren<QLabel *>())
        if (label->isVisible())
            texts << label->text();
    EXPECT_TRUE(texts.contains("Which documents should I update?")) << texts.join(" | ").toStdString();
    keepScreenshot(card, QStringLiteral("conversation-question-card.png"));
}

TEST(TaskScreen, EveryControlIsNamedAndReachableByKeyboard)
{
    ControllerHarness t;
    Screen s(t);
    s.screen.thread()->thread().updateDraft("Hello");
    QCoreApplication::processEvents();
    int checked = 0;
    for (QAbstractButton *button : s.screen.findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(&s.screen))
            continue;
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_FALSE(button->accessibleName().isEmpty() && button->text().isEmpty());
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
        ++checked;
    }
    EXPECT_GT(checked, 5);
    EXPECT_FALSE(s.screen.thread()->composer()->textField()->accessibleName().isEmpty());
}

// The work pane's tab buttons report a press; a tab set from the screen's
// settings is not reported back as a choice.
TEST(TaskScreen, TheWorkPanesTabButtonsReportOnlyAPress)
{
    ControllerHarness t;
    Screen s(t);
    task::TaskWorkPane *pane = s.screen.workPane();
    std::vector<TaskWorkTab> chosen;
    QObject::connect(pane, &task::TaskWorkPane::tabChosen, [&](TaskWorkTab tab) { chosen.push_back(tab); });
    s.screen.shortcut(TaskWorkTab::logs);
    QCoreApplication::processEvents();
    EXPECT_TRUE(chosen.empty());
    QTest::mouseClick(pane->tabButton(TaskWorkTab::changes), Qt::LeftButton);
    ASSERT_EQ(chosen, std::vector<TaskWorkTab>{TaskWorkTab::changes});
    EXPECT_EQ(s.screen.settings().tab, TaskWorkTab::changes);
    EXPECT_TRUE(pane->tabButton(TaskWorkTab::changes)->isChecked());
    EXPECT_FALSE(pane->tabButton(TaskWorkTab::logs)->isChecked());
}

// The composer opens a new council from the draft; a council result in the
// transcript opens the run it names, with an empty question.
TEST(TaskScreen, TheCouncilOpensFromTheComposerAndFromACouncilResult)
{
    ControllerHarness t;
    t.h.handlers["native_agent_options"] = [](const json::Value &) {
        auto o = options();
        o.supportsAgentCouncil = true;
        return data(encode(o));
    };
    t.h.handlers["native_task_conversation"] = [](const json::Value &) {
        return page({event("e1", 1, "2025-03-01T09:00:00Z", "message", "Plain reply.", "r1"),
                     event("council-result:c7", 2, "2025-03-01T09:01:00Z", "message", "Use the queue.", "c7")});
    };
    t.h.handlers["native_task_council_options"] = [](const json::Value &) {
        return data(encode(council::Options{
            .seats = {{.agent = Agent::claude, .installed = true, .choices = {}, .model = "m", .effort = "high"}},
            .files = {}}));
    };
    t.h.handlers["native_task_council_status"] = [](const json::Value &) { return data({{"run", nullptr}}); };
    Screen s(t);
    TaskConversationController &thread = s.screen.thread()->thread();
    const auto openSheet = [&] {
        council::TaskAgentCouncilSheet *sheet = nullptr;
        waitUntil([&] {
            sheet = qobject_cast<council::TaskAgentCouncilSheet *>(s.screen.thread()->councilSheet());
            return sheet && sheet->isVisible() && sheet->council().state().options;
        });
        return sheet;
    };

    QPushButton *open = s.screen.thread()->composer()->councilButton();
    ASSERT_TRUE(waitUntil([&] { return open->isVisible() && open->isEnabled(); }));
    open->click();
    council::TaskAgentCouncilSheet *sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->council().state().question, "stored") << "the draft is the question";
    EXPECT_EQ(t.h.lastRequest("native_task_council_status")["input"], (json::Value{{"taskId", "t1"}}));
    sheet->headerButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !s.screen.thread()->councilSheet(); }));
    EXPECT_FALSE(thread.state().presentedCouncil.has_value()) << "closing the sheet ends its presentation";

    TranscriptRow *result = nullptr;
    for (TranscriptRow *row : s.screen.findChildren<TranscriptRow *>()) {
        EXPECT_EQ(row->adviceButton() != nullptr, row->entry().id().starts_with("event:council-result:"))
            << row->entry().id();
        if (row->adviceButton())
            result = row;
    }
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(waitUntil([&] { return result->adviceButton()->isVisible() && result->adviceButton()->isEnabled(); }));
    result->adviceButton()->click();
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(thread.state().presentedCouncil, (conversation::CouncilPresentation{.runID = "c7"}));
    EXPECT_EQ(sheet->council().state().question, "");
    EXPECT_EQ(t.h.lastRequest("native_task_council_status")["input"],
              (json::Value{{"taskId", "t1"}, {"runId", "c7"}}));
    thread.setPresentedCouncil(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return !s.screen.thread()->councilSheet(); }));
}
