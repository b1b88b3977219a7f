// A window captured for a task, without the sheet's widgets: its size and
// format, the window picker, the window's controls read for the draft, and
// the capture sheet's message.
#include "ui/task/sheets/logic/CapturedTaskWindow.h"
#include "ui/task/sheets/logic/CapturedWindowControls.h"
#include "ui/task/sheets/logic/TaskWindowPicker.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

using quillmere::task::CapturedTaskWindow;

TEST(CapturedTaskWindow, PixelSizeKeepsTheLongerSideWithinTwoThousandFourHundred)
{
    const struct
    {
        QSizeF points;
        double scale;
        std::optional<QSize> pixels;
    } cases[] = {
        {{1200, 800}, 2, QSize(2400, 1600)},
        {{3000, 1000}, 2, QSize(2400, 800)},
        {{500, 300}, 1, QSize(500, 300)},
        {{5000, 1}, 1, QSize(2400, 1)}, // never below one pixel
        {{1001, 333}, 1.5, QSize(1501, 499)},
        {{0, 0}, 1, QSize(1, 1)}, // the display's scale bounds the factor
        {{100, 100}, 0, std::nullopt},
        {{100, 100}, std::nan(""), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CapturedTaskWindow::pixelSize(c.points, c.scale), c.pixels) << c.points.width() << "x" << c.scale;
}

TEST(CapturedTaskWindow, PngWhenItFitsElseJpegElseTooLargeNamedInUtc)
{
    // Noise: PNG cannot shrink it, JPEG can.
    QImage noise(400, 300, QImage::Format_RGB32);
    quint32 state = 7;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            noise.setPixel(x, y, state);
        }
    const CapturedTaskWindow capture{.image = noise,
                                     .source = std::nullopt,
                                     .capturedAt = QDateTime(QDate(2026, 3, 7), QTime(15, 5, 9, 250),
                                                             QTimeZone(3600)),
                                     .requestKey = QStringLiteral("mac:K")};
    const auto png = capture.attachment();
    EXPECT_EQ(png.name, "Window capture 2026-03-07T14-05-09Z.png");
    EXPECT_EQ(png.type, "image/png");
    EXPECT_TRUE(png.bytes.startsWith("\x89PNG"));

    // The bound is inclusive: exactly the PNG's size keeps PNG, one byte less takes JPEG.
    EXPECT_EQ(capture.attachment(png.bytes.size()).type, "image/png");
    const auto jpeg = capture.attachment(png.bytes.size() - 1);
    EXPECT_EQ(jpeg.type, "image/jpeg");
    EXPECT_EQ(jpeg.name, "Window capture 2026-03-07T14-05-09Z.jpeg");
    EXPECT_LE(jpeg.bytes.size(), png.bytes.size() - 1);
    EXPECT_THROW(capture.attachment(100), quillmere::task::CaptureTooLarge);
}

} // namespace

namespace {

using quillmere::platform::FakeWindowCapture;
using quillmere::task::TaskWindowPicker;
using quillmere::task::WindowChooser;

class FakeChooser : public WindowChooser
{
public:
    bool active() const override { return isActive; }
    Configuration configuration() const override { return current; }
    void setConfiguration(Configuration c) override { current = c; }
    void present(std::vector<quillmere::platform::WindowCapture::Window> windows, Callbacks c) override
    {
        isActive = true;
        shown = std::move(windows);
        callbacks = std::move(c);
        ++opens;
    }
    void dismiss() override { isActive = false; }

    bool isActive = false;
    Configuration current{.singleWindowOnly = false, .allowsChangingSelection = true};
    std::vector<quillmere::platform::WindowCapture::Window> shown;
    Callbacks callbacks;
    int opens = 0;
};

class WindowPickerTest : public ::testing::Test
{
protected:
    WindowPickerTest()
    {
        windows.list = {{.id = 1, .pid = 42, .title = "Editor", .frame = QRect(0, 0, 3000, 1000)},
                        {.id = 2, .pid = 7, .title = "Quillmere", .frame = QRect(0, 0, 800, 600)}};
        QImage red(60, 20, QImage::Format_RGB32);
        red.fill(Qt::red);
        windows.image = red;
    }
    static void settle() { QCoreApplication::processEvents(); }

