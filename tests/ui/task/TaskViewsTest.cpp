#include "platform/ondevice/ScriptedOnDeviceModel.h"
#include "tests/support/AppStyle.h"
#include "tests/ui/task/TaskTestSupport.h"
#include "ui/task/MarkdownDocument.h"
#include "ui/task/MarkdownPlanPreview.h"
#include "ui/task/PlanDocumentView.h"
#include "ui/task/PlanViewTabs.h"
#include "ui/task/TaskActivityView.h"
#include "ui/task/TaskHistoryView.h"
#include "ui/theme/core/DateText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextBlock>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using quillmere::task::EarlierTaskActivityView;
using quillmere::task::LineLook;
using quillmere::task::MarkdownPlanPreview;
using quillmere::task::PlanDocumentView;
using quillmere::task::TaskActivityView;
using quillmere::task::TaskHistoryView;
using quillmere::task::lineLook;
namespace DateText = quillmere::theme::DateText;
using quillmere::theme::Palette;
using quillmere::theme::applyPalette;

using namespace quillmere::task;
using namespace quillmere;

namespace {

template <class W = QWidget> W *find(QWidget &root, const QString &identifier)
{
    return root.findChild<W *>(identifier);
}

bool showsText(QWidget &root, const QString &text)
{
    for (QLabel *label : root.findChildren<QLabel *>())
        if (label->isVisibleTo(&root) && label->text() == text)
            return true;
    return false;
}

pairwell::TaskRevision revision(std::int64_t version)
{
    return pairwell::TaskRevision{
        .id = "r" + std::to_string(version),
        .version = version,
        .savedAt = "2026-12-14T05:44:11.123Z",
        .action = "update_task",
        .origin = "Computer",
        .changedFields = {"status", "title"},
        .state = {.title = "Ship the plan editor",
                  .notes = "Keep the editor plain.",
                  .definitionOfDone = "",
                  .planMarkdown = "## Steps\n- [x] Parse\n- [ ] Render",
                  .issueType = pairwell::IssueType::bug,
                  .projectID = "p1",
                  .projectName = "Garden",
                  .taskKey = "qm-12",
                  .status = pairwell::PhoneTaskStatus::working,
                  .priority = pairwell::PhoneTaskPriority::high,
                  .dueDate = std::nullopt,
                  .position = 1,
                  .archived = true,
                  .trashed = true}};
}

pairwell::TaskActivityEntry entry(std::string id, std::int64_t sequence, std::string kind, std::string detail)
{
    return pairwell::TaskActivityEntry{.id = std::move(id),
                                       .sequence = sequence,
                                       .createdAt = "2026-12-14T05:44:11Z",
                                       .actor = "claude-code",
                                       .kind = std::move(kind),
                                       .summary = "Answered the revision request",
                                       .detail = std::move(detail),
                                       .images = {}};
}

class Failure : public pairwell::Error
{
public:
    std::string description() const override { return "The task changed."; }
};

// A load the test answers: it waits until `release` (or fails).
struct HeldCalls : QObject
{
    std::vector<std::optional<std::int64_t>> cursors;
    bool holding = false;
    bool fails = false;
    bool released = false;

    auto loader()
    {
        return [this](std::optional<std::int64_t> cursor) -> QCoro::Task<void> {
            cursors.push_back(cursor);
            released = false;
            while (holding && !released)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            if (fails)
                throw Failure();
            co_return;
        };
    }
};

} // namespace

