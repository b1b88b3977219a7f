// The task-created card in the real main window: in the bottom-trailing
// corner of the content, lifted above the open task's composer, beside the
// work pane rather than over it, with a page (the board, the assistant)
// laid out above it, so it covers no control, nor the open task's transcript,
// whose rows end above it; and gone once a restore has replaced every task.
#include "service/records/Comments.h"
#include "service/records/Conversation.h"
#include "tests/support/Screenshot.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/board/ColumnView.h"
#include "ui/board/ColumnWell.h"
#include "ui/board/KanbanView.h"
#include "ui/conversation/ConversationComposer.h"
#include "ui/conversation/TaskConversationView.h"
#include "ui/conversation/TaskConversationWorkspace.h"
#include "ui/conversation/TranscriptView.h"
#include "ui/window/TaskCreatedToast.h"
#include "ui/window/WorkspaceView.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <utility>

using quillmere::conversation::ComposerTextField;
using quillmere::conversation::TaskConversationWorkspace;
using quillmere::task::TaskWorkTab;
using quillmere::window::MainWindow;
using quillmere::window::TaskCreatedToast;

using namespace quillmere;
using namespace quillmere::test;

namespace {

QRect placeIn(const QWidget *view, const QWidget *w)
{
    return {w->mapTo(view, QPoint(0, 0)), w->size()};
}
// What shows of `w` in `view`: its place, clipped by each of its parents.
QRect shownIn(const QWidget *view, const QWidget *w)
{
    QRect shown = placeIn(view, w);
    for (const QWidget *p = w->parentWidget(); p && p != view; p = p->parentWidget())
        shown &= placeIn(view, p);
    return shown;
}

class ToastInWindow : public MainWindowFixture<>
{
protected:
    ToastInWindow() : MainWindowFixture(workspace({test::task("t1", "Write the release notes")})) {}
    void SetUp() override
    {
        ASSERT_TRUE(openWindow());
        live.model->window().setCreatedTask(test::task("new", "Draft the onboarding copy"));
        ASSERT_TRUE(waitUntil([&] { return toast() && toast()->isVisible(); }));
    }

    TaskCreatedToast *toast() const { return window->findChild<TaskCreatedToast *>(); }
    QRect placeOf(const QWidget *widget) const { return {widget->mapTo(window->view(), QPoint(0, 0)), widget->size()}; }
    // The card, once it has settled, is clear of `row` and above it.
    bool above(const QWidget *row) const
    {
        QApplication::processEvents();
        const QRect card = placeOf(toast());
        return !card.intersects(placeOf(row)) && card.bottom() < placeOf(row).top();
    }

    bool clearOf(const QWidget *control) const
    {
        QApplication::processEvents();
        return !placeOf(toast()).intersects(placeOf(control));
    }
    // The buttons and fields of `body` that show under the card.
    std::vector<std::string> coveredIn(const QWidget *body) const
    {
        QApplication::processEvents();
        std::vector<std::string> under;
        for (const QWidget *w : body->findChildren<QWidget *>()) {
            const auto *button = qobject_cast<const QAbstractButton *>(w);
            const bool control =
                button || (w->focusPolicy() & Qt::TabFocus && !qobject_cast<const QAbstractScrollArea *>(w));
            if (control && w->isVisible() && placeOf(toast()).intersects(shownIn(window->view(), w)))
                under.push_back(w->metaObject()->className() + std::string(" ")
                                + (button ? button->text() : w->accessibleName()).toStdString());
        }
        return under;
    }
};

// The user's own revision requests, each acted on ("Acted on · View
// activity"), the last with a screenshot, whose button is right-aligned.
json::Value actedOnRequests(int count)
{
    json::Value comments = json::Value::array();
    for (int i = 1; i <= count; ++i) {
        WorkComment comment;
        comment.actedOnAt = "2026-03-01T10:00:00.000Z";
        comment.activityID = "act" + std::to_string(i);
        comment.source = "user";
        comment.id = "c" + std::to_string(i);
        comment.text = "Tighten the wording of section " + std::to_string(i) + ".";
        comment.createdAt = "2026-03-01T09:00:00.000Z";
        comment.delivery = "delivered";
        if (i == count)
            comment.images = {{.id = "img1", .name = "after.png", .mimeType = "image/png"}};
        comments.push_back(encode(comment));
    }
    return comments;
}

} // namespace

