// The review invitation in the real main window, on a clock the test moves:
// while the user types or clicks it stays away; once the window has been
// left alone for 11 seconds it opens with the keyboard on "Done".
#include "model/QuillmereReviewMilestone.h"
#include "tests/support/ManualClock.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/sheets/ReviewInvitation.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using quillmere::conversation::ComposerTextField;
using quillmere::conversation::TaskConversationWorkspace;
using quillmere::sheets::ReviewInvitation;
using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

class ReviewInvitationWindow : public MainWindowFixture<std::unique_ptr<FakeWorkspace>>
{
protected:
    void SetUp() override
    {
        // The main profile, its welcome done: nothing but the invitation is
        // left to offer.
        WorkspaceSetup setup;
        setup.defaults =
            std::make_unique<QSettings>(settings.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        setup.defaults->setValue(QStringLiteral("Quillmere.welcomeCompleted"), true);
        setup.sleep = clock.sleeper();
        live = std::make_unique<FakeWorkspace>(workspace({test::task("t1", "Write the release notes")}),
                                               std::move(setup), true);
        ASSERT_TRUE(openWindow());
        ASSERT_TRUE(waitUntil([&] { return live->model->window().isWorkspaceWindowActive(); }));
        live->model->select(live->model->store().workspace()->tasks.front());
        QApplication::processEvents();
        live->answerThreadReads();
        ASSERT_TRUE(waitUntil([&] { return field() && field()->isEnabled(); }));
    }
    void TearDown() override
    {
        window.reset();
        // The waits still asleep end, unheard, before their model goes.
        clock.fire();
        live.reset();
    }

    ComposerTextField *field() const
    {
        auto *screen = window->findChild<TaskConversationWorkspace *>();
        return screen && screen->thread() ? screen->thread()->composer()->textField() : nullptr;
    }
    ReviewInvitation *invitation() const { return window->findChild<ReviewInvitation *>(); }
    bool invited() const
    {
        const auto &sheet = live->model->window().sheet();
        return sheet && sheet->is(WorkspaceSheet::Plain::review);
    }
    void pass(milliseconds time)
    {
        QApplication::processEvents();
        clock.advance(time);
        QApplication::processEvents();
    }

    QTemporaryDir settings;
    ManualClock clock{seconds(1)};
};

} // namespace

TEST_F(ReviewInvitationWindow, TypingKeepsTheInvitationAwayAndItOpensOnDone)
{
    for (int i = 0; i < 3; ++i)
        live->model->reviewMilestone().recordActivity();
    ASSERT_TRUE(live->model->reviewMilestone().isDue());
    field()->setFocus();

    // A sentence typed and a click made across far more than 11 seconds,
    // never 11 of them without a key or a click.
    const struct
    {
        const char *what;
        std::function<void(ComposerTextField *)> act;
    } steps[] = {
        {"typing", [](ComposerTextField *f) { QTest::keyClicks(f, QStringLiteral("The cache ")); }},
        {"a space", [](ComposerTextField *f) { QTest::keyClick(f, Qt::Key_Space); }},
        {"a click", [](ComposerTextField *f) { QTest::mouseClick(f->viewport(), Qt::LeftButton); }},
        {"more typing", [](ComposerTextField *f) { QTest::keyClicks(f, QStringLiteral("goes stale")); }},
    };
    pass(seconds(6));
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.act(field());
        pass(seconds(6));
        EXPECT_FALSE(invited());
    }
    EXPECT_EQ(field()->toPlainText(), QStringLiteral("The cache  goes stale"));

    // Left alone for 11 seconds, the window invites; the keys that follow
    // reach "Done", not an offer that opens a payment page.
    pass(milliseconds(4990));
    EXPECT_FALSE(invited()) << "11 seconds after the last key, not before";
    pass(milliseconds(10));
    ASSERT_TRUE(invited());
    ASSERT_TRUE(waitUntil([&] { return invitation() && invitation()->isVisible(); }));
    auto *focus = qobject_cast<QPushButton *>(QApplication::focusWidget());
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->text(), QStringLiteral("Done"));
    QTest::keyClick(focus, Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_FALSE(invited()) << "Space pressed Done";
    EXPECT_TRUE(live->model->reviewMilestone().requested());
    EXPECT_EQ(field()->toPlainText(), QStringLiteral("The cache  goes stale"));
}
