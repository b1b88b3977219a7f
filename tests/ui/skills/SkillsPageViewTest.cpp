// The Skills page and its install sheet as widgets, over the model's fake
// service: what shows while loading and after a failure, the sections under
// the filters, the rows' states, the maker's installs and the install sheet.
#include "tests/model/ModelHarness.h"
#include "tests/support/AppStyle.h"
#include "tests/support/Screenshot.h"
#include "ui/sheets/SheetOverlay.h"
#include "ui/skills/InstallCommunitySkillSheet.h"
#include "ui/skills/ProductivitySkillsView.h"
#include "ui/skills/SkillsWidgets.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/FilterPill.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace quillmere::skills {
namespace {

using namespace test;
using sheets::SheetOverlay;

// Delivers what is posted, deferred deletions included, without waiting.
void drainEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

json::Value skillJson(const std::string &id, const std::string &category, const std::string &title,
                      const std::string &source = "https://example.com/skill")
{
    return {{"id", id},
            {"category", category},
            {"title", title},
            {"maker", "Studio"},
            {"repository", "studio/" + id},
            {"description", title + " for your agent."},
            {"source", source}};
}

json::Value communityJson()
{
    return {{"categories", json::Value::array({{{"id", "design"}, {"title", "Design"}},
                                               {{"id", "video"}, {"title", "Video and motion"}}})},
            {"skills", json::Value::array({skillJson("figma", "design", "Figma"),
                                           skillJson("fonts", "design", "Fonts", "file:///etc/passwd"),
                                           skillJson("remote", "design", "Remote", "ssh://host/x"),
                                           skillJson("clips", "video", "Clips")})}};
}

json::Value catalogJson()
{
    return {{"skills", json::Value::array({{{"id", "plan"}, {"title", "Plan"}, {"description", "Plans work."}},
                                           {{"id", "review"}, {"title", "Review"}, {"description", "Reviews."}}})}};
}

json::Value foundJson()
{
    return {{"checked", json::Value::array()},
            {"skills", json::Value::array({{{"id", "fonts"},
                                            {"installed", true},
                                            {"via", "plugin"},
                                            {"location", "~/.claude/plugins/fonts"}},
                                           {{"id", "clips"}, {"installed", true}},
                                           {{"id", "figma"}, {"installed", false}}})}};
}

json::Value statusJson(bool reviewPresent)
{
    return {{"pathLabel", "~/.claude/skills"},
            {"present", json::Value::array({{{"id", "plan"}, {"present", true}},
                                            {{"id", "review"}, {"present", reviewPresent}}})}};
}

json::Value planJson(const std::string &scope)
{
    return {{"title", "Figma"},
            {"command", "npx figma-skill install --" + scope},
            {"source", "https://example.com/skill"},
            {"notes", "Install the Figma skill for " + scope + "."}};
}

class SkillsPageView : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { useAppStyle(); }
    void SetUp() override
    {
        h.snapshot.boards = {board("A", "Website"), board("B", "Mobile app")};
        h.snapshot.selectedBoard = "B";
        h.start();
        h.runRefresh();
        window.resize(1200, 1400);
        new QVBoxLayout(&window);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override
    {
        delete page;
        drainEvents();
    }
    void answerLoads()
    {
        h.handlers["list_community_skills"] = [](const json::Value &) { return data(communityJson()); };
        h.handlers["list_productivity_skills"] = [](const json::Value &) { return data(catalogJson()); };
        h.handlers["community_skill_status"] = [](const json::Value &) { return data(foundJson()); };
        h.handlers["productivity_skill_status"] = [this](const json::Value &) { return data(statusJson(reviewPresent)); };
    }
    void open()
    {
        page = new ProductivitySkillsView(h.model(), &overlay, &window);
        window.layout()->addWidget(page);
        page->show();
    }
    void openLoaded()
    {
        answerLoads();
        open();
        ASSERT_TRUE(waitUntil([&] { return page->state().status().has_value(); }));
        drainEvents();
    }
    template <class T = QWidget> T *find(const QString &name) const
    {
        for (T *w : window.findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    bool shown(const QString &name) const { return find(name) != nullptr; }
    QString labelText(const QString &name) const
    {
        QWidget *w = find(name);
        auto *label = w ? w->findChild<QLabel *>(QStringLiteral("text")) : nullptr;
        return label ? label->text() : QString();
    }
    InstallCommunitySkillSheet *sheet() const { return qobject_cast<InstallCommunitySkillSheet *>(overlay.top()); }

    ModelHarness h;
    bool reviewPresent = false;
    QWidget window;
    SheetOverlay overlay{&window};
    QPointer<ProductivitySkillsView> page;
};

TEST_F(SkillsPageView, LoadingGivesWayToTheErrorLineAndNoGroups)
{
    open();
    EXPECT_TRUE(shown(QStringLiteral("skillsLoading")));
    EXPECT_FALSE(shown(QStringLiteral("skillsError")));
    h.reply("list_community_skills", failure("SERVICE_CLOSED", "The local workspace service disconnected."));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("skillsError")); }));
    drainEvents();
    EXPECT_EQ(find<QLabel>(QStringLiteral("skillsError"))->text(), "The local workspace service disconnected.");
    EXPECT_FALSE(shown(QStringLiteral("skillsLoading")));
    EXPECT_FALSE(shown(QStringLiteral("category:design")));
    EXPECT_FALSE(shown(QStringLiteral("makerSection")));
}