    FakeWindowCapture windows;
    FakeChooser chooser;
    const WindowChooser::Configuration original{.singleWindowOnly = false, .allowsChangingSelection = true};
    TaskWindowPicker picker{windows, chooser, 7};
};

TEST_F(WindowPickerTest, AChosenWindowIsCapturedOnceAndTheConfigurationRestored)
{
    picker.choose();
    picker.choose(); // busy: nothing
    EXPECT_EQ(chooser.opens, 1);
    EXPECT_TRUE(picker.busy());
    EXPECT_EQ(chooser.current, (WindowChooser::Configuration{.singleWindowOnly = true, .allowsChangingSelection = false}));
    ASSERT_EQ(chooser.shown.size(), 1u) << "this application's own window is not offered";
    chooser.callbacks.chosen(chooser.shown[0]);
    settle();
    ASSERT_TRUE(picker.capture());
    EXPECT_EQ(picker.capture()->image.size(), QSize(2400, 800));
    EXPECT_EQ(picker.capture()->source->title, "Editor");
    EXPECT_TRUE(picker.capture()->requestKey.startsWith("mac:"));
    EXPECT_FALSE(picker.busy());
    EXPECT_FALSE(chooser.isActive);
    EXPECT_EQ(chooser.current, original);
    EXPECT_EQ(windows.releases, 1) << "the windows kept for capturing are let go";
}

TEST_F(WindowPickerTest, CancelFailuresAndLateAnswersLeaveNoCapture)
{
    // Another pick holds the chooser: said, and nothing else changes.
    chooser.isActive = true;
    picker.choose();
    EXPECT_EQ(picker.error(), "Close the active window picker and try again.");
    EXPECT_FALSE(picker.busy());
    chooser.isActive = false;

    picker.choose();
    EXPECT_FALSE(picker.error());
    chooser.callbacks.cancelled();
    settle();
    EXPECT_FALSE(picker.busy());
    EXPECT_FALSE(picker.error());
    EXPECT_EQ(chooser.current, original);
    EXPECT_EQ(windows.releases, 1);

    picker.choose();
    chooser.callbacks.failed();
    settle();
    EXPECT_EQ(picker.error(), "The computer window picker could not open.");
    EXPECT_EQ(chooser.current, original);

    // A capture that arrives after the pick was reset is dropped.
    picker.choose();
    const auto late = chooser.callbacks.chosen;
    const auto window = chooser.shown[0];
    picker.reset();
    late(window);
    settle();
    EXPECT_FALSE(picker.capture());
    EXPECT_EQ(windows.captures, 0);

    // A window that will not give its pixels.
    windows.image.reset();
    picker.choose();
    chooser.callbacks.chosen(chooser.shown[0]);
    settle();
    EXPECT_EQ(picker.error(), "This window could not be captured. Choose a visible window and try again.");
    EXPECT_FALSE(picker.busy());

    // No display (Wayland): the picker cannot open.
    windows.isAvailable = false;
    picker.choose();
    EXPECT_EQ(picker.error(), "The computer window picker could not open.");
    EXPECT_EQ(chooser.current, original);
}

} // namespace

namespace {

using quillmere::task::AccessibleTree;

class FakeTree : public AccessibleTree
{
public:
    struct Node
    {
        Role role = Role::other;
        std::optional<QString> title;
        std::optional<QPointF> position;
        std::optional<QSizeF> size;
        std::vector<Element> children;
    };

    Element add(Node node)
    {
        nodes.push_back(std::move(node));
        return nodes.size() - 1;
    }
    Element add(Role role, std::optional<QString> title, std::vector<Element> children = {})
    {
        return add(Node{.role = role, .title = std::move(title), .position = std::nullopt, .size = std::nullopt,
                        .children = std::move(children)});
    }
    std::vector<Element> windows(std::size_t limit) override { return first(tops, limit); }
    Role role(Element e) override { return nodes[e].role; }
    std::optional<QString> title(Element e) override { return nodes[e].title; }
    std::optional<QPointF> position(Element e) override { return nodes[e].position; }
    std::optional<QSizeF> size(Element e) override { return nodes[e].size; }
    std::vector<Element> children(Element e, std::size_t limit) override { return first(nodes[e].children, limit); }

    static std::vector<Element> first(const std::vector<Element> &all, std::size_t limit)
    {
        return {all.begin(), all.begin() + std::ptrdiff_t(std::min(limit, all.size()))};
    }

