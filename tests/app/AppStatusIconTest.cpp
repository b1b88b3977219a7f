// Closing the window: the app waits in the desktop's status area, or quits
// where the desktop has none.
#include "app/AppController.h"
#include "model/WorkspaceModel.h"
#include "platform/tray/StatusIcon.h"
#include "tests/ui/window/WindowTestSupport.h"
#include "ui/theme/Palette.h"
#include "ui/window/MainWindow.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using quillmere::window::MainWindow;

using namespace quillmere;
using namespace quillmere::test;

namespace {

class AppStatusIcon : public ::testing::Test
{
protected:
    void launch(bool statusArea, bool background = false)
    {
        auto icon = std::make_unique<platform::FakeStatusIcon>(statusArea);
        this->icon = icon.get();
        controller = std::make_unique<AppController>(AppController::Options{
            .background = background,
            .rules = ProfileRules{.baseFolder = base.path(), .info = {}, .environment = {}},
            .makeModel =
                [this](const QString &profile, bool useDefaults) {
                    WorkspaceModel::Setup setup;
                    setup.service = fakeService(Workspace{}, fake, base.path());
                    return std::make_unique<WorkspaceModel>(profile, useDefaults, std::move(setup));
                },
            .appearance = nullptr,
            .statusIcon = std::move(icon)});
        QObject::connect(controller.get(), &AppController::finished, [this](int status) { finished = status; });
        controller->launch();
        if (controller->model()->defaults() && !keepsNotice)
            controller->model()->defaults()->remove(QString::fromLatin1(AppController::kCloseQuitsToldKey));
        ASSERT_TRUE(waitUntil([&] { return controller->model()->store().workspace().has_value(); }));
    }
    void TearDown() override
    {
        if (controller && !finished) {
            controller->requestQuit();
            EXPECT_TRUE(waitUntil([&] { return finished.has_value(); }));
        }
        if (controller) {
            EXPECT_TRUE(waitUntil([&] { return !controller->model()->store().refreshPending(); }));
        }
    }

    QTemporaryDir base;
    FakeTransport *fake = nullptr;
    platform::FakeStatusIcon *icon = nullptr;
    std::unique_ptr<AppController> controller;
    std::optional<int> finished;
    // A launch that follows one which already told the user.
    bool keepsNotice = false;
};

} // namespace

TEST_F(AppStatusIcon, AClosedWindowWaitsInTheStatusArea)
{
    launch(true);
    MainWindow *window = controller->window();
    EXPECT_FALSE(icon->isShown()) << "no icon while the window shows";
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(icon->isShown());
    EXPECT_TRUE(controller->model()->store().service().hasConnection());
    EXPECT_FALSE(finished);

    icon->open();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(icon->isShown());
    window->close();
    icon->quit();
    EXPECT_TRUE(waitUntil([&] { return finished.has_value(); }));
    EXPECT_EQ(finished, std::optional<int>(0));
}

TEST_F(AppStatusIcon, WithoutAStatusAreaClosingQuitsAfterTheUnsavedTextCheck)
{
    launch(false);
    MainWindow *window = controller->window();
    controller->model()->window().setDraftDirty(true);
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->findChild<QMessageBox *>(QStringLiteral("unsavedTextAlert")));
    drainEvents();
    EXPECT_FALSE(finished);

    controller->model()->window().setDraftDirty(false);
    window->close();
    auto *notice = window->findChild<QMessageBox *>(QStringLiteral("closeQuitsNotice"));
    ASSERT_TRUE(notice) << "the first close that quits says so";
    notice->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(icon->isShown());
    EXPECT_TRUE(waitUntil([&] { return finished.has_value(); }));
    EXPECT_FALSE(controller->model()->store().service().hasConnection()) << "the service is stopped first";
}

TEST_F(AppStatusIcon, WithoutAStatusAreaTheFirstCloseSaysItQuitsOnce)
{
    launch(false);
    EXPECT_TRUE(controller->model()->window().closingQuits()) << "what Settings' captions read";
    MainWindow *window = controller->window();
    window->close();
    auto *notice = window->findChild<QMessageBox *>(QStringLiteral("closeQuitsNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(window->isVisible()) << "nothing closes behind the notice";
    EXPECT_EQ(notice->text().toStdString(), "Closing the window quits Quillmere");
    // Drawn as the app's other alerts: no stock icon, the window's colours.
    EXPECT_EQ(notice->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(notice->palette().color(QPalette::Window), theme::paletteOf(window).canvas());
    // Staying is still possible, and the notice is not repeated.
    notice->button(QMessageBox::Cancel)->click();
    drainEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(finished);

    window->close();
    EXPECT_FALSE(window->findChild<QMessageBox *>(QStringLiteral("closeQuitsNotice")));
    EXPECT_TRUE(waitUntil([&] { return finished.has_value(); }));
    controller.reset();
    finished.reset();

    // The next launch remembers that it told.
    keepsNotice = true;
    launch(false);
    controller->window()->close();
    EXPECT_FALSE(controller->window()->findChild<QMessageBox *>(QStringLiteral("closeQuitsNotice")));
    EXPECT_TRUE(waitUntil([&] { return finished.has_value(); }));
}

TEST_F(AppStatusIcon, WithAStatusAreaClosingTellsNothing)
{
    launch(true);
    EXPECT_FALSE(controller->model()->window().closingQuits());
    controller->window()->close();
    EXPECT_FALSE(controller->window()->findChild<QMessageBox *>(QStringLiteral("closeQuitsNotice")));
    EXPECT_TRUE(icon->isShown());
}

TEST_F(AppStatusIcon, TheBackgroundWorkspaceShowsItsIcon)
{
    launch(true, /*background*/ true);
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_TRUE(icon->isShown());
    icon->open();
    ASSERT_NE(controller->window(), nullptr);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_FALSE(icon->isShown());
}