TEST_F(SkillsPageView, TheFiltersAndTheSearchChooseTheSections)
{
    openLoaded();
    const struct
    {
        const char *pill;
        const char *query;
        bool design, video, maker;
    } cases[] = {
        {"All", "", true, true, true},
        {"Installed", "", true, true, true},
        {"Design", "", true, false, false},
        {"Video and motion", "", false, true, false},
        {"Zembrosia", "", false, false, true},
        {"All", "CLIPS", false, true, false}, // capitals find the title; nothing of the maker's matches
        {"All", "reviews", false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pill) + " / " + c.query);
        for (auto *pill : page->findChildren<theme::FilterPill *>())
            if (pill->text() == QString::fromUtf8(c.pill))
                QTest::mouseClick(pill, Qt::LeftButton);
        find<QLineEdit>(QStringLiteral("skillsSearch"))->setText(QString::fromUtf8(c.query));
        drainEvents();
        EXPECT_EQ(shown(QStringLiteral("category:design")), c.design);
        EXPECT_EQ(shown(QStringLiteral("category:video")), c.video);
        EXPECT_EQ(shown(QStringLiteral("makerSection")), c.maker);
    }
    // Installed keeps only the installed rows.
    for (auto *pill : page->findChildren<theme::FilterPill *>())
        if (pill->text() == QStringLiteral("Installed"))
            QTest::mouseClick(pill, Qt::LeftButton);
    find<QLineEdit>(QStringLiteral("skillsSearch"))->clear();
    drainEvents();
    EXPECT_FALSE(shown(QStringLiteral("community:figma")));
    EXPECT_TRUE(shown(QStringLiteral("community:fonts")));
    EXPECT_TRUE(shown(QStringLiteral("maker:plan")));
    EXPECT_FALSE(shown(QStringLiteral("maker:review")));
}

