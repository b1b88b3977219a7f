// The conversation tools' rules without their widgets: the quote's format,
// the source sheet's height, thread search's timing and stale replies, and
// dictation into the composer.
#include "pairwell/theme/QuillmereTaskLink.h"
#include "service/ServiceFailure.h"
#include "tests/ui/task/details/DetailsTestSupport.h"
#include "ui/task/tools/logic/ComposerSpeechCapture.h"
#include "ui/task/tools/logic/QuoteRules.h"
#include "ui/task/tools/logic/SourceRules.h"
#include "ui/task/tools/logic/ThreadSearch.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::task::tools;

namespace {

constexpr const char *kTask = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

TEST(QuoteRules, QuoteTextIsTheLinkThenEveryLineQuoted)
{
    const QString link = QStringLiteral("quillmere://task/x?message=m");
    const struct
    {
        QString original;
        QString excerpt;
        QString quote;
    } cases[] = {
        {"One line", "One line", "[Codex · WEB-001](quillmere://task/x?message=m)\n> One line"},
        {"a\r\nb", "a\r\nb", "[Codex · WEB-001](quillmere://task/x?message=m)\n> a\n> \n> b"},
        {"end\n", "end\n", "[Codex · WEB-001](quillmere://task/x?message=m)\n> end\n> "},
        {"a\n\nb", "a\n\nb", "[Codex · WEB-001](quillmere://task/x?message=m)\n> a\n> \n> b"},
        {"  spaced  ", "  spaced  ", "[Codex · WEB-001](quillmere://task/x?message=m)\n>   spaced  "},
        {"long text", "long", "[Codex · WEB-001](quillmere://task/x?message=m) (edited excerpt)\n> long"},
        {QStringLiteral("a\u2028b"), QStringLiteral("a\u2028b"),
         "[Codex · WEB-001](quillmere://task/x?message=m)\n> a\n> b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.excerpt.toStdString());
        EXPECT_EQ(quoteText(QStringLiteral("Codex"), QStringLiteral("WEB-001"), link, c.original, c.excerpt), c.quote);
    }
    // Names go in as they are, brackets and all.
    EXPECT_EQ(quoteText("A]b", "K]", link, "x", "x"), "[A]b · K]](quillmere://task/x?message=m)\n> x");
}

TEST(QuoteRules, WhatCanBeQuoted)
{
    const QString emoji = QString::fromUtf8("😀");
    const QString atLimit(kMaxQuoteUnits, QLatin1Char('x'));
    const struct
    {
        QString text;
        bool valid;
    } cases[] = {
        {"x", true},
        {atLimit, true},
        {atLimit + "x", false},
        {QString(kMaxQuoteUnits - 1, QLatin1Char('x')) + emoji, false}, // a pair counts two units
        {" \n\t ", false},
        {QString("a") + QChar(u'\0') + "b", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(validQuote(c.text), c.valid) << c.text.size();

    EXPECT_EQ(quotableText("", atLimit), atLimit);
    EXPECT_EQ(quotableText("", atLimit + "x"), ""); // too long to take whole
    EXPECT_EQ(quotableText("part", atLimit + "x"), "part");
}

TEST(QuoteRules, ALinkIsMadeOnlyForUsableIdsAndReadsBackTheSameId)
{
    const struct
    {
        std::string task;
        std::string message;
        bool linked;
    } cases[] = {
        {kTask, "run:message:1", true},
        {kTask, "a b&c=d#e?f/é", true},
        {kTask, std::string(240, 'm'), true},
        {kTask, std::string(241, 'm'), false},
        {kTask, "", false},
        {kTask, "tab\there", false},
        {kTask, "line\nfeed", false},
        {kTask, std::string("del\x7f"), false},
        {"not-a-uuid", "m", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const auto link = replyLink(c.task, c.message, false);
        ASSERT_EQ(link.has_value(), c.linked);
        if (!link)
            continue;
        const auto parsed = pairwell::QuillmereTaskLink::parse(link->toStdString());
        ASSERT_TRUE(parsed) << link->toStdString();
        EXPECT_EQ(parsed->messageId, c.message);
        EXPECT_EQ(parsed->taskId, kTask);
    }
    // A QA build's links use its own scheme.
    EXPECT_TRUE(replyLink(kTask, "m", true)->startsWith("quillmere-preview://task/"));
    EXPECT_TRUE(replyLink(kTask, "m", false)->startsWith("quillmere://task/"));
}

TEST(QuoteRules, ASelectionOfARealTextWidgetCountsLineFeeds)
{
    QPlainTextEdit view;
    view.setReadOnly(true);
    view.setPlainText(QStringLiteral("first\nsecond"));
    QTextCursor cursor = view.textCursor();
    cursor.select(QTextCursor::Document);
    view.setTextCursor(cursor);
    const QString raw = view.textCursor().selectedText();
    ASSERT_TRUE(raw.contains(QChar(0x2029))) << "the widget hands back paragraph separators";
    EXPECT_EQ(plainSelection(raw), "first\nsecond");
    EXPECT_EQ(plainSelection(raw).size(), 12);
}

TEST(SourceRules, HeightFollowsLinesCharactersAndTheDate)
{
    const auto source = [](std::string text, bool dated) {
        return std::optional(TaskSource{.title = "t", .text = std::move(text),
                                        .createdAt = dated ? std::optional<std::string>("soon") : std::nullopt});
    };
    const struct
    {
        std::optional<TaskSource> source;
        int height;
    } cases[] = {
        {std::nullopt, 148},
        {source("short", false), 139},
        {source("short", true), 157}, // even when the date does not parse
        {source("", false), 139},
        {source(std::string(660, 'x'), false), 319},
        {source(std::string(660, 'x'), true), 337},
        {source("a\nb\n", false), 175},   // three pieces, the last one empty
        {source("a\r\nb", false), 139},   // CR LF splits nothing
        {source(std::string(5000, 'x'), false), 355},
        {source(std::string(5000, 'x'), true), 373},
        {source("👩‍👩‍👧‍👦", false), 139}, // one grapheme however many units
    };
    for (const auto &c : cases)
        EXPECT_EQ(sourceHeight(c.source), c.height) << (c.source ? c.source->text.substr(0, 12) : "none");
    EXPECT_EQ(sourceFallbackTitle("message"), "Source reply");
    EXPECT_EQ(sourceFallbackTitle("output"), "Task source");
    EXPECT_EQ(sourceBody({.title = "Title", .text = "", .createdAt = std::nullopt}), "Title");
}

class ThreadSearchTest : public ::testing::Test
{
protected:
    ThreadSearchTest()
    {
        auto manual = std::make_unique<task::ManualDraftTimer>();
        timer = manual.get();
        search = std::make_unique<ThreadSearch>(
            [this](std::string query) {
                asked.push_back(query);
                return finds.wait();
            },
            [this](TaskFindMatch match) {
                loaded.push_back(match.resultID());
                return sources.wait();
            },
            std::move(manual));
    }
    ~ThreadSearchTest() override
    {
        finds.drain();
        sources.drain();
    }

    static TaskFindResults results(std::vector<std::string> ids)
    {
        TaskFindResults r;
        for (auto &id : ids)
            r.matches.push_back({.id = id, .kind = "message", .title = "Codex", .excerpt = ""});
        return r;
    }

    task::ManualDraftTimer *timer = nullptr;
    detailstest::Pending<TaskFindResults> finds;
    detailstest::Pending<TaskSource> sources;
    std::vector<std::string> asked, loaded;
    std::unique_ptr<ThreadSearch> search;
};

TEST_F(ThreadSearchTest, TypingSendsOneRequestAfterThePauseAndLateRepliesAreDropped)
{
    search->setQuery("   ");
    EXPECT_FALSE(timer->isActive()) << "blank: nothing to search";
    search->setQuery(" fo");
    search->setQuery(" foo ");
    EXPECT_EQ(timer->interval(), std::chrono::milliseconds(180));
    EXPECT_TRUE(asked.empty());
    timer->fire();
    ASSERT_EQ(asked, std::vector<std::string>{"foo"});

    // A keystroke while the reply is on its way: the list hides at once and
    // the older reply, arriving late, writes nothing.
    search->setQuery(" food ");
    finds.resolve(0, [] { return results({"old"}); });
    EXPECT_FALSE(search->results());
    timer->fire();
    finds.resolve(1, [] { return results({"new"}); });
    ASSERT_TRUE(search->showsResults());
    EXPECT_EQ(search->results()->matches[0].id, "new");
    EXPECT_EQ(search->searched(), " food "); // the field's text, untrimmed

    // A failure shows its sentence; the next change clears it.
    search->setQuery("bar");
    timer->fire();
    finds.resolve(2, []() -> TaskFindResults { throw ServiceFailure("SERVICE_ERROR", "Search broke."); });
    EXPECT_EQ(search->error(), "Search broke.");
    search->setQuery("bars");
    EXPECT_FALSE(search->error());
}

TEST_F(ThreadSearchTest, TheQueryLimitCountsUnitsAndSendsNothingOverIt)
{
    const QString emoji = QString::fromUtf8("😀");
    search->setQuery(QString(118, QLatin1Char('a')) + emoji);
    EXPECT_FALSE(search->error());
    EXPECT_TRUE(timer->isActive());
    search->setQuery(QString(119, QLatin1Char('a')) + emoji);
    EXPECT_EQ(search->error(), "Enter up to 120 characters.");
    EXPECT_FALSE(timer->isActive());
    timer->fire();
    EXPECT_TRUE(asked.empty());
}

TEST_F(ThreadSearchTest, ChoosingLoadsTheSourceEachTimeAndOnlyTheCurrentOneApplies)
{
    const TaskFindMatch first{.id = "1", .kind = "message", .title = "Codex", .excerpt = ""};
    const TaskFindMatch output{.id = "1", .kind = "output", .title = "ls", .excerpt = ""};
    search->choose(first);
    search->choose(output); // the first load is superseded
    sources.resolve(0, [] { return TaskSource{.title = "Codex", .text = "stale", .createdAt = std::nullopt}; });
    EXPECT_FALSE(search->source());
    sources.resolve(1, [] { return TaskSource{.title = "ls", .text = "files", .createdAt = std::nullopt}; });
    ASSERT_TRUE(search->source());
    EXPECT_EQ(search->source()->text, "files");

    search->back();
    EXPECT_FALSE(search->selection());
    search->choose(output);
    EXPECT_FALSE(search->source()) << "chosen again: loaded again";
    sources.resolve(2, []() -> TaskSource { throw ServiceFailure("NOT_FOUND", "This source is no longer available."); });
    EXPECT_EQ(search->error(), "This source is no longer available.");
    search->back();
    EXPECT_FALSE(search->error());
    EXPECT_EQ(loaded, (std::vector<std::string>{"message:1", "output:1", "output:1"}));
}

} // namespace

namespace {

using quillmere::platform::FakeSpeechRecognition;
using quillmere::task::tools::ComposerSpeechCapture;
using Authorization = quillmere::platform::SpeechRecognition::Authorization;
using Phase = ComposerSpeechCapture::Phase;

class DictationTest : public ::testing::Test
{
protected:
    DictationTest()
    {
        auto manual = std::make_unique<task::ManualDraftTimer>();
        timer = manual.get();
        capture = std::make_unique<ComposerSpeechCapture>(speech, std::move(manual),
                                                          QLocale(QLocale::English, QLocale::UnitedStates));
    }

    static void settle() { QCoreApplication::processEvents(); }
    // Start, allowed everything: listening.
    void listen()
    {
        capture->start();
        speech.pendingAuthorization(Authorization::authorized);
        settle();
        ASSERT_EQ(capture->phase(), Phase::listening);
    }
    void say(std::optional<QString> text, bool isFinal = false, bool failed = false)
    {
        speech.handler({.text = std::move(text), .isFinal = isFinal, .failed = failed});
        settle();
    }

    FakeSpeechRecognition speech;
    task::ManualDraftTimer *timer = nullptr;
    std::unique_ptr<ComposerSpeechCapture> capture;
};

TEST_F(DictationTest, RecognisedTextFollowsTheEditorsTextWithOneSeparator)
{
    const struct
    {
        QString before;
        QString after;
    } cases[] = {{"", "hello there"}, {"Note.", "Note. hello there"}, {"Note ", "Note hello there"},
                 {"Line\n", "Line\nhello there"}};
    for (const auto &c : cases) {
        capture->setTranscript(c.before);
        listen();
        say(QStringLiteral("hello"));
        say(QStringLiteral("")); // an empty result changes nothing
        say(QStringLiteral("hello there"), true);
        EXPECT_EQ(capture->transcript(), c.after);
        EXPECT_EQ(capture->phase(), Phase::ready);
        EXPECT_FALSE(speech.running());
    }
}

TEST_F(DictationTest, AnAbandonedAttemptChangesNothing)
{
    capture->start();
    capture->start(); // already under way
    EXPECT_EQ(capture->phase(), Phase::requestingAccess);
    const auto answer = speech.pendingAuthorization;
    capture->reset(); // the sheet closed while the prompt was open
    answer(Authorization::denied);
    settle();
    EXPECT_EQ(capture->phase(), Phase::ready);
    EXPECT_FALSE(capture->error());
    EXPECT_EQ(speech.starts, 0);

    listen();
    const auto stale = speech.handler;
    capture->reset();
    stale({.text = QStringLiteral("late words"), .isFinal = true, .failed = false});
    settle();
    EXPECT_EQ(capture->transcript(), "");
}

TEST_F(DictationTest, ListeningEndsAfterNinetySecondsAndWaitsTwoForTheFinalResult)
{
    listen();
    EXPECT_EQ(timer->interval(), std::chrono::milliseconds(90000));
    say(QStringLiteral("partial"));
    timer->fire(); // as if Stop were pressed
    EXPECT_EQ(capture->phase(), Phase::finishing);
    EXPECT_EQ(speech.audioStops, 1);
    EXPECT_EQ(timer->interval(), std::chrono::milliseconds(2000));
    timer->fire(); // no final result in time
    EXPECT_EQ(capture->phase(), Phase::ready);
    EXPECT_EQ(capture->transcript(), "partial");
    EXPECT_FALSE(capture->error());

    // A recognition error after Stop says nothing; while listening it does.
    listen();
    capture->stop();
    say(std::nullopt, false, true);
    EXPECT_FALSE(capture->error());
    listen();
    say(std::nullopt, false, true);
    EXPECT_EQ(capture->error(), "Dictation stopped. You can edit the recognized text.");
    EXPECT_EQ(capture->transcript(), "partial") << "no failure clears the text";
}

TEST_F(DictationTest, EachRefusalHasItsSentenceAndLeavesTheCaptureReady)
{
    const struct
    {
        const char *name;
        std::function<void(FakeSpeechRecognition &)> setUp;
        Authorization speechAnswer;
        std::optional<bool> microphoneAnswer;
        const char *error;
    } cases[] = {
        {"no on-device recogniser", [](auto &s) { s.onDevice = false; }, Authorization::authorized, {},
         "On-device dictation is unavailable for the current language."},
        {"speech refused", [](auto &) {}, Authorization::denied, {},
         "Allow Speech Recognition in system settings to use dictation."},
        {"microphone restricted", [](auto &s) { s.microphone = Authorization::restricted; },
         Authorization::authorized, {}, "Allow Microphone in system settings to use dictation."},
        {"microphone refused when asked", [](auto &s) { s.microphone = Authorization::notDetermined; },
         Authorization::authorized, false, "Allow Microphone in system settings to use dictation."},
        {"recogniser busy", [](auto &s) { s.isAvailable = false; }, Authorization::authorized, {},
         "Dictation is temporarily unavailable."},
        {"no input", [](auto &s) { s.format = {0, 1}; }, Authorization::authorized, {},
         "Connect a microphone to use dictation."},
        {"no channel", [](auto &s) { s.format = {16000, 0}; }, Authorization::authorized, {},
         "Connect a microphone to use dictation."},
        {"engine fails", [](auto &s) { s.engineStarts = false; }, Authorization::authorized, {},
         "Quillmere couldn’t start the microphone."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSpeechRecognition fresh;
        c.setUp(fresh);
        ComposerSpeechCapture capture(fresh, std::make_unique<task::ManualDraftTimer>(),
                                      QLocale(QLocale::English, QLocale::UnitedStates));
        capture.start();
        if (fresh.pendingAuthorization)
            fresh.pendingAuthorization(c.speechAnswer);
        settle();
        if (c.microphoneAnswer) {
            ASSERT_TRUE(fresh.pendingMicrophone);
            fresh.pendingMicrophone(*c.microphoneAnswer);
            settle();
        }
        EXPECT_EQ(capture.phase(), Phase::ready);
        EXPECT_EQ(capture.error(), c.error);
        EXPECT_FALSE(fresh.running());
    }
    // Other languages than the one shipped: the same sentence as no recogniser.
    FakeSpeechRecognition english;
    ComposerSpeechCapture german(english, std::make_unique<task::ManualDraftTimer>(), QLocale(QLocale::German));
    german.start();
    EXPECT_EQ(german.error(), "On-device dictation is unavailable for the current language.");

    EXPECT_FALSE(ComposerSpeechCapture::canInsert(Phase::ready, QStringLiteral(" \n "), 100));
    EXPECT_FALSE(ComposerSpeechCapture::canInsert(Phase::ready, QStringLiteral("hi "), 2)) << "spaces count";
    EXPECT_TRUE(ComposerSpeechCapture::canInsert(Phase::ready, QStringLiteral("hi"), 2));
    EXPECT_FALSE(ComposerSpeechCapture::canInsert(Phase::listening, QStringLiteral("hi"), 2));
}

} // namespace