TEST(TaskHistoryPane, LoadsFirstPageOnlyWithoutOneAndPagesByCursor)
{
    HeldCalls calls;
    auto restore = [](pairwell::TaskRevision) -> QCoro::Task<std::string> { co_return "Revision restored."; };
    TaskHistoryView empty(std::nullopt, false, calls.loader(), restore);
    empty.show();
    tasktest::settle();
    EXPECT_EQ(calls.cursors, (std::vector<std::optional<std::int64_t>>{std::nullopt}));
    EXPECT_TRUE(showsText(empty, "Loading history…"));
    const auto *busy = empty.findChild<QProgressBar *>();
    ASSERT_TRUE(busy && busy->isVisible());
    EXPECT_EQ(busy->maximum(), 0) << "a busy bar, not a measured one";
    EXPECT_EQ(busy->accessibleName(), "Loading history…");

    const pairwell::TaskHistoryPage page{.taskID = "t1", .revision = 4, .entries = {revision(3)}, .nextBefore = 3};
    HeldCalls paged;
    paged.holding = true;
    TaskHistoryView view(page, false, paged.loader(), restore);
    view.show();
    tasktest::settle();
    EXPECT_TRUE(paged.cursors.empty());
    auto *older = find<QAbstractButton>(view, "historyLoadOlder");
    ASSERT_TRUE(older);
    ASSERT_TRUE(find<QAbstractButton>(view, "historyRevision3"));
    QMetaObject::invokeMethod(older, "click", Qt::QueuedConnection);
    ASSERT_TRUE(tasktest::waitUntil([&] { return paged.cursors.size() == 1; }));
    EXPECT_EQ(paged.cursors.front(), 3);
    EXPECT_TRUE(view.busy());
    EXPECT_FALSE(find<QWidget>(view, "historyClose")->isEnabled()) << "busy disables Close too";
    paged.released = true;
    ASSERT_TRUE(tasktest::waitUntil([&] { return !view.busy(); }));
    EXPECT_TRUE(find<QWidget>(view, "historyClose")->isEnabled());

    TaskHistoryView waiting(page, true, paged.loader(), restore);
    EXPECT_FALSE(find<QWidget>(waiting, "historyLoadOlder")->isEnabled());
    EXPECT_TRUE(showsText(waiting, "Waiting for your computer to load older revisions…"));
}

TEST(TaskHistoryPane, RestoresAfterConfirmingAndKeepsTheDetailOnFailure)
{
    bool fail = true;
    auto restore = [&fail](pairwell::TaskRevision) -> QCoro::Task<std::string> {
        if (fail)
            throw Failure();
        co_return "Revision restored. Newer versions remain in history.";
    };
    HeldCalls calls;
    const pairwell::TaskHistoryPage page{.taskID = "t1", .revision = 4, .entries = {revision(3)}, .nextBefore = {}};
    TaskHistoryView view(page, false, calls.loader(), restore);
    view.show();
    find<QAbstractButton>(view, "historyRevision3")->click();
    tasktest::settle();
    EXPECT_TRUE(showsText(view, "QM-12")) << "task keys show in upper case";
    EXPECT_TRUE(showsText(view, "No due date"));
    EXPECT_TRUE(showsText(view, "Archived at this revision"));
    EXPECT_TRUE(showsText(view, "In Trash at this revision"));
    EXPECT_FALSE(showsText(view, "Definition of done")) << "an empty document shows nothing";
    find<QAbstractButton>(view, "historyRestore")->click();
    tasktest::settle();
    find<QAbstractButton>(view, "historyConfirmRestore")->click();
    ASSERT_TRUE(tasktest::waitUntil([&] { return showsText(view, "The task changed."); }));
    EXPECT_TRUE(find<QWidget>(view, "historyConfirmRestore")) << "the confirmation stays after a failure";
    fail = false;
    find<QAbstractButton>(view, "historyConfirmRestore")->click();
    ASSERT_TRUE(tasktest::waitUntil([&] { return !view.selected(); }));
    tasktest::settle();
    EXPECT_TRUE(showsText(view, "Revision restored. Newer versions remain in history."));
    EXPECT_FALSE(showsText(view, "The task changed."));
}