TEST_F(SkillsPageView, CommunityRowsShowTheirStateAndLinkOnlyToWebAddresses)
{
    WorkItem running = test::task("t1", "A", WorkStatus::working);
    running.title = "Install Clips skill";
    h.snapshot.tasks = {running};
    h.event({{"event", "changed"}});
    h.runRefresh();
    openLoaded();

    EXPECT_EQ(labelText(QStringLiteral("installed:fonts")), "Via plugin");
    EXPECT_EQ(find(QStringLiteral("installed:fonts"))->toolTip(), "Found in ~/.claude/plugins/fonts");
    // A running install wins over the installed status.
    EXPECT_TRUE(shown(QStringLiteral("watch:clips")));
    EXPECT_FALSE(shown(QStringLiteral("installed:clips")));
    EXPECT_TRUE(find<SkillRowFrame>(QStringLiteral("community:clips"))->border().has_value());
    auto *install = find<QPushButton>(QStringLiteral("install:figma"));
    ASSERT_TRUE(install);
    EXPECT_TRUE(install->isEnabled());
    EXPECT_EQ(install->toolTip(), "Have Claude Code install it from studio/figma");
    EXPECT_EQ(install->accessibleName(), "Install Figma");
    keepScreenshot(&window, QStringLiteral("skills-page.png"));

    const struct
    {
        const char *link;
        bool live;
    } links[] = {{"link:figma", true}, {"link:fonts", false}, {"link:remote", false}};
    for (const auto &l : links) {
        SCOPED_TRACE(l.link);
        auto *link = find<RepositoryLink>(QString::fromLatin1(l.link));
        ASSERT_TRUE(link);
        EXPECT_EQ(link->url().has_value(), l.live);
        // Opening is the desktop's: count the request rather than open a browser.
        QObject::disconnect(link, &RepositoryLink::activated, nullptr, nullptr);
        int opened = 0;
        QObject::connect(link, &RepositoryLink::activated, [&] { ++opened; });
        QTest::mouseClick(link, Qt::LeftButton);
        EXPECT_EQ(opened, l.live ? 1 : 0);
    }

    // Without a ready agent connection the button waits, and says why.
    h.snapshot.agentConnectionReady = false;
    h.event({{"event", "changed"}});
    h.runRefresh();
    drainEvents();
    install = find<QPushButton>(QStringLiteral("install:figma"));
    EXPECT_FALSE(install->isEnabled());
    EXPECT_EQ(install->toolTip(), "Connect an agent in Settings to install skills");
}

TEST_F(SkillsPageView, AnUnfinishedInstallOpensItsTaskOrTriesAgain)
{
    WorkItem finished = test::task("t1", "B", WorkStatus::done);
    finished.title = "Install Figma skill";
    h.snapshot.tasks = {finished};
    h.event({{"event", "changed"}});
    h.runRefresh();
    openLoaded();
    // Not started from this page: the status alone offers "Install".
    EXPECT_TRUE(shown(QStringLiteral("install:figma")));
    page->state().installStarted("figma");
    h.settle();
    drainEvents();
    QWidget *detail = find(QStringLiteral("community:figma"))->findChild<QWidget *>(QStringLiteral("detail"));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->findChild<QLabel *>(QStringLiteral("text"))->text(),
              "Didn’t finish. Open the task to see what happened.");
    EXPECT_TRUE(find<SkillRowFrame>(QStringLiteral("community:figma"))->border().has_value());
    QTest::mouseClick(find<QPushButton>(QStringLiteral("again:figma")), Qt::LeftButton);
    drainEvents();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->skill().id, "figma");
    QTest::keyClick(sheet(), Qt::Key_Escape);
    h.reply("community_skill_plan", data(planJson("global")));
    h.settle();
    drainEvents();

    QTest::mouseClick(find<QPushButton>(QStringLiteral("open:figma")), Qt::LeftButton);
    h.settle();
    EXPECT_EQ(h.window().page(), WorkspacePage::board("B"));
    EXPECT_EQ(h.window().selection(), "t1");
}

