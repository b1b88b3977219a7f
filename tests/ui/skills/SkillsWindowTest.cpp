// The Skills page in the application's main window, on the real workspace
// service in a temporary profile and home.
#include "tests/support/LiveWorkspace.h"
#include "tests/support/Screenshot.h"
#include "tests/ui/window/MainWindowFixture.h"
#include "ui/sheets/SheetOverlay.h"
#include "ui/skills/ProductivitySkillsView.h"
#include "ui/theme/Palette.h"
#include "ui/window/SheetHost.h"
#include "ui/window/WorkspaceView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace quillmere::skills {
namespace {

using namespace test;
using window::MainWindow;

// How many pixels that `before` drew away from its background (its
// commonest colour) look different in `after`.
int inkCovered(const QImage &before, const QImage &after)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            ++counts[before.pixel(x, y)];
    const QColor background(
        std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; })->first);
    const auto distance = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const QColor ink = before.pixelColor(x, y);
            changed += distance(ink, background) >= 60 && distance(ink, after.pixelColor(x, y)) >= 60;
        }
    return changed;
}

class SkillsWindow : public MainWindowFixture<LiveWorkspace>
{
protected:
    void SetUp() override { ASSERT_TRUE(openWindow(std::nullopt)); }

    ProductivitySkillsView *showSkills()
    {
        live.model->navigate(WorkspacePage::skills());
        QApplication::processEvents();
        return qobject_cast<ProductivitySkillsView *>(window->view()->currentPage());
    }
    // The agent chips on the toolbar, left to right.
    std::vector<QPushButton *> agentChips() const
    {
        std::vector<QPushButton *> chips;
        for (QPushButton *chip : window->toolbar()->findChildren<QPushButton *>())
            if (chip->objectName().startsWith(QLatin1String("agentSwitch:")) && chip->isVisible())
                chips.push_back(chip);
        std::sort(chips.begin(), chips.end(),
                  [](QWidget *a, QWidget *b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
        return chips;
    }
    QStringList toolbarTexts() const
    {
        QStringList texts;
        for (QPushButton *chip : agentChips())
            texts << chip->text();
        return texts;
    }

};

TEST_F(SkillsWindow, TheAgentPickerJoinsTheToolbarWhileThePageShowsAndThePageStartsAfresh)
{
    ProductivitySkillsView *page = showSkills();
    ASSERT_TRUE(page);
    EXPECT_EQ(toolbarTexts(), (QStringList{QStringLiteral("Claude Code"), QStringLiteral("Codex"),
                                           QStringLiteral("Gemini")}));
    // The picker is titled for the eye and for a screen reader, just before
    // its first button; the buttons are the theme's chips, the chosen one checked.
    const QPointer<QLabel> title = window->toolbar()->findChild<QLabel *>(QStringLiteral("agentPickerTitle"));
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->text(), QStringLiteral("Agent"));
    EXPECT_EQ(title->accessibleName(), QStringLiteral("Agent"));
    EXPECT_LT(title->mapToGlobal(QPoint()).x(), agentChips().front()->mapToGlobal(QPoint()).x());
    EXPECT_TRUE(agentChips().front()->isChecked());
    EXPECT_FALSE(agentChips().front()->isFlat()) << "drawn as a glass chip";
    ASSERT_TRUE(waitUntil([&] { return page->state().status().has_value(); }));

    // The toolbar's Codex chip, pressed from the keyboard, switches the page to Codex's skills.
    QPushButton *codex = agentChips()[1];
    codex->setFocus(Qt::TabFocusReason);
    QTest::keyClick(codex, Qt::Key_Space);
    EXPECT_TRUE(codex->isChecked());
    EXPECT_FALSE(agentChips().front()->isChecked());
    EXPECT_EQ(page->state().agent(), "codex");
    ASSERT_TRUE(waitUntil([&] { return page->state().status().has_value(); }));
    EXPECT_EQ(page->state().status()->pathLabel, "~/.agents/skills");

    const QPointer<ProductivitySkillsView> first(page);
    live.model->navigate(WorkspacePage::all());
    QApplication::processEvents();
    EXPECT_TRUE(toolbarTexts().isEmpty());
    EXPECT_TRUE(!title || !title->isVisible());
    ProductivitySkillsView *again = showSkills();
    drainEvents();
    EXPECT_FALSE(first) << "the earlier page is gone";
    ASSERT_TRUE(again);
    EXPECT_EQ(again->state().agent(), "claude-code") << "fresh state";
}

TEST_F(SkillsWindow, TheInstallSheetShowsOverTheWindowAndEscapeClosesIt)
{
    ProductivitySkillsView *page = showSkills();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return page->state().community().has_value(); }));
    ASSERT_FALSE(page->state().community()->skills.empty());
    // Each skill's title shows on one line at the smallest and the usual size,
    // not wrapped beside the row's empty room.
    for (const QSize size : {window->minimumSize(), MainWindow::kInitialSize}) {
        window->resize(size);
        drainEvents();
        for (const auto &skill : page->state().community()->skills) {
            auto *title =
                page->findChild<QLabel *>(QStringLiteral("communityTitle:") + QString::fromStdString(skill.id));
            ASSERT_TRUE(title) << skill.id;
            EXPECT_LT(title->height(), 2 * title->fontMetrics().lineSpacing()) << skill.title;
            EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text())) << skill.title;
        }
    }
    page->state().setInstalling(page->state().community()->skills.front());
    drainEvents();
    sheets::SheetOverlay *overlay = window->view()->sheetHost()->overlay();
    auto *sheet = qobject_cast<InstallCommunitySkillSheet *>(overlay->top());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->width(), 560);
    EXPECT_FALSE(window->toolbar()->isEnabled()) << "the window waits while the sheet is up";
    ASSERT_TRUE(waitUntil([&] { return sheet->plan().has_value() || sheet->error().has_value(); }));

    // The source link's ring runs round its text, clear of every letter.
    auto *link = sheet->findChild<QWidget *>(QStringLiteral("sourceLink"));
    ASSERT_TRUE(link && link->isVisible());
    link->setFocus(Qt::TabFocusReason);
    drainEvents();
    const QImage focused = link->grab().toImage();
    link->clearFocus();
    drainEvents();
    const QImage unfocused = link->grab().toImage();
    EXPECT_EQ(inkCovered(unfocused, focused), 0) << "the ring crosses the link's text";
    EXPECT_GT(inkCovered(focused, unfocused), 0) << "the ring shows";

    QTest::keyClick(window.get(), Qt::Key_Escape);
    drainEvents();
    EXPECT_FALSE(overlay->isUp());
    EXPECT_FALSE(page->state().installing());
    EXPECT_TRUE(window->toolbar()->isEnabled());
}