TEST_F(ToastInWindow, ItSitsAboveTheBottomRowsAndARestoreTakesItAway)
{
    // A page with no such row: the corner, 20 points in.
    const QRect view = window->view()->rect();
    EXPECT_EQ(placeOf(toast()).right(), view.right() - 20);
    EXPECT_EQ(placeOf(toast()).bottom(), view.bottom() - 20);
    keepScreenshot(window.get(), QStringLiteral("task-created-card.png"));

    // The open task: above its composer, also once the composer grows.
    TaskConversationWorkspace *screen = openFirstTask();
    ASSERT_TRUE(screen);
    ComposerTextField *field = screen->thread()->composer()->textField();
    QWidget *composer = screen->thread()->composer();
    EXPECT_TRUE(waitUntil([&] { return above(composer); }));
    field->setFocus();
    for (int line = 0; line < 4; ++line) {
        QTest::keyClicks(field, QStringLiteral("A longer message"));
        QTest::keyClick(field, Qt::Key_Return);
    }
    EXPECT_TRUE(waitUntil([&] { return above(composer); })) << "the card follows the growing composer";
    EXPECT_TRUE(toast()->isVisible()) << "no timer takes it away";

    // The assistant's page lays out above the card: its request row clear of it.
    QTest::keyClick(field, Qt::Key_Escape);
    live.model->navigate(WorkspacePage::assistant());
    QWidget *send = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        send = window->findChild<QWidget *>(QStringLiteral("assistantSend"));
        return send && send->isVisible();
    }));
    EXPECT_TRUE(waitUntil([&] { return clearOf(send); }));
    EXPECT_TRUE(clearOf(window->findChild<QWidget *>(QStringLiteral("assistantRequest"))));

    // A restore replaces every task: the card offered one that is gone.
    live.fake->sendLine({{"event", "conversation-reset"}});
    EXPECT_TRUE(waitUntil([&] { return !live.model->window().createdTask(); }));
    EXPECT_TRUE(waitUntil([&] { return !toast() || !toast()->isVisible(); }));
}

TEST_F(ToastInWindow, TheActivityTabEndsAboveItAsTheTranscriptDoes)
{
    TaskConversationWorkspace *screen = openFirstTask();
    ASSERT_TRUE(screen);
    conversation::TaskConversationView *thread = screen->thread();
    QTest::mouseClick(thread->findChild<QPushButton *>(QStringLiteral("taskActivityTab")), Qt::LeftButton);
    auto *pane = qobject_cast<QAbstractScrollArea *>(thread->activityPane());
    ASSERT_TRUE(pane && waitUntil([&] { return pane->isVisible() && live.fake->count("list_task_comments") > 0; }));
    for (const json::Value &request : std::exchange(live.fake->held, {}))
        if (request["name"] == "list_task_comments")
            live.fake->reply(request, {{"comments", actedOnRequests(6)}, {"revision", 1}});
    QWidget *last = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        last = pane->findChild<QWidget *>(QStringLiteral("commentCard-c6"));
        return last && last->isVisible() && pane->verticalScrollBar()->maximum() > 0;
    }));

    // At the foot, the last request's buttons and "Add revision request" above the card.
    const auto atFoot = [&] {
        pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
        return coveredIn(pane).empty();
    };
    EXPECT_TRUE(waitUntil([&] { return pane->viewport()->height() < pane->height() && atFoot(); }));
    EXPECT_EQ(coveredIn(pane), std::vector<std::string>{});
    EXPECT_LT(placeOf(pane->viewport()).bottom(), placeOf(toast()).top()) << "the pane ends above the card";
    keepScreenshot(window.get(), QStringLiteral("task-created-card-over-activity.png"));

    // The strip goes with the body on show: to the transcript and back.
    QTest::mouseClick(thread->findChild<QPushButton *>(QStringLiteral("taskThreadTab")), Qt::LeftButton);
    conversation::TranscriptView *transcript = thread->transcript();
    EXPECT_TRUE(waitUntil([&] {
        return transcript->isVisible() && transcript->bottomClearance() > 0
               && pane->viewport()->height() == pane->height();
    }));
    QTest::mouseClick(thread->findChild<QPushButton *>(QStringLiteral("taskActivityTab")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return pane->isVisible() && transcript->bottomClearance() == 0 && atFoot(); }));

    // Gone, the pane has its whole height again.
    live.model->window().setCreatedTask(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return pane->viewport()->height() == pane->height(); }));
}