TEST_F(SkillsPageView, TheMakersBatchInstallHoldsThePageAndLeavesAReceipt)
{
    openLoaded();
    auto *batch = find<QPushButton>(QStringLiteral("makerBatch"));
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->text(), "Add 1 missing");
    EXPECT_TRUE(shown(QStringLiteral("makerInstalled:plan")));
    h.handlers.erase("productivity_skill_status");
    QTest::mouseClick(batch, Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(find<QPushButton>(QStringLiteral("makerBatch"))->text(), "Adding…");
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("makerBatch"))->isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("add:review"))->isEnabled());
    const auto agentChips = [&] {
        auto *picker = qobject_cast<QWidgetAction *>(page->toolbarActions().front());
        return picker->defaultWidget()->findChildren<QPushButton *>();
    };
    ASSERT_EQ(agentChips().size(), 3);
    for (QPushButton *chip : agentChips())
        EXPECT_FALSE(chip->isEnabled()) << chip->text().toStdString();

    h.reply("install_productivity_skills",
            data({{"outcomes", json::Value::array({{{"id", "review"}, {"status", "installed"}},
                                                   {{"id", "gone"}, {"status", "failed"}}})}}));
    h.reply("productivity_skill_status", data(statusJson(true)));
    ASSERT_TRUE(waitUntil([&] { return !page->state().busy(); }));
    drainEvents();
    QStringList lines;
    for (auto *label : find(QStringLiteral("makerReceipt"))->findChildren<QLabel *>())
        lines << label->text();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Review · Added"), QStringLiteral("gone · Could not install")}));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("makerBatch"))->text(), "All added");
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("makerBatch"))->isEnabled());
    for (QPushButton *chip : agentChips())
        EXPECT_TRUE(chip->isEnabled()) << chip->text().toStdString();

    QTest::mouseClick(find<QPushButton>(QStringLiteral("copyMcpPrompt")), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Use Quillmere MCP to list the Zembrosia productivity skills. Read the ones I select with "
              "get_productivity_skill.");
    EXPECT_EQ(find<QPushButton>(QStringLiteral("copyMcpPrompt"))->text(), "Copied");
}