TEST(TaskActivityPane, OpensTheNewestAgentAnswerOfARevisionRequest)
{
    HeldCalls calls;
    calls.holding = true;
    const pairwell::TaskActivityPage page{
        .taskID = "t1",
        .revision = 2,
        .entries = {entry("c", 9, "change", "src/a.cpp"), entry("a1", 8, "agent", "Done."), entry("a2", 7, "agent", "Old.")},
        .nextBefore = 7,
        .commentID = "comment-1"};
    TaskActivityView focused(page, false, std::string("comment-1"), calls.loader(), {});
    focused.show();
    tasktest::settle();
    EXPECT_EQ(calls.cursors, (std::vector<std::optional<std::int64_t>>{std::nullopt})) << "the newest page at appearance";
    EXPECT_EQ(focused.expanded(), (std::set<std::string>{"a1"}));
    EXPECT_TRUE(showsText(focused, "Changes"));
    EXPECT_FALSE(find<QWidget>(focused, "activityDetails-c"));
    EXPECT_FALSE(find<QWidget>(focused, "activityLoadOlder")->isEnabled()) << "disabled while a load runs";
    calls.released = true;
    ASSERT_TRUE(tasktest::waitUntil([&] { return !focused.loading(); }));
    auto *older = find<QAbstractButton>(focused, "activityLoadOlder");
    ASSERT_TRUE(older && older->isEnabled());
    QMetaObject::invokeMethod(older, "click", Qt::QueuedConnection);
    ASSERT_TRUE(tasktest::waitUntil([&] { return calls.cursors.size() == 2; }));
    EXPECT_EQ(calls.cursors.back(), 7);
    calls.released = true;
    ASSERT_TRUE(tasktest::waitUntil([&] { return !focused.loading(); }));

    HeldCalls plain;
    pairwell::TaskActivityPage whole = page;
    whole.commentID.reset();
    TaskActivityView all(whole, false, std::nullopt, plain.loader(), {});
    all.show();
    tasktest::settle();
    EXPECT_TRUE(all.expanded().empty());
    EXPECT_TRUE(find<QWidget>(all, "activityDetails-c"));
    EXPECT_TRUE(showsText(all, "Activity"));
}