// The shipped catalog names "Video and motion" but holds no skill in it: its
// pill, chosen from the keyboard, leads to a line that says so, not to an
// empty page. The maker's skills say where they come from on this system.
TEST_F(SkillsWindow, AnEmptyCategorySaysSoAndTheMakersSkillsSayTheyComeWithQuillmere)
{
    ProductivitySkillsView *page = showSkills();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return page->state().community() && page->state().status(); }));
    auto *subtitle = page->findChild<QLabel *>(QStringLiteral("makerSubtitle"));
    ASSERT_TRUE(subtitle);
    EXPECT_EQ(subtitle->text(), "Our own skills. Quillmere adds these from the copies it comes with to "
                                    + QString::fromStdString(page->state().status()->pathLabel) + ".");

    QAbstractButton *video = nullptr;
    for (auto *button : page->findChildren<QAbstractButton *>())
        if (button->text() == QStringLiteral("Video and motion"))
            video = button;
    ASSERT_TRUE(video);
    video->setFocus(Qt::TabFocusReason);
    QTest::keyClick(video, Qt::Key_Space);
    drainEvents();
    ASSERT_EQ(page->state().filter(), SkillFilter::video);
    auto *empty = page->findChild<QLabel *>(QStringLiteral("skillsCategoryEmpty"));
    ASSERT_TRUE(empty && empty->isVisible());
    EXPECT_EQ(empty->text(), "No skills in this category yet.");
    EXPECT_EQ(empty->palette().color(QPalette::WindowText), theme::paletteOf(empty).muted());
    EXPECT_FALSE(page->findChild<QWidget *>(QStringLiteral("makerSection")));
}

TEST_F(SkillsWindow, AMakersSkillInstallsFromTheKeyboardAtTheMinimumSize)
{
    window->resize(window->minimumSizeHint());
    ProductivitySkillsView *page = showSkills();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return page->state().status().has_value(); }));
    ASSERT_TRUE(page->state().catalog() && !page->state().catalog()->skills.empty());
    drainEvents();
    auto *scroll = page->findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
        << "the page fits the narrowest window: " << scroll->widget()->minimumSizeHint().width() << " in "
        << scroll->viewport()->width();
    // The first skill this home does not have yet.
    const std::set<std::string> present = presentIds(page->state().status());
    const auto &skills = page->state().catalog()->skills;
    const auto missing = std::find_if(skills.begin(), skills.end(),
                                      [&](const SkillCatalog::Skill &s) { return !present.count(s.id); });
    ASSERT_NE(missing, skills.end());
    const SkillCatalog::Skill skill = *missing;
    const QString id = QString::fromStdString(skill.id);

    // Find the skill by its title, then Tab to its Add button and press it.
    auto *search = page->findChild<QLineEdit *>(QStringLiteral("skillsSearch"));
    search->setFocus();
    QTest::keyClicks(search, QString::fromStdString(skill.title));
    drainEvents();
    QWidget *focus = nullptr;
    for (int tab = 0; tab < 40; ++tab) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        focus = QApplication::focusWidget();
        if (focus && focus->objectName() == QStringLiteral("add:") + id)
            break;
    }
    ASSERT_TRUE(focus && focus->objectName() == QStringLiteral("add:") + id) << "the Add button is reachable";
    QTest::keyClick(focus, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] {
        return page->findChild<QWidget *>(QStringLiteral("makerInstalled:") + id) != nullptr && !page->state().busy();
    }));
    EXPECT_FALSE(page->state().error());
    EXPECT_TRUE(QFile::exists(QDir::home().filePath(QStringLiteral(".claude/skills/") + id + QStringLiteral("/SKILL.md"))));
    ASSERT_FALSE(page->state().outcomes().empty());
    EXPECT_EQ(page->state().outcomes().front().status, "installed");
    keepScreenshot(window.get(), QStringLiteral("skills-window.png"));
}

} // namespace
} // namespace quillmere::skills