    std::vector<Node> nodes;
    std::vector<Element> tops;
};

const quillmere::task::CapturedTaskWindow::Source kSource{.process = 1, .title = "Settings", .frame = QRectF(100, 50, 400, 300)};

FakeTree::Element window(FakeTree &tree, QPointF at, std::vector<FakeTree::Element> children = {},
                         QString title = "Settings")
{
    const auto w = tree.add({.role = AccessibleTree::Role::other, .title = title, .position = at,
                             .size = QSizeF(400, 300), .children = std::move(children)});
    tree.tops.push_back(w);
    return w;
}

TEST(CapturedWindowControls, TheOneMatchingWindowIsFoundWithinTwoUnits)
{
    using Role = AccessibleTree::Role;
    const struct
    {
        QPointF at;
        bool found;
    } cases[] = {{{100, 50}, true}, {{102, 48}, true}, {{102.5, 50}, false}, {{100, 47.5}, false}};
    for (const auto &c : cases) {
        FakeTree tree;
        const auto ok = tree.add(Role::button, "OK");
        window(tree, c.at, {ok});
        window(tree, {100, 50}, {ok}, "Other"); // another title never matches
        EXPECT_EQ(quillmere::task::readWindowControls(tree, kSource), c.found ? "Button — OK" : "") << c.at.x();
    }
    FakeTree twice;
    window(twice, {100, 50});
    window(twice, {101, 50});
    EXPECT_EQ(quillmere::task::readWindowControls(twice, kSource), "") << "two windows match: none is read";
}

TEST(CapturedWindowControls, TheWalkReadsControlsInOrderWithoutTextWithinItsLimits)
{
    using Role = AccessibleTree::Role;
    FakeTree tree;
    const auto inField = tree.add(Role::button, "Hidden in a field");
    const auto field = tree.add(Role::text, "secret typed text", {inField});
    const auto save = tree.add(Role::button, "  Save\n changes ");
    const auto again = tree.add(Role::button, "Save changes"); // the same label once
    const auto remember = tree.add(Role::checkBox, "Remember me");
    const auto plain = tree.add(Role::other, "A group", {remember});
    const auto longTitle = tree.add(Role::slider, QString(90, QLatin1Char('v')));
    window(tree, {100, 50}, {save, field, plain, again, longTitle});
    // Siblings in their order; a label seen again keeps the place where the
    // walk (last sibling first) met it first.
    EXPECT_EQ(quillmere::task::readWindowControls(tree, kSource),
              "Checkbox — Remember me\nButton — Save changes\nSlider — " + QString(80, QLatin1Char('v')));

    // Twenty labels at most; a walk out of time stops where it is.
    FakeTree many;
    std::vector<FakeTree::Element> buttons;
    for (int i = 0; i < 30; ++i)
        buttons.push_back(many.add(Role::button, QString::number(i)));
    window(many, {100, 50}, buttons);
    const QStringList labels = quillmere::task::readWindowControls(many, kSource).split(QLatin1Char('\n'));
    ASSERT_EQ(labels.size(), 20) << "24 top-level elements, 20 labels";
    EXPECT_EQ(labels.front(), "Button — 4");
    EXPECT_EQ(labels.back(), "Button — 23");
    auto clock = std::chrono::steady_clock::time_point{};
    const QString timed = quillmere::task::readWindowControls(many, kSource, [&] {
        clock += std::chrono::milliseconds(100);
        return clock;
    });
    EXPECT_LT(timed.split(QLatin1Char('\n')).size(), 10);
}

} // namespace

TEST(CaptureSheetRules, OneMessageAtATimeAndLabelsThatMustFitTheDraft)
{
    using quillmere::task::captureSheetMessage;
    using quillmere::task::draftContext;
    EXPECT_EQ(draftContext(" \n\t "), "") << "blank labels add nothing";
    EXPECT_EQ(draftContext("\n Button — Save \n"), "Captured window controls\nButton — Save");

    const QString labels = draftContext(QStringLiteral("Button — 💾")); // the emoji counts two units
    const qsizetype size = QStringLiteral("Captured window controls\nButton — ").size() + 2;
    ASSERT_EQ(labels.size(), size);
    const std::optional<QString> attach = QStringLiteral("attach"), picker = QStringLiteral("picker"),
                                 context = QStringLiteral("context"), none;
    const QString tooLong = QStringLiteral("Shorten the control labels to fit the message draft.");
    const struct
    {
        std::optional<QString> attach, picker, context;
        QString draft;
        qsizetype available;
        std::optional<QString> shown;
    } cases[] = {
        {attach, picker, context, labels, 0, attach},
        {none, picker, context, labels, 0, picker},
        {none, none, context, labels, 0, context},
        {none, none, none, labels, size - 1, tooLong},
        {none, none, none, labels, size, none},
        {none, none, none, QString(), 0, none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(captureSheetMessage(c.attach, c.picker, c.context, c.draft, c.available), c.shown)
            << c.shown.value_or("(none)").toStdString();
}