TEST(MarkdownPreview, LinksOnlyWhereEnabledAndOnlyToTheWeb)
{
    MarkdownPlanPreview active(QStringLiteral("See [docs](https://example.com) now"), true);
    MarkdownPlanPreview inert(QStringLiteral("See [docs](https://example.com) now"), false);
    const auto anchors = [](MarkdownPlanPreview &preview) {
        int count = 0;
        for (QTextBlock block = preview.document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                count += it.fragment().charFormat().isAnchor() ? 1 : 0;
        return count;
    };
    EXPECT_EQ(active.document()->toPlainText(), "See docs now");
    EXPECT_EQ(anchors(active), 1);
    EXPECT_EQ(inert.document()->toPlainText(), "See docs now");
    EXPECT_EQ(anchors(inert), 0);
    for (const auto &[url, opens] : std::initializer_list<std::pair<const char *, bool>>{
             {"https://example.com", true}, {"HTTP://x.org", true}, {"mailto:me@x.org", true},
             {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"x-scheme:run", false}})
        EXPECT_EQ(MarkdownPlanPreview::opensAddress(QUrl(QString::fromLatin1(url))), opens) << url;

    const struct
    {
        const char *line;
        LineLook::Kind kind;
        const char *rest;
    } looks[] = {{"### Steps", LineLook::heading3, "Steps"}, {"#### Steps", LineLook::plain, "#### Steps"},
                 {"#Steps", LineLook::plain, "#Steps"},      {"- [ ] Write tests", LineLook::checkBox, "Write tests"},
                 {"- [X] Done", LineLook::checkBox, "Done"}, {"- [ ]", LineLook::bullet, "[ ]"},
                 {"* item", LineLook::bullet, "item"},       {"+ item", LineLook::plain, "+ item"},
                 {"  - indented", LineLook::plain, "  - indented"}};
    for (const auto &c : looks) {
        EXPECT_EQ(lineLook(c.line).kind, c.kind) << c.line;
        EXPECT_EQ(lineLook(c.line).rest, c.rest) << c.line;
    }
    EXPECT_TRUE(lineLook("- [x] a").checked);
    EXPECT_FALSE(lineLook("- [ ] a").checked);
}

TEST(PlanEditorView, WiresTheModelToItsControls)
{
    ondevice::ScriptedOnDeviceModel model;
    std::vector<std::optional<std::string>> persisted;
    auto timer = std::make_unique<task::ManualDraftTimer>();
    auto *manual = timer.get();
    auto view = std::make_unique<PlanDocumentView>(
        task::PlanEditorInputs{.markdown = "", .draft = std::nullopt, .proposal = std::nullopt, .reference = "qm-1", .context = ""},
        [](std::string) -> QCoro::Task<void> { co_return; },
        [&](std::optional<std::string> draft) { persisted.push_back(std::move(draft)); }, model, std::move(timer));
    view->resize(980, 640);
    view->show();
    tasktest::settle();
    EXPECT_TRUE(showsText(*view, "No plan yet"));
    EXPECT_FALSE(find<QWidget>(*view, "planSave")->isEnabled());
    EXPECT_FALSE(find<QWidget>(*view, "Export Markdown")->isEnabled());
    find<QAbstractButton>(*view, "Start writing")->click();
    EXPECT_EQ(view->model().mode(), task::PlanEditorModel::markdown);
    auto *source = find<QPlainTextEdit>(*view, "planMarkdownEditor");
    ASSERT_TRUE(source && source->isVisible());
    source->setFocus();
    QTest::keyClicks(source, "# Plan");
    EXPECT_EQ(view->model().draft(), "# Plan");
    EXPECT_TRUE(find<QWidget>(*view, "planSave")->isEnabled());
    EXPECT_EQ(find<QAbstractButton>(*view, "planCancel")->text(), "Cancel");
    EXPECT_EQ(view->inputFrames().count("source"), 1u);
    manual->fire();
    EXPECT_EQ(persisted, (std::vector<std::optional<std::string>>{"# Plan"}));
    QTest::keyClicks(source, "!");
    view.reset(); // torn down without a save: rescued once
    EXPECT_EQ(persisted, (std::vector<std::optional<std::string>>{"# Plan", "# Plan!"}));
}

// Revision and activity times read as every date on the desktop does: in
// the locale's own words and order.
TEST(TaskViewDates, FollowTheDesktopsLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto idle = [](std::optional<std::int64_t>) -> QCoro::Task<void> { co_return; };
    auto restore = [](pairwell::TaskRevision) -> QCoro::Task<std::string> { co_return ""; };
    TaskHistoryView history(
        pairwell::TaskHistoryPage{.taskID = "t", .revision = 5, .entries = {revision(5)}, .nextBefore = {}}, false,
        idle, restore);
    TaskActivityView activity(
        pairwell::TaskActivityPage{
            .taskID = "t", .revision = 2, .entries = {entry("a", 8, "agent", "")}, .nextBefore = {}, .commentID = {}},
        false, std::nullopt, idle, {});
    EarlierTaskActivityView earlier({pairwell::PhoneComment{.id = "c1",
                                                            .text = "Keep the old layout",
                                                            .createdAt = "2026-12-14T05:44:11Z",
                                                            .delivery = std::nullopt,
                                                            .pickedUpAt = std::nullopt,
                                                            .source = std::string("user"),
                                                            .actedOnAt = std::nullopt,
                                                            .activityID = std::nullopt,
                                                            .activityState = std::nullopt}});
    const QString shown = DateText::dateAndTime(QDateTime(QDate(2026, 12, 14), QTime(5, 44, 11), Qt::UTC));
    ASSERT_TRUE(shown.contains(QStringLiteral("Dez."))) << shown.toStdString();
    for (QWidget *view : {static_cast<QWidget *>(&history), static_cast<QWidget *>(&activity),
                          static_cast<QWidget *>(&earlier)}) {
        view->show();
        tasktest::settle();
        bool found = false;
        for (QLabel *label : view->findChildren<QLabel *>()) {
            found = found || (label->isVisibleTo(view) && label->text().contains(shown));
            EXPECT_FALSE(label->text().contains(QStringLiteral(" at "))) << label->text().toStdString();
        }
        EXPECT_TRUE(found) << view->metaObject()->className();
    }
    QLocale::setDefault(before);
}

TEST(TaskViewPictures, HistoryActivityAndPlanInEachTheme)
{
    quillmere::test::useAppStyle();
    const QString folder = qEnvironmentVariable("QUILLMERE_SCREENSHOTS");
    const auto shoot = [&](QWidget &view, const QString &name, const Palette &palette) {
        applyPalette(&view, palette);
        view.resize(560, 760);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        SCOPED_TRACE(name.toStdString());
        const QImage picture = view.grab().toImage();
        EXPECT_EQ(picture.pixelColor(1, 1).rgb(), palette.canvas().rgb()) << "the view stands on the theme's canvas";
        // Every control keeps its whole width inside the view.
        for (QAbstractButton *button : view.findChildren<QAbstractButton *>()) {
            if (!button->isVisibleTo(&view))
                continue;
            const QRect at(button->mapTo(&view, QPoint(0, 0)), button->size());
            EXPECT_GE(at.left(), 0) << button->text().toStdString();
            EXPECT_LE(at.right(), view.width() - 1) << button->text().toStdString();
            EXPECT_GE(button->width(), button->minimumSizeHint().width()) << button->text().toStdString();
        }
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            EXPECT_TRUE(view.grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
        }
        view.hide();
    };
    auto idle = [](std::optional<std::int64_t>) -> QCoro::Task<void> { co_return; };
    auto restore = [](pairwell::TaskRevision) -> QCoro::Task<std::string> { co_return ""; };
    const struct
    {
        pairwell::QuillmereTheme theme;
        const char *name;
    } themes[] = {{pairwell::QuillmereTheme::light, "light"},
                  {pairwell::QuillmereTheme::paper, "paper"},
                  {pairwell::QuillmereTheme::graphite, "graphite"}};
    for (const auto &t : themes) {
        const Palette palette{.theme = t.theme};
        pairwell::TaskRevision second = revision(4);
        second.action = "create_task";
        TaskHistoryView list(pairwell::TaskHistoryPage{.taskID = "t", .revision = 5, .entries = {revision(5), second},
                                                       .nextBefore = 3},
                             false, idle, restore);
        shoot(list, QStringLiteral("history-%1").arg(t.name), palette);
        TaskHistoryView detail(pairwell::TaskHistoryPage{.taskID = "t", .revision = 5, .entries = {revision(5)}, .nextBefore = {}},
                               false, idle, restore);
        find<QAbstractButton>(detail, "historyRevision5")->click();
        shoot(detail, QStringLiteral("history-revision-%1").arg(t.name), palette);
        pairwell::TaskActivityEntry withImage = entry("img", 6, "comment", "");
        withImage.images = {{.id = "i1", .name = "screenshot.png", .mimeType = "image/png"}};
        TaskActivityView activity(
            pairwell::TaskActivityPage{.taskID = "t",
                                       .revision = 2,
                                       .entries = {entry("a", 8, "agent", "Added the retry test; 42 tests pass."),
                                                   entry("c", 7, "change", "ui/task/PlanDocumentView.cpp"), withImage},
                                       .nextBefore = 6,
                                       .commentID = "k"},
            false, std::string("k"), idle, {});
        shoot(activity, QStringLiteral("activity-%1").arg(t.name), palette);
        ondevice::ScriptedOnDeviceModel model;
        PlanDocumentView plan(
            task::PlanEditorInputs{
                .markdown = "# Ship the editor\n\n## Steps\n\n- [x] Parse blocks\n- [ ] Render **tables** and `code`\n"
                            "- Read [the guide](https://example.com)\n\n| Step | State |\n|:---|---:|\n| Parse | done |\n"
                            "| Render | 80% |\n\n```chart\n{\"title\":\"Tests\",\"unit\":\"runs\",\"values\":"
                            "[{\"label\":\"Mon\",\"value\":3},{\"label\":\"Tue\",\"value\":5},{\"label\":\"Wed\",\"value\":-1}]}\n```\n"
                            "\n```\nlet plan = parse(text)\n```",
                .draft = std::nullopt,
                .proposal = std::nullopt,
                .reference = "qm-12",
                .context = ""},
            [](std::string) -> QCoro::Task<void> { co_return; }, {}, model);
        shoot(plan, QStringLiteral("plan-%1").arg(t.name), palette);
    }
}