TEST_F(SkillsPageView, TheInstallSheetPlansPerScopeAndHandsTheTaskToThePage)
{
    openLoaded();
    QTest::mouseClick(find<QPushButton>(QStringLiteral("install:figma")), Qt::LeftButton);
    drainEvents();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->width(), 560);
    EXPECT_EQ(sheet()->scope(), "global");
    EXPECT_EQ(sheet()->board(), "B") << "the selected project";
    ASSERT_TRUE(waitUntil([&] { return h.unanswered("community_skill_plan") == 1; }));
    EXPECT_EQ(h.lastRequest("community_skill_plan").at("input"),
              (json::Value{{"id", "figma"}, {"agent", "claude-code"}, {"scope", "global"}}));
    h.reply("community_skill_plan", data(nullptr));
    h.settle();
    auto *installButton = sheet()->findChild<QPushButton *>(QStringLiteral("installWithAgent"));
    auto *copy = sheet()->findChild<QPushButton *>(QStringLiteral("copyPrompt"));
    EXPECT_EQ(sheet()->findChild<QLabel *>(QStringLiteral("installCommand"))->text(), "…");
    EXPECT_FALSE(installButton->isEnabled());
    EXPECT_FALSE(copy->isEnabled());
    QTest::keyClick(sheet(), Qt::Key_Return);
    h.settle();
    EXPECT_EQ(h.requests("install_community_skill").size(), 0U) << "Return does nothing while disabled";

    // Another scope fetches again; another project does not.
    QTest::mouseClick(sheet()->findChild<QPushButton *>(QStringLiteral("scopeProject")), Qt::LeftButton);
    EXPECT_EQ(h.lastRequest("community_skill_plan").at("input").at("scope"), "project");
    h.reply("community_skill_plan", data(planJson("project")));
    h.settle();
    // The project picker is the app's own dropdown, chosen from the keyboard.
    theme::BoardDropdown<std::string> *projects = sheet()->projectPicker();
    ASSERT_EQ(projects->choices().size(), 2u);
    EXPECT_EQ(projects->selection(), "B");
    projects->setFocus();
    QTest::keyClick(projects, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return projects->isOpen(); }));
    QTest::keyClick(projects->popup(), Qt::Key_Up);
    QTest::keyClick(projects->popup(), Qt::Key_Return);
    h.settle();
    EXPECT_EQ(sheet()->board(), "A");
    EXPECT_EQ(h.requests("install_community_skill").size(), 0U) << "Return in the list picks; it does not install";
    // Offscreen, the window is not made active again when the list closes.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(h.requests("community_skill_plan").size(), 2U);
    EXPECT_EQ(sheet()->findChild<QLabel *>(QStringLiteral("installCommand"))->text(), "npx figma-skill install --project");
    keepScreenshot(&window, QStringLiteral("skills-install-sheet.png"));

    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Install the Figma skill for project.");
    EXPECT_EQ(copy->text(), "Copied");

    // A failed send stays on the sheet; a later plan does not clear its error.
    QTest::keyClick(sheet(), Qt::Key_Return);
    EXPECT_EQ(installButton->text(), "Sending…");
    h.reply("install_community_skill", failure("AGENT_NOT_INSTALLED", "Claude Code is not installed."));
    h.settle();
    EXPECT_EQ(sheet()->error(), "Claude Code is not installed.");
    EXPECT_EQ(installButton->text(), "Install with Claude Code");
    QTest::mouseClick(sheet()->findChild<QPushButton *>(QStringLiteral("scopeGlobal")), Qt::LeftButton);
    h.reply("community_skill_plan", data(planJson("global")));
    h.settle();
    EXPECT_EQ(sheet()->error(), "Claude Code is not installed.");

    QTest::keyClick(sheet(), Qt::Key_Return);
    const json::Value input = h.lastRequest("install_community_skill").at("input");
    EXPECT_EQ(input.size(), 5U) << json::write(input);
    EXPECT_EQ(input.at("id"), "figma");
    EXPECT_EQ(input.at("agent"), "claude-code");
    EXPECT_EQ(input.at("scope"), "global");
    EXPECT_EQ(input.at("boardId"), "A");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^mac:[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(QString::fromStdString(input.at("requestKey").get<std::string>()))
                    .hasMatch());
    const std::size_t snapshots = h.requests("snapshot").size();
    const std::size_t statuses = h.requests("community_skill_status").size();
    WorkItem created = test::task("t9", "A", WorkStatus::sent);
    created.title = "Install Figma skill";
    h.reply("install_community_skill", data({{"task", encode(created)}}));
    ASSERT_TRUE(waitUntil([&] { return page->state().started().count("figma") == 1; }));
    h.settle();
    drainEvents();
    EXPECT_GT(h.requests("snapshot").size(), snapshots) << "the snapshot is refreshed first";
    EXPECT_GT(h.requests("community_skill_status").size(), statuses) << "the page checks again";
    EXPECT_FALSE(overlay.isUp()) << "the page closes the sheet";
    EXPECT_FALSE(page->state().installing());
}

TEST_F(SkillsPageView, EscapeClosesTheSheetAndTheRowCanOpenItAgain)
{
    openLoaded();
    QTest::mouseClick(find<QPushButton>(QStringLiteral("install:figma")), Qt::LeftButton);
    drainEvents();
    ASSERT_TRUE(sheet());
    h.reply("community_skill_plan", data(planJson("global")));
    QTest::keyClick(sheet(), Qt::Key_Escape);
    drainEvents();
    EXPECT_FALSE(overlay.isUp());
    EXPECT_FALSE(page->state().installing());
    QTest::mouseClick(find<QPushButton>(QStringLiteral("install:figma")), Qt::LeftButton);
    drainEvents();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->scope(), "global") << "a new sheet each time";
    h.reply("community_skill_plan", data(planJson("global")));
    h.settle();
}

} // namespace
} // namespace quillmere::skills
