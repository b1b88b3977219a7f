#include "ui/theme/AgentBrandLabel.h"
#include "ui/theme/AgentMark.h"
#include "ui/theme/AgentThinkingText.h"
#include "ui/theme/Artwork.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/Glass.h"
#include "ui/theme/GlassToggle.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/PriorityBadge.h"
#include "ui/theme/ProjectIcon.h"
#include "ui/theme/QuillmereStyle.h"
#include "ui/theme/TaskKeyLabel.h"
#include "ui/theme/ThemedScrollView.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using quillmere::theme::AgentBrandIcon;
using quillmere::theme::AgentBrandLabel;
using quillmere::theme::AgentThinkingText;
namespace Artwork = quillmere::theme::Artwork;
using quillmere::theme::applyPalette;
using quillmere::theme::BoardDropdown;
using quillmere::theme::featherOutline;
using quillmere::theme::GlassAction;
using quillmere::theme::glassPrimary;
using quillmere::theme::GlassToggle;
using quillmere::theme::IconButton;
using quillmere::theme::Palette;
using quillmere::theme::PriorityBadge;
using quillmere::theme::ProjectIcon;
using quillmere::theme::QuillmereStyle;
using quillmere::theme::setGlassAction;
using quillmere::theme::SurfaceFrame;
using quillmere::theme::TaskKeyLabel;
using quillmere::theme::TextStyle;
using quillmere::theme::ThemedScrollView;

using pairwell::PhoneAgent;
using pairwell::QuillmereTheme;
using quillmere::Agent;

namespace {

// Renders without crashing, at a sensible size, and draws something.
void expectRenders(QWidget &widget, QSize minimum)
{
    widget.resize(widget.sizeHint().expandedTo(minimum));
    const QSize hint = widget.sizeHint();
    EXPECT_GE(hint.width(), minimum.width());
    EXPECT_GE(hint.height(), minimum.height());
    EXPECT_LT(hint.width(), 1000);
    EXPECT_LT(hint.height(), 400);
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QRgb first = image.pixel(0, 0);
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; ++y)
        for (int x = 0; x < image.width() && !varied; ++x)
            varied = image.pixel(x, y) != first;
    EXPECT_TRUE(varied);
}

class RenderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QApplication::setStyle(new QuillmereStyle); }
};

QWidget *sampleOfControls(QuillmereTheme theme)
{
    auto *window = new QWidget;
    applyPalette(window, Palette{.theme = theme});
    window->setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(window);
    outer->setContentsMargins(24, 20, 24, 20);
    outer->setSpacing(14);

    auto *title = new QLabel(QString::fromStdString(std::string(pairwell::displayTitle(theme))));
    title->setFont(Palette{.theme = theme}.display(TextStyle::pageTitle, QFont::DemiBold));
    outer->addWidget(title);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(new QPushButton(QStringLiteral("Cancel")));
    auto *primary = new QPushButton(QStringLiteral("Send to agent"));
    glassPrimary(primary);
    buttons->addWidget(primary);
    auto *outlined = new QPushButton(QStringLiteral("Start with Codex"));
    glassPrimary(outlined, true);
    buttons->addWidget(outlined);
    auto *destructive = new QPushButton(QStringLiteral("Delete permanently"));
    setGlassAction(
        destructive,
        GlassAction{
            .prominent = true, .height = 30, .cornerRadius = 8, .usesAccentOutline = false, .destructive = true});
    buttons->addWidget(destructive);
    auto *disabled = new QPushButton(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    buttons->addStretch();
    outer->addLayout(buttons);

    auto *card = new SurfaceFrame(12);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(14, 12, 14, 12);
    auto *badges = new QHBoxLayout;
    auto *key = new TaskKeyLabel(TextStyle::caption);
    key->setTaskKey("QM-1024");
    badges->addWidget(key);
    for (const quillmere::Priority priority : quillmere::kAllPriorities)
        badges->addWidget(new PriorityBadge(priority));
    badges->addStretch();
    cardLayout->addLayout(badges);

    auto *icons = new QHBoxLayout;
    icons->setSpacing(10);
    for (const std::optional<std::string> &key :
         {std::optional<std::string>("feather"), std::optional<std::string>("zap"), std::optional<std::string>(),
          std::optional<std::string>("rocket")}) {
        auto *icon = new ProjectIcon(20);
        icon->setKey(key);
        icons->addWidget(icon);
    }
    for (const Agent agent : quillmere::kAllAgents)
        icons->addWidget(new AgentBrandIcon(agent, 22));
    icons->addWidget(new IconButton(QStringLiteral("magnifyingglass"), QStringLiteral("Search this task")));
    icons->addWidget(new IconButton(QStringLiteral("link"), QStringLiteral("Copy task link")));
    auto *on = new GlassToggle(QStringLiteral("Daily backups"));
    on->setChecked(true);
    icons->addWidget(on);
    icons->addWidget(new GlassToggle(QStringLiteral("Preview")));
    icons->addStretch();
    cardLayout->addLayout(icons);
    auto *thinking = new AgentThinkingText(QStringLiteral("Working on the migration plan…"));
    thinking->setClock([] { return 3000.7; });
    cardLayout->addWidget(thinking);
    outer->addWidget(card);

    auto *pickers = new QHBoxLayout;
    auto *status = new BoardDropdown<QString>(QStringLiteral("Status"), QStringLiteral("circle.dashed"),
                                              {QStringLiteral("To do"), QStringLiteral("In progress")},
                                              QStringLiteral("In progress"), [](const QString &s) { return s; });
    status->setMinimumWidth(220);
    pickers->addWidget(status);
    auto *agent = new BoardDropdown<Agent>(
        QStringLiteral("Agent"), QStringLiteral("terminal"), {Agent::claude, Agent::codex}, Agent::codex,
        [](const Agent &a) { return QString::fromLatin1(quillmere::displayTitle(a).data()); });
    agent->setAgentBrand([](const Agent &a) { return a; });
    agent->setCompact(true);
    agent->setMinimumWidth(180);
    pickers->addWidget(agent);

    auto *scroll = new ThemedScrollView(Qt::Vertical);
    auto *lines = new QLabel(QStringLiteral("Scrolled content\n").repeated(14));
    scroll->setWidget(lines);
    scroll->setFixedSize(200, 90);
    pickers->addWidget(scroll);
    pickers->addStretch();
    outer->addLayout(pickers);
    return window;
}

} // namespace

