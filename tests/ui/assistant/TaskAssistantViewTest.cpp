#include "ui/assistant/TaskAssistantView.h"

#include "model/TaskAssistant.h"
#include "platform/ondevice/LocalServerModel.h"
#include "tests/model/ModelHarness.h"
#include "tests/support/AppStyle.h"
#include "tests/support/FakeModelServer.h"
#include "tests/support/Screenshot.h"
#include "ui/theme/ChatTranscript.h"
#include "ui/theme/Palette.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using namespace test;

json::Value moveAnswer()
{
    const auto move = [](std::string id, std::int64_t revision) {
        return json::Value{{"kind", "move"},   {"taskId", std::move(id)}, {"revision", revision},
                           {"status", "Done"}, {"priority", nullptr},     {"plan", nullptr}};
    };
    return {{"route", "actions"},
            {"reply", "Two tasks can move to Done."},
            {"task", nullptr},
            {"projectName", nullptr},
            {"actions", {move("t1", 1), move("t2", 1)}}};
}

QWidget *focused()
{
    return QApplication::focusWidget();
}

QString rowText(QWidget *row)
{
    auto *label = qobject_cast<QLabel *>(row);
    return label ? label->text() : QString();
}

// The page at the size it has in the smallest main window, used with the
// keyboard alone.
TEST(TaskAssistantPage, AsksConfirmsAndReportsByKeyboardAtTheMinimumSize)
{
    FakeModelServer server;
    auto onDevice = std::make_shared<ondevice::LocalServerModel>(server.base(), std::nullopt);
    QSignalSpy probed(onDevice.get(), &ondevice::LocalServerModel::probed);
    ASSERT_TRUE(probed.wait(10000));
    WorkItem first = test::task("t1");
    first.title = "Fix login";
    WorkItem second = test::task("t2");
    second.title = "Write docs";
    ModelHarness h(false, workspace({first, second}), onDevice);
    h.start();
    h.runRefresh();
    h.handlers["move_task"] = [](const json::Value &) { return data(nullptr); };

    // The app's own style and colours, as the window gives them.
    useAppStyle();
    assistant::TaskAssistantView page(h.model());
    theme::applyPalette(&page, theme::Palette{});
    // The main window's minimum, less its sidebar.
    page.resize(980 - 240, 640);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    EXPECT_TRUE(page.unavailableText().isEmpty());
    page.requestField()->setFocus();

    server.answer(moveAnswer());
    QTest::keyClicks(focused(), QStringLiteral("finish login and docs"));
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page.actionBoxes().size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !h.model().taskAssistant().busy(); }));
    ASSERT_EQ(page.transcript()->rowWidgets().size(), 2u);
    EXPECT_EQ(rowText(page.transcript()->rowWidgets()[1]), "Two tasks can move to Done.");
    keepScreenshot(&page, QStringLiteral("assistant-planned-changes.png"));
    theme::applyPalette(&page, theme::Palette{.theme = pairwell::QuillmereTheme::graphite});
    keepScreenshot(&page, QStringLiteral("assistant-planned-changes-graphite.png"));
    theme::applyPalette(&page, theme::Palette{});

    // Tab to the second change's box, leave it out, Tab on to Confirm.
    while (focused() != page.actionBoxes()[1])
        QTest::keyClick(focused(), Qt::Key_Tab);
    QTest::keyClick(focused(), Qt::Key_Space);
    EXPECT_FALSE(page.actionBoxes()[1]->isChecked());
    EXPECT_TRUE(page.actionBoxes()[0]->isChecked());
    while (focused() != page.confirmButton())
        QTest::keyClick(focused(), Qt::Key_Tab);
    QTest::keyClick(focused(), Qt::Key_Space);
    h.settle();
    ASSERT_TRUE(waitUntil([&] { return page.actionBoxes().empty(); }));

    ASSERT_EQ(h.requests("move_task").size(), 1u);
    EXPECT_EQ(h.lastRequest("move_task").at("input").at("id"), "t1");
    EXPECT_EQ(rowText(page.transcript()->rowWidgets().back()), "Done: Move “Fix login” to Done");
    keepScreenshot(&page, QStringLiteral("assistant-page.png"));
    // Every control stayed inside the page at this size.
    for (QWidget *control : std::initializer_list<QWidget *>{page.requestField(), page.sendButton(), page.transcript()})
        EXPECT_TRUE(page.rect().contains(QRect(control->mapTo(&page, QPoint(0, 0)), control->size())));

    // Without a server the page says so and does not send.
    server.loading = true;
    ASSERT_TRUE(waitUntil([&] { return !page.unavailableText().isEmpty(); }, 12000));
    EXPECT_EQ(page.unavailableText(),
              "The on-device model is getting ready. Try again shortly or add details yourself.");
    page.requestField()->setFocus();
    QTest::keyClicks(focused(), QStringLiteral("anything"));
    EXPECT_FALSE(page.sendButton()->isEnabled());
}

// The request field is drawn as the app's other text fields are, in every
// theme: a rounded surface in the card's colour, ringed while it has the keyboard.
TEST(TaskAssistantPage, TheRequestFieldIsARoundedThemedFieldWithTheFocusRing)
{
    ModelHarness h(false);
    h.start();
    useAppStyle();
    for (const auto name :
         {pairwell::QuillmereTheme::graphite, pairwell::QuillmereTheme::paper, pairwell::QuillmereTheme::light}) {
        SCOPED_TRACE(int(name));
        const theme::Palette palette{.theme = name};
        assistant::TaskAssistantView page(h.model());
        theme::applyPalette(&page, palette);
        page.resize(740, 640);
        page.show();
        page.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
        auto *surface = page.findChild<QWidget *>(QStringLiteral("assistantRequestSurface"));
        ASSERT_TRUE(surface && surface->isAncestorOf(page.requestField()));
        const auto pixel = [&](QPoint at) {
            QApplication::processEvents();
            const QImage image = page.grab().toImage();
            return QColor(image.pixel(surface->mapTo(&page, at) * image.devicePixelRatio()));
        };
        const QPoint corner(0, 0), face(4, surface->height() / 2), edge(surface->width() / 2, 0);
        EXPECT_EQ(pixel(corner), palette.canvas()) << "a rounded corner shows the page";
        EXPECT_EQ(pixel(face), palette.card()) << "the field's face is the theme's card";
        page.requestField()->clearFocus();
        ASSERT_TRUE(waitUntil([&] { return !page.requestField()->hasFocus(); }));
        const QColor quiet = pixel(edge);
        page.requestField()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return page.requestField()->hasFocus(); }));
        const QColor ring = pixel(edge);
        EXPECT_EQ(ring, palette.actionAccent()) << "the focus ring along its edge";
        EXPECT_NE(ring, quiet);
    }
}

} // namespace
} // namespace quillmere