namespace {

// A task to open and a column of a dozen done ones.
Workspace columnWorkspace()
{
    std::vector<WorkItem> tasks{test::task("t1", "Write the release notes")};
    for (int i = 0; i < 12; ++i) {
        WorkItem done = test::task("d" + std::to_string(i), "Shipped change number " + std::to_string(i));
        done.status = WorkStatus::done;
        tasks.push_back(done);
    }
    return workspace(tasks);
}

// The card over content that reaches the bottom edge: a work pane whose
// every tab is controls to its foot, a board column full of cards.
class ToastOverContent : public MainWindowFixture<>
{
protected:
    ToastOverContent() : MainWindowFixture(columnWorkspace()) {}
    void open(QSize size)
    {
        ASSERT_TRUE(openWindow(size));
        live.model->window().setCreatedTask(test::task("new", "Draft the onboarding copy"));
        ASSERT_TRUE(waitUntil([&] { return toast() && toast()->isVisible(); }));
    }

    TaskCreatedToast *toast() const { return window->findChild<TaskCreatedToast *>(); }
    QRect placeOf(const QWidget *widget) const { return {widget->mapTo(window->view(), QPoint(0, 0)), widget->size()}; }
    // The buttons and fields the settled card lies over.
    std::vector<std::string> coveredControls() const
    {
        QApplication::processEvents();
        const QRect card = placeOf(toast());
        std::vector<std::string> covered;
        for (const QWidget *w : window->findChildren<QWidget *>()) {
            const bool control = qobject_cast<const QAbstractButton *>(w)
                                 || (w->focusPolicy() & Qt::TabFocus && !qobject_cast<const QAbstractScrollArea *>(w));
            if (control && w->isVisible() && window->view()->isAncestorOf(w) && w != toast()
                && !toast()->isAncestorOf(w) && !w->isAncestorOf(toast())
                && card.intersects(w->visibleRegion().boundingRect().translated(placeOf(w).topLeft())))
                covered.push_back(w->metaObject()->className() + std::string(" ") + w->objectName().toStdString());
        }
        return covered;
    }
};

} // namespace

TEST_F(ToastOverContent, ItStaysBesideTheWorkPaneOnItsAskTab)
{
    open(MainWindow::kInitialSize);
    live.model->select(live.model->store().workspace()->tasks.front());
    QApplication::processEvents();
    live.answerThreadReads();
    auto *screen = window->findChild<TaskConversationWorkspace *>();
    ASSERT_TRUE(waitUntil([&] { return screen->isVisible() && screen->thread(); }));
    if (!screen->settings().showsInspector || screen->settings().tab != TaskWorkTab::ask)
        screen->shortcut(TaskWorkTab::ask);
    QWidget *send = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        send = screen->workPane()->findChild<QWidget *>(QStringLiteral("agentChatSend"));
        return screen->workPane()->isVisible() && send && send->isVisible();
    }));
    EXPECT_TRUE(waitUntil([&] { return !placeOf(toast()).intersects(placeOf(screen->workPane())); }))
        << "the card sits in the thread's corner, not over the pane's request row";
    EXPECT_LT(placeOf(toast()).bottom(), placeOf(screen->thread()->composer()).top());
    EXPECT_EQ(coveredControls(), std::vector<std::string>{});
}