TEST_F(RenderTest, EachCustomControlRendersAtASensibleSize)
{
    GlassToggle toggle(QStringLiteral("Show archived"));
    expectRenders(toggle, {31, 26});
    IconButton button(QStringLiteral("xmark"), QStringLiteral("Clear due date"));
    expectRenders(button, {28, 28});
    PriorityBadge badge(quillmere::Priority::urgent);
    expectRenders(badge, {30, 14});
    ProjectIcon icon(24);
    icon.setKey("feather");
    expectRenders(icon, {24, 24});
    AgentBrandIcon mark(Agent::gemini, 16);
    expectRenders(mark, {16, 16});
    SurfaceFrame surface(12);
    auto *inside = new QVBoxLayout(&surface);
    inside->addWidget(new QLabel(QStringLiteral("Grouped content")));
    expectRenders(surface, {60, 20});
    BoardDropdown<int> dropdown(QStringLiteral("Sort"), QStringLiteral("arrow.up.arrow.down"), {1, 2}, 1,
                                [](const int &v) { return QString::number(v); });
    expectRenders(dropdown, {60, 50});
    AgentThinkingText thinking(QStringLiteral("Thinking"));
    expectRenders(thinking, {10, 8});
    QPushButton pushButton(QStringLiteral("Save"));
    expectRenders(pushButton, {40, 30});
    EXPECT_TRUE(Artwork::zembrosia().has_value());
}

TEST_F(RenderTest, PriorityBadgeColoursFollowTheDarkPaletteOnly)
{
    using quillmere::Priority;
    const Palette graphite{.theme = QuillmereTheme::graphite};
    const Palette paper{.theme = QuillmereTheme::paper};
    const Palette light{.theme = QuillmereTheme::light};
    EXPECT_EQ(PriorityBadge::colorFor(Priority::urgent, graphite), QColor(0xFFA2AA));
    EXPECT_EQ(PriorityBadge::colorFor(Priority::urgent, paper), QColor(0xB52B3E));
    EXPECT_EQ(PriorityBadge::colorFor(Priority::low, light), PriorityBadge::colorFor(Priority::low, paper));
    EXPECT_EQ(PriorityBadge::colorFor(Priority::none, graphite), graphite.muted());
    EXPECT_EQ(PriorityBadge(Priority::none).accessibleName(), QStringLiteral("No priority"));
}

TEST_F(RenderTest, ACheckedChipIsSelectedNotPressed)
{
    for (const QuillmereTheme theme : {QuillmereTheme::paper, QuillmereTheme::graphite}) {
        const Palette palette{.theme = theme};
        QWidget window;
        applyPalette(&window, palette);
        auto *chip = new QPushButton(QStringLiteral("All"), &window);
        chip->setCheckable(true);
        setGlassAction(chip, GlassAction{.prominent = false,
                                         .height = 28,
                                         .cornerRadius = std::nullopt,
                                         .usesAccentOutline = false,
                                         .destructive = false});
        chip->resize(80, 28);
        // A point on the face, clear of the label and the outline.
        const QPoint face(12, 6);
        EXPECT_EQ(chip->grab().toImage().pixelColor(face), palette.card()) << "idle";
        chip->setChecked(true);
        const QImage checked = chip->grab().toImage();
        EXPECT_EQ(checked.pixelColor(face), palette.selectionShade()) << "chosen, not the pressed hover shade";
        if (palette.isDark()) {
            const QColor outline = checked.pixelColor(40, 0);
            EXPECT_NE(outline, palette.line()) << "graphite outlines the chosen chip in the action accent";
        }
    }
}

