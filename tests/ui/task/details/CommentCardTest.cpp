// A revision request's card against a model whose service is the test: what
// it shows for each state of the request, and that a newer copy changes the
// card in place.
#include "ui/task/details/CommentCard.h"

#include "tests/ui/window/WindowTestSupport.h"
#include "ui/task/details/SavedScreenshot.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using quillmere::task::CommentCard;
using quillmere::task::SavedScreenshot;
using quillmere::theme::paletteOf;

using namespace quillmere;
using namespace quillmere::test;

namespace {

WorkComment request(std::string delivery)
{
    WorkComment comment;
    comment.id = "c1";
    comment.source = "user";
    comment.text = "Keep the old layout";
    comment.createdAt = "2026-12-14T05:44:11.123Z";
    comment.delivery = std::move(delivery);
    comment.images = {CommentImage{.id = "i1", .name = "before.png", .mimeType = "image/png"}};
    return comment;
}

WorkComment actedOn(std::string delivery)
{
    WorkComment comment = request(std::move(delivery));
    comment.actedOnAt = "2026-12-14T06:00:00Z";
    comment.activityID = "a1";
    return comment;
}

bool shows(QWidget &card, const QString &text)
{
    for (QLabel *label : card.findChildren<QLabel *>())
        if (label->isVisible() && label->text() == text)
            return true;
    return false;
}

} // namespace

TEST(CommentCard, ShowsHowFarTheRequestGotAndChangesInPlace)
{
    FakeWorkspace live(test::workspace({test::task("t1", "Fix the build")}));
    QWidget window;
    window.resize(360, 300);
    auto *card = new CommentCard(*live.model, request("pending"), &window);
    window.show();
    QApplication::processEvents();
    auto *activity = card->findChild<QPushButton *>(QStringLiteral("commentActivity-c1"));
    QPushButton *retry = nullptr;
    for (QPushButton *button : card->findChildren<QPushButton *>())
        if (button->text() == "Retry delivery")
            retry = button;
    ASSERT_TRUE(activity && retry);
    auto *thumbnail = card->findChild<SavedScreenshot *>();
    ASSERT_TRUE(thumbnail);

    const struct
    {
        const char *why;
        WorkComment comment;
        const char *label; // the delivery line, if any
        bool link, retries;
    } cases[] = {
        {"pending", request("pending"), "Pending", false, false},
        {"needs review", request("needs-review"), "Needs Review", false, true},
        {"kept locally", request("local"), nullptr, false, false},
        {"acted on", actedOn("delivered"), nullptr, true, false},
        {"acted on and to review", actedOn("needs-review"), nullptr, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        card->setComment(c.comment);
        QApplication::processEvents();
        for (const char *label : {"Pending", "Needs Review"})
            EXPECT_EQ(shows(*card, QString::fromLatin1(label)), c.label && QLatin1String(label) == c.label);
        EXPECT_EQ(activity->isVisible(), c.link);
        EXPECT_EQ(retry->isVisible(), c.retries);
        EXPECT_EQ(card->findChild<SavedScreenshot *>(), thumbnail) << "the same screenshot, not a new one";
    }
    EXPECT_EQ(activity->text(), "Acted on · View activity");
    EXPECT_FALSE(activity->icon().isNull()) << "with its check mark";
    EXPECT_EQ(activity->palette().color(QPalette::ButtonText), paletteOf(card).actionAccent());
    EXPECT_EQ(live.fake->count("read_comment_image"), 1u);
}