TEST_F(ToastOverContent, ABoardKeepsItsCardsClearOfIt)
{
    open(QSize());
    live.model->navigate(WorkspacePage::all());
    auto *board = window->findChild<board::KanbanView *>();
    ASSERT_TRUE(waitUntil([&] { return board && board->isVisible() && board->column(WorkStatus::done); }));
    board::ColumnView *done = board->column(WorkStatus::done);
    ASSERT_TRUE(waitUntil([&] { return done->well().cardRect("d11").has_value(); }));
    for (board::ColumnView *column : board->columns())
        EXPECT_TRUE(waitUntil([&] { return !placeOf(toast()).intersects(placeOf(column)); }))
            << "no card of the " << int(column->status()) << " column can lie under it";
    EXPECT_EQ(coveredControls(), std::vector<std::string>{});

    // Gone, the board has its room again.
    const int height = done->height();
    live.model->window().setCreatedTask(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return done->height() > height; }));
}

namespace {

// An agent waiting for the user, its request the transcript's last row: an
// approval's answers, or a question's choices and "Send answer" (right-aligned).
AgentRun::Approval waitingRequest(bool asksQuestion)
{
    AgentRun::Approval approval{.id = "a1", .title = "Allow Bash?", .details = "npm test", .canApprove = true,
                                .questions = std::nullopt, .requestDigest = {}, .canReviewRemotely = {}};
    if (asksQuestion)
        approval.questions = std::vector<AgentRun::Approval::Question>{
            {.id = "q1", .text = "Which suite?", .multiple = false,
             .options = {{.id = "o1", .title = "Unit", .details = ""}, {.id = "o2", .title = "All", .details = ""}}}};
    return approval;
}

Workspace waitingWorkspace(bool asksQuestion)
{
    WorkItem asking = test::task("ask", "Run the tests");
    asking.status = WorkStatus::working;
    Workspace snapshot = workspace({asking});
    AgentRun &run = addRun(snapshot, "ask", Agent::claude, "needs-input");
    run.threadId = "thread-1";
    run.approval = waitingRequest(asksQuestion);
    return snapshot;
}

class ToastOverRequest : public MainWindowFixture<FakeWorkspace, ::testing::TestWithParam<bool>>
{
protected:
    ToastOverRequest() : MainWindowFixture(waitingWorkspace(GetParam())) {}

    QRect placeOf(const QWidget *widget) const { return {widget->mapTo(window->view(), QPoint(0, 0)), widget->size()}; }
    QRect shownPlace(const QWidget *w) const { return shownIn(window->view(), w); }
    // The transcript's buttons and fields that show under `card`.
    std::vector<std::string> covered(const conversation::TranscriptView *transcript, const QRect &card) const
    {
        std::vector<std::string> under;
        for (const QWidget *w : transcript->findChildren<QWidget *>()) {
            const auto *button = qobject_cast<const QAbstractButton *>(w);
            const bool control =
                button || (w->focusPolicy() & Qt::TabFocus && !qobject_cast<const QAbstractScrollArea *>(w));
            if (control && w->isVisible() && card.intersects(shownPlace(w)))
                under.push_back(w->metaObject()->className() + std::string(" ")
                                + (button ? button->text() : w->accessibleName()).toStdString());
        }
        return under;
    }
};

} // namespace