TEST_F(RenderTest, AgentBrandLabelFallsBackOnlyWithoutATitle)
{
    AgentBrandLabel own(Agent::codex, std::nullopt, 16);
    EXPECT_EQ(own.text(), QStringLiteral("Codex"));
    EXPECT_EQ(own.accessibleName(), QStringLiteral("Codex"));
    AgentBrandLabel empty(Agent::codex, QString(), 16);
    EXPECT_EQ(empty.text(), QString()) << "an empty title is shown empty";
    AgentBrandLabel titled(Agent::claude, QStringLiteral("Open Claude"), 16);
    EXPECT_EQ(titled.text(), QStringLiteral("Open Claude"));
    EXPECT_GE(titled.sizeHint().width(),
              16 + qRound(AgentBrandLabel::kSpacing) + titled.fontMetrics().horizontalAdvance(titled.text()));
    EXPECT_GE(titled.sizeHint().height(), 16);
    titled.setAgent(Agent::gemini);
    titled.setTitle(std::nullopt);
    EXPECT_EQ(titled.accessibleName(), QStringLiteral("Gemini"));
    expectRenders(titled, {40, 16});
}

TEST_F(RenderTest, TaskKeyLabelTakesNoSpaceWithoutAKey)
{
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    auto *key = new TaskKeyLabel(TextStyle::caption);
    layout->addWidget(key);
    key->setTaskKey(std::nullopt);
    EXPECT_TRUE(key->isHidden());
    key->setTaskKey(std::string(20, 'K'));
    EXPECT_FALSE(key->isHidden());
    EXPECT_EQ(key->accessibleName(), QStringLiteral("Task ID ") + QString(20, QLatin1Char('K')));
    EXPECT_GE(key->sizeHint().width(), QFontMetrics(key->font()).horizontalAdvance(QString(20, QLatin1Char('K'))));
}

TEST_F(RenderTest, FeatherOutlineScalesAboutTheOriginAndStaysOpen)
{
    const QPainterPath wide = featherOutline(48, 24);
    EXPECT_EQ(wide.elementAt(0).x, 40.4);
    EXPECT_EQ(wide.elementAt(0).y, 12.2);
    int moves = 0;
    for (int i = 0; i < wide.elementCount(); ++i)
        moves += wide.elementAt(i).isMoveTo();
    EXPECT_EQ(moves, 4);
}

TEST_F(RenderTest, SampleOfControlsInEachTheme)
{
    const QString folder = qEnvironmentVariable("QUILLMERE_SCREENSHOTS");
    for (const QuillmereTheme theme : {QuillmereTheme::paper, QuillmereTheme::graphite, QuillmereTheme::light}) {
        std::unique_ptr<QWidget> sample(sampleOfControls(theme));
        sample->resize(860, 420);
        sample->show();
        QApplication::processEvents(); // lets the scroll view lay out its bars
        const QImage image = sample->grab().toImage();
        EXPECT_EQ(QColor(image.pixel(2, 2)), Palette{.theme = theme}.canvas());
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            const QString name = QString::fromLatin1(pairwell::json::textOf(theme).data(),
                                                     qsizetype(pairwell::json::textOf(theme).size()));
            EXPECT_TRUE(image.save(folder + QStringLiteral("/theme-%1.png").arg(name)));
        }
    }
}

// A painted control shows where the keyboard is: its picture changes when it
// takes the focus.
TEST_F(RenderTest, PaintedControlsDrawAFocusRing)
{
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *icon = new IconButton(QStringLiteral("link"), QStringLiteral("Copy task link"));
    auto *toggle = new GlassToggle(QStringLiteral("Daily backups"));
    auto *dropdown = new BoardDropdown<int>(QStringLiteral("Priority"), QStringLiteral("flag"), {1, 2}, 1,
                                            [](const int &v) { return QString::number(v); });
    dropdown->setMinimumSize(200, 44);
    for (QWidget *control : std::initializer_list<QWidget *>{icon, toggle, dropdown})
        row->addWidget(control);
    auto *elsewhere = new QPushButton(QStringLiteral("Elsewhere"));
    row->addWidget(elsewhere);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (QWidget *control : std::initializer_list<QWidget *>{icon, toggle, dropdown}) {
        elsewhere->setFocus(Qt::TabFocusReason);
        const QImage unfocused = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus()) << control->metaObject()->className();
        EXPECT_NE(control->grab().toImage(), unfocused) << control->metaObject()->className();
    }
}