TEST_P(ToastOverRequest, TheTranscriptsLastRowEndsAboveTheCard)
{
    ASSERT_TRUE(openWindow());
    // Replies enough to fill the transcript: the request at its foot.
    json::Value replies = json::Value::array();
    for (int i = 1; i <= 8; ++i)
        replies.push_back(encode(ConversationEvent{.id = "e" + std::to_string(i), .runId = "r1", .seq = i,
                                                   .kind = "message", .title = "Claude",
                                                   .text = "Ran part " + std::to_string(i) + " of the suite.",
                                                   .createdAt = "2026-03-01T10:00:00.000Z"}));
    live.model->select(live.model->store().workspace()->tasks.front());
    QApplication::processEvents();
    TaskConversationWorkspace *screen = taskScreen();
    ASSERT_TRUE(screen);
    live.answerThreadReads(replies);
    conversation::TranscriptView *transcript = screen->thread()->transcript();
    const char *name = GetParam() ? "agentQuestionCard" : "agentApprovalCard";
    QWidget *card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = transcript->findChild<QWidget *>(QString::fromLatin1(name));
        return card && card->isVisible();
    }));
    const auto button = [&](const QString &text) -> QPushButton * {
        for (QPushButton *b : card->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    };
    // The user's answer, ready: the keyboard on its button.
    if (GetParam())
        button(QStringLiteral("All"))->click();
    QPushButton *answer = button(GetParam() ? QStringLiteral("Send answer") : QStringLiteral("Allow once"));
    ASSERT_TRUE(answer && answer->isEnabled());
    answer->setFocus(Qt::TabFocusReason);

    live.model->window().setCreatedTask(test::task("new", "Draft the onboarding copy"));
    TaskCreatedToast *toast = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        toast = window->findChild<TaskCreatedToast *>();
        return toast && toast->isVisible();
    }));
    ASSERT_TRUE(waitUntil([&] { return placeOf(toast).bottom() < placeOf(screen->thread()->composer()).top(); }));
    EXPECT_TRUE(waitUntil([&] { return covered(transcript, placeOf(toast)).empty(); }));
    EXPECT_EQ(covered(transcript, placeOf(toast)), std::vector<std::string>{});
    EXPECT_LT(placeOf(transcript->viewport()).bottom(), placeOf(toast).top()) << "the rows end above the card";
    EXPECT_EQ(shownPlace(answer), placeOf(answer)) << "the newest row comes into view above it";
    EXPECT_EQ(QApplication::focusWidget(), answer);
    keepScreenshot(window.get(), GetParam() ? QStringLiteral("task-created-card-over-question.png")
                                             : QStringLiteral("task-created-card-over-approval.png"));

    // Gone, the transcript has its whole height again.
    live.model->window().setCreatedTask(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return transcript->viewport()->height() == transcript->height(); }));
    EXPECT_EQ(shownPlace(answer), placeOf(answer));
    EXPECT_EQ(QApplication::focusWidget(), answer);

    // Scrolled back to an earlier reply, the view stays on it as a card comes and goes.
    QScrollBar *bar = transcript->verticalScrollBar();
    const int earlier = transcript->rowTop("event:e3");
    ASSERT_GT(earlier, 0);
    bar->setValue(earlier);
    live.model->window().setCreatedTask(test::task("newer", "Plan the launch"));
    EXPECT_TRUE(waitUntil([&] { return transcript->viewport()->height() < transcript->height(); }));
    EXPECT_EQ(bar->value(), earlier);
    for (const TaskCreatedToast *shown : window->findChildren<TaskCreatedToast *>()) {
        if (shown->isVisible()) {
            EXPECT_EQ(covered(transcript, placeOf(shown)), std::vector<std::string>{}) << "“Latest” above it too";
        }
    }
    EXPECT_TRUE(transcript->latestButton()->isVisible());
    live.model->window().setCreatedTask(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return transcript->viewport()->height() == transcript->height(); }));
    EXPECT_EQ(bar->value(), earlier);
}

INSTANTIATE_TEST_SUITE_P(Requests, ToastOverRequest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Question" : "Approval"; });
